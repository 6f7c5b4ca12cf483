// Search of a large disk: the time to the first page (the search run and the page's 100 rows with
// their cells), the time of a page change, and a plain scan of the same catalog (its bytes read and
// walked) beside them. Prints "RESULTS FIRST_PAGE_MS PAGE_CHANGE_MS SCAN_MS".
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "DiskLayout.h"
#include "DvrTime.h"
#include "common/ByteOrder.h"
#include "records/OpenDiskTable.h"
#include "search/ResultPages.h"
#include "search/SearchCriteria.h"
#include "search/SearchRunner.h"

namespace {
double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Reads the catalog's bytes and walks every entry, adding up the sizes: the least any search does.
double PlainScan(const char* image) {
    auto begin = std::chrono::steady_clock::now();
    int fd = ::open(image, O_RDONLY);
    uint8_t head[zaru::kSignatureUsed];
    if (fd < 0 || ::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return -1;
    uint32_t count = coding::GetLE32(head + 36);
    std::vector<uint8_t> catalog(static_cast<size_t>(count) * zaru::kCatalogEntrySize);
    if (::pread(fd, catalog.data(), catalog.size(), zaru::kCatalogOffset) != static_cast<ssize_t>(catalog.size())) {
        return -1;
    }
    ::close(fd);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) bytes += coding::GetLE32(catalog.data() + i * zaru::kCatalogEntrySize + 28);
    double ms = Ms(begin);
    if (bytes == 0) std::fprintf(stderr, "empty catalog\n");
    return ms;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: search_bench IMAGE DISK_NUMBER\n");
        return 2;
    }
    const std::string name = std::string("Bench path=[") + argv[1] + "]" + argv[2];
    SearchCriteria criteria;
    criteria.start = MakeDvrTime(2000, 1, 1, 0, 0, 0);
    criteria.end = MakeDvrTime(2063, 12, 31, 23, 59, 59);
    criteria.diskNumber = static_cast<uint32_t>(std::atoi(argv[2]));
    tag_ZRFILESEARCHCOND condition = BuildSearchCondition(criteria);
    OpenDiskTable disks;
    IZRFileAVList* results = new IZRFileAVList();

    auto begin = std::chrono::steady_clock::now();
    SearchRun run = RunSearch(name.c_str(), &condition, *results, disks);
    PageInfo info;
    size_t cells = 0;
    for (const RecordFileInfo& r : BuildPageRows(*results, 1, info)) cells += MakeRowCells(r, 1)[1].size();
    double firstPage = Ms(begin);
    if (run.result == -1 || results->GetCount() == 0) return 1;

    const int pages = PageCountFor(results->GetCount()), changes = 200;
    std::mt19937 random(7);
    begin = std::chrono::steady_clock::now();
    for (int i = 0; i < changes; ++i) {
        int page = 1 + static_cast<int>(random() % static_cast<unsigned>(pages));
        for (const RecordFileInfo& r : BuildPageRows(*results, page, info)) cells += MakeRowCells(r, info.firstRow)[1].size();
    }
    double pageChange = Ms(begin) / changes;
    double scan = PlainScan(argv[1]);
    std::printf("%d %.3f %.3f %.3f\n", results->GetCount(), firstPage, pageChange, scan);
    delete results;
    return cells > 0 ? 0 : 1;
}
