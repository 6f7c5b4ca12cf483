/*
 * Splits a search result into 100-row pages and formats what the result list shows: PageCountFor
 * sizes the pager, BuildPageRows copies one page out of the library's list and sets its first row
 * number, and MakeRowCells turns each copied row into seven texts in kResultColumns order.
 */
#include "ResultPages.h"

#include <cstdio>

#include "DvrTime.h"

const std::array<ColumnSpec, 7> kResultColumns = {{{"Num.", 50},
                                                   {"Start Time", 125},
                                                   {"End Time", 125},
                                                   {"Size (KB)", 70},
                                                   {"Channel", 60},
                                                   {"Type", 105},
                                                   {"Encoding Format", 100}}};

int PageCountFor(int results) {
    if (results <= 0) return 0;
    // Rounds up: 250 results give 2 full pages plus 1 for the remaining 50, so 3.
    return results / kRowsPerPage + (results % kRowsPerPage != 0 ? 1 : 0);
}

std::vector<RecordFileInfo> BuildPageRows(const IZRFileAVList& results, int page, PageInfo& info) {
    std::vector<RecordFileInfo> rows;
    // Page 3 starts at row 201, so 200 entries are skipped; a page below 1 skips none and starts
    // at the head.
    info.firstRow = (page - 1) * kRowsPerPage + 1;
    // Walk from the head to the page's first entry, then take up to a page of rows.
    ZRPOSITION p = results.GetHead();
    for (int skipped = 0; p != nullptr && skipped < info.firstRow - 1; ++skipped) p = results.GetNext(p);
    for (int taken = 0; p != nullptr && taken < kRowsPerPage; ++taken, p = results.GetNext(p)) {
        // Null entries are left out, so a page can hold fewer than 100 rows.
        if (const tag_ZRFILEAVINFO* entry = results.GetInfoAt(p)) rows.push_back(ToRecordFileInfo(*entry));
    }
    return rows;
}

const char* EncodingText(uint8_t codec) {
    switch (codec) {
        case 1: return "H.264";
        case 2: return "H.265";
        default: return "Unknow";
    }
}

RowCells MakeRowCells(const RecordFileInfo& r, int number) {
    // The size cell is in KB by integer division: 2047 bytes show as 1.
    return {std::to_string(number),      FormatDvrTime(r.startTime),  FormatDvrTime(r.endTime),
            std::to_string(r.size / 1024), std::to_string(ChannelOf(r)), RecordTypeText(r.type),
            EncodingText(r.codec)};
}

std::string FormatSizeText(uint64_t v) {
    float mb = static_cast<float>(v) / 1024.0f;
    float gb = mb / 1024.0f;
    char text[64];
    if (v < 1024) {
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(v));
    } else if (mb > 1 && mb < 1024) {
        std::snprintf(text, sizeof text, "%.3f MB", mb + 0.001);
    } else if (gb > 1 && gb < 1024) {
        std::snprintf(text, sizeof text, "%.3f GB", gb + 0.001);
    } else if (gb >= 1024) {
        std::snprintf(text, sizeof text, "%.3f T", gb / 1024 + 0.001);
    } else {
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(v));
    }
    return text;
}
