// The search result shown 100 rows at a time: page bookkeeping, the rows of a page, the cells of
// a row and the size label's text. The whole result stays in the library's list; only the page
// in view is copied into RecordFileInfo values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "VOZaza.h"
#include "records/RecordFileInfo.h"

constexpr int kRowsPerPage = 100;

struct PageInfo {
    int pageCount = 1;
    int currentPage = 1;  // from 1
    int firstRow = 1;     // the "Num." the next added row shows
    bool isFirstPage = true;
    bool isLastPage = true;
};

// Pages needed for `results` entries (0 for none).
int PageCountFor(int results);

// The entries of page `page` (from 1), at most 100, in list order; sets info.firstRow.
std::vector<RecordFileInfo> BuildPageRows(const IZRFileAVList& results, int page, PageInfo& info);

// "Num.", "Start Time", "End Time", "Size (KB)", "Channel", "Type", "Encoding Format".
using RowCells = std::array<std::string, 7>;
RowCells MakeRowCells(const RecordFileInfo& record, int number);

const char* EncodingText(uint8_t codec);

// "%llu KB" below 1024 KB, else MB, GB or T with three decimals (each rounded up by 0.001).
std::string FormatSizeText(uint64_t kilobytes);

// The column titles and widths (pixels) of the result list.
struct ColumnSpec {
    const char* title;
    int width;
};
extern const std::array<ColumnSpec, 7> kResultColumns;
