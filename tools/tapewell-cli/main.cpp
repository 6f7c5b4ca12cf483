// tapewell-cli: the search and backup of the desktop tool, from a terminal or a script.
#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "ConsoleSystem.h"
#include "ConsoleTaskView.h"
#include "DvrTime.h"
#include "Output.h"
#include "TapewellVersion.h"
#include "VerifyCommand.h"
#include "backup/BackupEngine.h"
#include "backup/Platform.h"
#include "backup/QueueDispatcher.h"
#include "records/OpenDiskTable.h"
#include "search/BackupRequest.h"
#include "search/DiskDiscovery.h"
#include "search/ResultPages.h"
#include "search/SearchCriteria.h"
#include "search/SearchRunner.h"
#include "writers/AviRepair.h"

namespace {

const char kUsage[] =
    "usage: tapewell-cli [--verbose] [--quiet] [--progress | --no-progress] COMMAND [OPTIONS]\n"
    "       tapewell-cli --version\n"
    "\n"
    "Commands:\n"
    "  disks     list the recorder disks found (row, disk number, description)\n"
    "  search    list the recordings of a disk that match the criteria, a page of 100 at a time\n"
    "  backup    back up recordings into a folder as .dav or .avi files\n"
    "  repair    finish an AVI file whose backup was cut off (FILE.avi), so that it plays\n"
    "  verify    check every file of a backup folder against its SHA256SUMS\n"
    "\n"
    "Results and listings go to standard output; progress, messages and errors to standard error.\n"
    "  --verbose       also the recorder library's and the engine's diagnostic lines (standard error)\n"
    "  --quiet         nothing on standard error but errors and warnings\n"
    "  --progress      show the backup's progress, also when standard error is no terminal\n"
    "  --no-progress   never show it (the default when standard error is no terminal)\n"
    "These four may also follow the command. tapewell-cli COMMAND --help explains a command's options.\n"
    "\n"
    "Run as root for a user (through sudo or pkexec), the default target folder is that user's\n"
    "~/Tapewell, and every folder and file made is handed to that user.\n"
    "\n"
    "Exit status: 0 success; 1 failure (no disk, a failed task); 2 bad usage; interrupted by Ctrl-C\n"
    "(or SIGTERM, SIGHUP) the backup finishes its running file and the program then ends by that\n"
    "signal (a shell sees 130 for Ctrl-C).\n";

const char kCriteriaHelp[] =
    "  --disk ROW        the disk's row in `tapewell-cli disks` (default 1)\n"
    "  --from TIME       start of the range, \"YYYY-MM-DD HH:MM:SS\" (default today 00:00:00)\n"
    "  --to TIME         end of the range (default today 23:59:59); must be after --from\n"
    "  --channel N       0 for every channel (default), else 1-64\n"
    "  --type TYPE       all (default: time, event, motion detect and manual), event, manual or time\n"
    "  --stream STREAM   main (default) or sub\n"
    "  --page N          the page of 100 results to show or take rows from (default 1)\n";

const char kDisksUsage[] =
    "usage: tapewell-cli disks [--format FORMAT]\n\n"
    "Lists the recorder disks found: row, disk number, description.\n"
    "  --format FORMAT   text (default), tsv (a header line, then row, disk, description, path) or\n"
    "                    json (a list of {\"row\", \"disk\", \"description\", \"path\"})\n"
    "Without a disk it says \"NO DISK !\" on standard error, with the cause when one is seen (a disk\n"
    "or image this user may not read), and ends with status 1.\n";

const char kSearchFormatHelp[] =
    "  --format FORMAT   text (default), tsv (a header line, then num, start, end, size_kb, channel,\n"
    "                    type, encoding) or json ({\"disk\", \"page\", \"pages\", \"total_size_kb\",\n"
    "                    \"results\": [...]}); times read \"YYYY-MM-DD HH:MM:SS\" in tsv and json\n";

// Holds a %s for the default folder, so it must go through printf with that argument, never fputs.
const char kBackupOptionsHelp[] =
    "  --rows LIST       the results to back up by their Num., e.g. 1,4,7 (default: every row of --page)\n"
    "  --all             every result of the search, on every page\n"
    "  --format FORMAT   dav (default: the recorder's frames behind a 16-byte header) or avi\n"
    "  --out DIR         target folder (default: %s)\n"
    "  --results FORMAT  how the tasks' results are printed: text (default), tsv (a header line, then\n"
    "                    file, folder, result, time_ms, size, reason) or json ({\"tasks\": [...],\n"
    "                    \"total\", \"success\", \"fail\"}); size is the file's bytes\n"
    "  --verify-cold     drop each finished file from the system's cache before it is read back (on\n"
    "                    Windows: read it back past the cache), so the check reads the storage\n"
    "                    itself (slower)\n"
    "  --no-verify       do not check the files against their recordings: raw speed, for the rare\n"
    "                    user who wants it; the files are still hashed and listed (an AVI, whose\n"
    "                    header is written last, is read back once for its SHA-256), but a task is\n"
    "                    then \"Success!\" without having been checked against its recording\n"
    "\n"
    "Each finished file is read back and checked against its recording; only a true copy is\n"
    "\"Success!\". Its SHA-256 goes into the folder's SHA256SUMS, and the batch's report into\n"
    "tapewell-report-<YYYYMMDD_HHMMSS>.csv and .html there (its path is printed at the end: on\n"
    "standard output in text, on standard error with --results tsv or json).\n"
    "\n"
    "In text, each task's line (its file name, its result and its time in ms, and why it failed)\n"
    "comes on standard output when it ends; then the counters follow. Progress goes to standard\n"
    "error. The exit status is 0 only when every task succeeded. Ctrl-C stops all tasks: the running\n"
    "one ends \"Abort!\" with its file closed (an AVI finalized), the results are printed, and the\n"
    "program ends by SIGINT (status 130 in a shell), so that a calling loop stops too; a second Ctrl-C\n"
    "leaves at once, still closing the file. A hang-up (SIGHUP) or SIGTERM does the same as Ctrl-C,\n"
    "ending by that signal; output that nobody reads any more (a closed pipe) does not stop the backup.\n";

const char kRepairUsage[] =
    "usage: tapewell-cli repair FILE.avi\n\n"
    "An AVI backup that was cut off (the process killed, the machine down) has no header and no\n"
    "index yet. repair walks the frames written so far, drops a partial last one, and writes the\n"
    "header and the index, so that the file plays. A complete file is left as it is.\n";

// Options that take a value and choose the search; search and backup each start from this set and
// add their own.
const std::set<std::string> kCriteriaOptions = {"disk", "from", "to", "channel", "type", "stream", "page"};

// The switches of the whole program, before or after the command.
const std::set<std::string> kGlobalFlags = {"verbose", "quiet", "progress", "no-progress"};

// Written only by OnInterrupt and polled by the backup loop: the count tells a second signal from
// the first, and the last signal's number is the one the program ends by.
volatile std::sig_atomic_t g_interrupts = 0;
volatile std::sig_atomic_t g_lastSignal = 0;

// Does no more than count and record the signal; the backup loop notices it on its next pass and
// does the actual stopping.
void OnInterrupt(int signal) {
    g_interrupts = g_interrupts + 1;
    g_lastSignal = signal;
}

// Gathers the global switches from both places they may appear: main takes those before the
// command, ParseCommand those after it; a switch once set stays set.
struct GlobalSwitches {
    bool verbose = false, quiet = false, progress = false, noProgress = false;
    void Take(const std::string& name) {
        if (name == "verbose") verbose = true;
        if (name == "quiet") quiet = true;
        if (name == "progress") progress = true;
        if (name == "no-progress") noProgress = true;
    }
};
// Read by Settings, ParseCommand, Disks, RunSearchCommand and Backup, so it must be filled before
// any of them runs; the command's ParseCommand call does the last filling.
GlobalSwitches g_switches;

// The command's own flags with the program's switches; the switches found are taken.
CliOptions ParseCommand(const std::vector<std::string>& rest, const std::set<std::string>& valued,
                        std::set<std::string> flags) {
    // flags is taken by value so the global switches can be added without changing the caller's
    // set.
    flags.insert(kGlobalFlags.begin(), kGlobalFlags.end());
    CliOptions options(rest, valued, flags);
    for (const std::string& name : kGlobalFlags) {
        if (options.Has(name)) g_switches.Take(name);
    }
    // Checked only after both sources are merged, since one switch may come before the command and
    // the other after it.
    if (g_switches.progress && g_switches.noProgress) throw CliUsageError("--progress and --no-progress exclude each other");
    // Done here, before any command code runs, so the setting is in place for everything that
    // follows.
    if (g_switches.verbose) SetEnvironment("ZARU_LOG", "1");
    return options;
}

OutputSettings Settings() {
    OutputSettings settings;
    settings.quiet = g_switches.quiet;
    // Progress shows when asked for, or by default when stderr is a terminal, unless --no-progress
    // or --quiet; an explicit --progress wins over --quiet.
    settings.progress = g_switches.progress || (!g_switches.noProgress && !g_switches.quiet && IsEscapeTerminal(stderr));
    return settings;
}

// Why no disk was found, when a cause can be seen: an image or folder of the list that this user
// may not read or that is not there, and attached disks closed to anybody but root.
void ExplainUnreadableDisks() {
#if !defined(_WIN32)
    // The places to look: each entry of the colon-separated ZARU_DISKS when it is set, otherwise
    // one default folder under XDG_DATA_HOME or HOME.
    std::vector<std::string> locations;
    const char* list = std::getenv("ZARU_DISKS");
    bool listed = list != nullptr;
    if (listed) {
        std::string text = list;
        // Using <= lets a trailing colon end the loop cleanly, and empty pieces are skipped:
        // "a::b" gives a then b.
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(':', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) locations.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        // An empty XDG_DATA_HOME counts as unset; a missing HOME leaves a path starting at
        // /.local.
        locations.push_back(data != nullptr && *data != '\0' ? std::string(data) + "/zaru/disks"
                                                              : std::string(home != nullptr ? home : "") + "/.local/share/zaru/disks");
    }
    // Opens read-only and non-blocking so that a device or FIFO cannot stall the check; only
    // permission errors are named, other failures stay silent.
    auto tryRead = [](const std::string& path, const char* what) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno == EACCES || errno == EPERM) {
            std::fprintf(stderr, "tapewell-cli: cannot read the %s \"%s\": %s\n", what, path.c_str(), std::strerror(errno));
        }
    };
    for (const std::string& location : locations) {
        struct stat st {};
        if (::stat(location.c_str(), &st) != 0) {
            // A missing default folder is normal and stays silent; a location from ZARU_DISKS is
            // reported whatever the error.
            if (listed || errno != ENOENT) {
                std::fprintf(stderr, "tapewell-cli: cannot use \"%s\" of the disk list: %s\n", location.c_str(),
                             std::strerror(errno));
            }
            continue;
        }
        // A location that exists but is not a folder is taken as one disk image.
        if (!S_ISDIR(st.st_mode)) {
            tryRead(location, "disk image");
            continue;
        }
        DIR* folder = ::opendir(location.c_str());
        if (folder == nullptr) {
            std::fprintf(stderr, "tapewell-cli: cannot read the folder of disk images \"%s\": %s\n", location.c_str(),
                         std::strerror(errno));
            continue;
        }
        // Only regular files are tried; stat follows symlinks, so a link to an image counts, while
        // . and .. are folders and drop out.
        while (const dirent* entry = ::readdir(folder)) {
            std::string path = location + "/" + entry->d_name;
            struct stat file {};
            if (::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode)) tryRead(path, "disk image");
        }
        ::closedir(folder);
    }
    // Only users other than root get the attached-disk scan, since for root permission errors are
    // not the cause.
    if (::geteuid() == 0) return;
    std::vector<std::string> closed;
    // Each name under /sys/class/block is tried as /dev/NAME; only EACCES or EPERM mark it closed,
    // so a missing node or any other failure is ignored.
    if (DIR* blocks = ::opendir("/sys/class/block")) {
        while (const dirent* entry = ::readdir(blocks)) {
            if (entry->d_name[0] == '.') continue;
            std::string device = std::string("/dev/") + entry->d_name;
            int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            } else if (errno == EACCES || errno == EPERM) {
                closed.push_back(device);
            }
        }
        ::closedir(blocks);
    }
    if (!closed.empty()) {
        // Sorting makes the one device named, the first, the same from run to run; any others are
        // summed up as "...".
        std::sort(closed.begin(), closed.end());
        std::fprintf(stderr,
                     "tapewell-cli: %zu attached disk%s (%s%s) cannot be read by this user: %s; run tapewell-cli as "
                     "root (sudo tapewell-cli ...) to look for recorder disks among them\n",
                     closed.size(), closed.size() == 1 ? "" : "s", closed[0].c_str(), closed.size() > 1 ? ", ..." : "",
                     std::strerror(EACCES));
    }
#endif
}

// "NO DISK !" on standard error for every command, with what is known of the cause.
void SayNoDisk() {
    std::fprintf(stderr, "NO DISK !\n");
    ExplainUnreadableDisks();
}

// A DVRTIME as YYYY-MM-DD HH:MM:SS, the form the tsv and json outputs use.
std::string IsoTime(DVRTIME time) {
    DvrFields f = SplitDvrTime(time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return text;
}

// What RunSearchCommand hands back; results is heap-allocated and the caller must delete it on
// every path, even when the search stopped early with it still null.
struct SearchOutcome {
    std::string diskName;
    IZRFileAVList* results = nullptr;
    uint64_t totalSizeKB = 0;
    int pageCount = 0;
};

// The search page's steps: the disk row, the time check, the condition, the search.
// Returns the exit status to end with, or -1 to go on.
int RunSearchCommand(const CliOptions& o, OpenDiskTable& disks, SearchOutcome& outcome) {
    SearchCriteria criteria = ParseCriteria(o);
    int row = o.Integer("disk", 1, 1, 16);
    CZRList list(10);
    // The list only carries the descriptions out and is emptied at once; a failed SearchDisks is
    // treated the same as finding no disk.
    std::vector<std::string> found = SearchDisks(list) ? DescriptionsOf(list) : std::vector<std::string>{};
    list.RemoveAll();
    if (found.empty()) {
        SayNoDisk();
        return 1;
    }
    // With a disk found, --verbose still names the ones that could not be read.
    if (g_switches.verbose) ExplainUnreadableDisks();
    // Rows count from 1: with two disks, row 2 picks found[1] and row 3 is refused with status 2.
    if (row > static_cast<int>(found.size())) {
        std::fprintf(stderr, "tapewell-cli: there is no disk %d (%zu found)\n", row, found.size());
        return 2;
    }
    outcome.diskName = found[static_cast<size_t>(row - 1)];
    criteria.diskNumber = DiskNumberFromDescription(outcome.diskName.c_str());
    if (!IsSearchTimeValid(criteria.start, criteria.end)) {
        std::fprintf(stderr, "Search time is unreasonable, please reset it !\n");
        return 2;
    }
    ZRPrintf("%llu\n", static_cast<unsigned long long>(ChannelMask(criteria.channel)));
    tag_ZRFILESEARCHCOND condition = BuildSearchCondition(criteria);
    // Allocated before the search so RunSearch can fill it; from here the caller owns it, even
    // when the search fails.
    outcome.results = new IZRFileAVList();
    SearchRun run = RunSearch(outcome.diskName.c_str(), &condition, *outcome.results, disks);
    // Only -1 counts as a failed search; any other result goes on to the counts.
    if (run.result == -1) {
        std::fprintf(stderr, "Failed to get files! Please check your disk and refresh disk again.\n");
        return 1;
    }
    outcome.totalSizeKB = run.totalSizeKB;
    // An empty search gives 0 pages, which Search and Backup treat as nothing found, not as an
    // error.
    outcome.pageCount = PageCountFor(outcome.results->GetCount());
    // -1 tells the caller to go on and print or back up the results; every other return is the
    // exit status.
    return -1;
}

// The result list's columns, in characters wide enough for their longest cells.
void PrintPageText(const std::vector<RecordFileInfo>& rows, int firstRow) {
    // Cells are left-aligned and padded to these widths; a longer cell is not cut, it pushes the
    // rest of its line right.
    static const int kWidths[] = {7, 22, 22, 11, 9, 22, 15};
    for (size_t i = 0; i < kResultColumns.size(); ++i) std::printf("%-*s", kWidths[i], kResultColumns[i].title);
    std::printf("\n");
    int number = firstRow;
    for (const RecordFileInfo& record : rows) {
        RowCells cells = MakeRowCells(record, number++);
        for (size_t i = 0; i < cells.size(); ++i) std::printf("%-*s", kWidths[i], cells[i].c_str());
        std::printf("\n");
    }
}

// The page as tsv or json; `outcome` for the disk and the counts, `page` 0 for no results.
void PrintPageData(OutputFormat format, const SearchOutcome& outcome, int page, const std::vector<RecordFileInfo>& rows,
                   int firstRow) {
    // number starts at the page's first row, so rows keep their search-wide Num. across pages.
    int number = firstRow;
    if (format == OutputFormat::Tsv) {
        std::printf("num\tstart\tend\tsize_kb\tchannel\ttype\tencoding\n");
        for (const RecordFileInfo& r : rows) {
            // r.size / 1024 rounds down: 1536 gives 1.
            std::printf("%d\t%s\t%s\t%u\t%d\t%s\t%s\n", number++, IsoTime(r.startTime).c_str(), IsoTime(r.endTime).c_str(),
                        r.size / 1024, ChannelOf(r), RecordTypeText(r.type), EncodingText(r.codec));
        }
        return;
    }
    // The disk's description goes through JsonString, so quotes or non-UTF-8 bytes in it still
    // give valid JSON.
    std::printf("{\"disk\": %s, \"page\": %d, \"pages\": %d, \"total_size_kb\": %llu, \"results\": [",
                JsonString(outcome.diskName).c_str(), page, outcome.pageCount,
                static_cast<unsigned long long>(outcome.totalSizeKB));
    // Every element but the first is preceded by a comma and each sits on its own line; with no
    // rows the list closes as [] on the same line.
    bool first = true;
    for (const RecordFileInfo& r : rows) {
        std::printf("%s\n  {\"num\": %d, \"start\": \"%s\", \"end\": \"%s\", \"size_kb\": %u, \"channel\": %d, "
                    "\"type\": %s, \"encoding\": %s}",
                    first ? "" : ",", number++, IsoTime(r.startTime).c_str(), IsoTime(r.endTime).c_str(), r.size / 1024,
                    ChannelOf(r), JsonString(RecordTypeText(r.type)).c_str(), JsonString(EncodingText(r.codec)).c_str());
        first = false;
    }
    std::printf("%s]}\n", first ? "" : "\n");
}

// Prints the listing and flushes stdout before any no-disk message, so a tsv header or an empty
// json [] still comes out ahead of the stderr text.
int Disks(OutputFormat format) {
    CZRList list(10);
    std::vector<std::string> found = SearchDisks(list) ? DescriptionsOf(list) : std::vector<std::string>{};
    list.RemoveAll();
    if (format == OutputFormat::Tsv) std::printf("row\tdisk\tdescription\tpath\n");
    if (format == OutputFormat::Json) std::printf("[");
    int row = 1;
    for (const std::string& description : found) {
        unsigned number = DiskNumberFromDescription(description.c_str());
        if (format == OutputFormat::Text) {
            // Text prints the description as it is; only tsv and json escape it and add the path.
            std::printf("%d\t%u\t%s\n", row, number, description.c_str());
        } else if (format == OutputFormat::Tsv) {
            std::printf("%d\t%u\t%s\t%s\n", row, number, TsvField(description).c_str(),
                        TsvField(DiskPathFromDescription(description)).c_str());
        } else {
            std::printf("%s\n  {\"row\": %d, \"disk\": %u, \"description\": %s, \"path\": %s}", row == 1 ? "" : ",", row,
                        number, JsonString(description).c_str(), JsonString(DiskPathFromDescription(description)).c_str());
        }
        ++row;
    }
    if (format == OutputFormat::Json) std::printf("%s]\n", found.empty() ? "" : "\n");
    std::fflush(stdout);
    if (found.empty()) {
        SayNoDisk();
        return 1;
    }
    if (g_switches.verbose) ExplainUnreadableDisks();
    return 0;
}

int Search(const CliOptions& o) {
    // The format is parsed before the search, so a bad --format is a usage error before any disk
    // is touched.
    const OutputFormat format = ParseOutputFormat("format", o.Text("format", "text"));
    OpenDiskTable disks;
    SearchOutcome outcome;
    int status = RunSearchCommand(o, disks, outcome);
    if (status < 0) {
        // Zero pages is a success with an empty listing; in json that is page 0 with an empty
        // results list.
        if (outcome.pageCount == 0) {
            if (format == OutputFormat::Text) {
                std::printf("No Files!\nAll Pages (0)  0/0  File size %s\n", FormatSizeText(0).c_str());
            } else {
                PrintPageData(format, outcome, 0, {}, 1);
            }
            status = 0;
        } else {
            // The real page count is known only after the search, so --page 5 with 3 pages is
            // refused here with status 2.
            int page = o.Integer("page", 1, 1, 1000000);
            if (page > outcome.pageCount) {
                std::fprintf(stderr, "tapewell-cli: there is no page %d (%d pages)\n", page, outcome.pageCount);
                status = 2;
            } else {
                PageInfo info;
                std::vector<RecordFileInfo> rows = BuildPageRows(*outcome.results, page, info);
                if (format == OutputFormat::Text) {
                    PrintPageText(rows, info.firstRow);
                    std::printf("All Pages (%d)  %d/%d  File size %s\n", outcome.pageCount, page, outcome.pageCount,
                                FormatSizeText(outcome.totalSizeKB).c_str());
                } else {
                    PrintPageData(format, outcome, page, rows, info.firstRow);
                }
                status = 0;
            }
        }
    }
    // Runs on every path, including when the search stopped before results was allocated.
    delete outcome.results;
    return status;
}

// Checks the options, searches as the search command does, picks the rows and submits them to the
// engine. Then it pumps the dispatcher until every task and report is done or an interrupt stops
// them. Last it prints the results and ends by the signal if one came.
int Backup(const CliOptions& o) {
    const std::string format = o.Text("format", "dav");
    // All option checks come before the view and engine are built, so a usage error leaves nothing
    // to tear down.
    if (format != "dav" && format != "avi") throw CliUsageError("--format must be dav or avi");
    if (o.Has("rows") && o.Has("all")) throw CliUsageError("--rows and --all exclude each other");
    std::vector<int> wanted = o.Has("rows") ? ParseRowList(o.Text("rows")) : std::vector<int>{};
    const OutputFormat results = ParseOutputFormat("results", o.Text("results", "text"));

    if (o.Has("no-verify") && o.Has("verify-cold")) throw CliUsageError("--no-verify and --verify-cold exclude each other");
    QueueDispatcher ui;
    // Settings reads g_switches, which ParseCommand has filled before Backup is called.
    ConsoleTaskView view(stdout, stderr, results, Settings());
    BackupEngine engine(view, ui);
    engine.SetVerifyMode(o.Has("no-verify") ? VerifyMode::Off : o.Has("verify-cold") ? VerifyMode::Cold : VerifyMode::Warm);
    // The engine is set up before the search, which works with engine.m_openDisks.
    engine.OnInitDialog();
    SearchOutcome outcome;
    int status = RunSearchCommand(o, engine.m_openDisks, outcome);
    // A status of 0 or more means the search ended the command: no disk, a bad disk row, a bad
    // time range or a failed search.
    if (status >= 0) {
        delete outcome.results;
        return status;
    }
    std::vector<RecordFileInfo> chosen;
    if (o.Has("all")) {
        chosen = CollectAllPages(*outcome.results);
    } else if (!wanted.empty()) {
        // Each Num. maps to its page and its index on that page: with 100 rows a page, Num. 205 is
        // page (204 / 100) + 1 = 3, index 205 - 201 = 4.
        for (int number : wanted) {
            if (number > outcome.results->GetCount()) {
                std::fprintf(stderr, "tapewell-cli: there is no row %d (%d results)\n", number, outcome.results->GetCount());
                delete outcome.results;
                return 2;
            }
            PageInfo info;
            std::vector<RecordFileInfo> page = BuildPageRows(*outcome.results, (number - 1) / kRowsPerPage + 1, info);
            chosen.push_back(page[static_cast<size_t>(number - info.firstRow)]);
        }
    } else if (outcome.pageCount > 0) {
        int page = o.Integer("page", 1, 1, outcome.pageCount);
        PageInfo info;
        chosen = BuildPageRows(*outcome.results, page, info);
    }
    // chosen holds its own RecordFileInfo values, so the result list can go before the tasks are
    // submitted.
    delete outcome.results;

    ZRHANDLE disk = nullptr;
    BackupRequestResult request = SubmitBackupRequest(engine, outcome.diskName, chosen,
                                                      o.Text("out", platform::DefaultBackupFolder()), "." + format, disk);
    if (request != BackupRequestResult::Submitted) {
        std::fprintf(stderr, "%s\n", BackupRequestMessage(request));
        return 1;
    }
    // A hang-up or a termination stops the tasks as Ctrl-C does: the running file is finished.
    InstallStopHandlers(OnInterrupt);
    int handled = 0;
    bool started = false;
    for (;;) {
        // Each pass waits at most 100 ms for UI work, so a signal is noticed within about that
        // time.
        ui.PumpOne(std::chrono::milliseconds(100));
        // started keeps the loop from leaving before the engine has counted its first task, while
        // every list is still empty.
        started = started || engine.GetTotalCount() > 0;
        // Each new signal is acted on once; the second sets g_bExitApp, so the loop leaves right
        // after asking the tasks to stop.
        if (g_interrupts > handled) {
            handled = g_interrupts;
            if (handled >= 2) g_bExitApp = true;  // leave now; the file is still closed below
            engine.OnBnClickedStopAll();
            if (g_bExitApp) break;
        }
        // Leaves only when nothing runs, waits, hands over or writes reports and no UI work is
        // queued, so the results and the report are complete.
        if (started && !engine.IsHandingOver() && !engine.IsWritingReports() && engine.GetRunningListSize() == 0 && engine.GetWaitingListSize() == 0 &&
            ui.Pending() == 0) {
            break;
        }
    }
    // Comes before the results, also after a second Ctrl-C, so the running file is closed first.
    engine.OnDestroy();
    view.PrintResults(engine.GetTotalCount(), engine.GetSuccessCount(), engine.GetFailCount());
    if (!engine.GetLastReportPath().empty()) {
        // In text the report's path closes the results; a table or a JSON document stays parseable.
        if (results == OutputFormat::Text) {
            std::printf("Report : %s\n", engine.GetLastReportPath().c_str());
        } else if (!g_switches.quiet) {
            std::fprintf(stderr, "Report : %s\n", engine.GetLastReportPath().c_str());
        }
    }
    // Every stream is flushed first, so no buffered result is lost if the process then ends by the
    // signal.
    std::fflush(nullptr);
    if (g_lastSignal != 0) {
        // The file is finished and the results are out: end as the interruption asked.
        EndBySignal(g_lastSignal);
    }
    // An empty batch counts as failure: zero tasks gives status 1.
    return engine.GetTotalCount() > 0 && engine.GetSuccessCount() == engine.GetTotalCount() ? 0 : 1;
}

}  // namespace

// Only AviRepairResult::Failed gives status 1; any other result gives 0, and the report's message
// is printed either way.
int Repair(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) throw CliUsageError("repair takes one AVI file");
    AviRepairReport report;
    AviRepairResult result = RepairAviFile(args[0], report);
    std::printf("%s: %s\n", args[0].c_str(), report.message.c_str());
    return result == AviRepairResult::Failed ? 1 : 0;
}

int main(int argc, char** argv) {
    // A target at its size limit must fail the task, not end the process; and output nobody
    // reads any more (a closed pipe, a gone terminal) is not a failed backup.
    PrepareConsole();
    std::vector<std::string> args(argv + 1, argv + argc);
    // Stops at the first argument that is not a known switch, so --version or --help must follow
    // the switches directly; an unknown --x becomes the command and gets a usage error.
    while (!args.empty() && args[0].rfind("--", 0) == 0 && kGlobalFlags.count(args[0].substr(2)) != 0) {
        g_switches.Take(args[0].substr(2));
        args.erase(args.begin());
    }
    if (!args.empty() && args[0] == "--version") {
        std::printf("tapewell-cli %s\n", TAPEWELL_VERSION);
        return 0;
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // Without a command the usage goes to stderr with status 2; when asked for, it goes to
        // stdout with 0.
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Only --help or -h directly after the command counts as a help request; anywhere later it is
    // parsed as an option.
    bool help = !rest.empty() && (rest[0] == "--help" || rest[0] == "-h");
    try {
        if (command == "disks") {
            // The comma operator prints the usage, then returns 0.
            if (help) return std::fputs(kDisksUsage, stdout), 0;
            CliOptions options = ParseCommand(rest, {"format"}, {});
            return Disks(ParseOutputFormat("format", options.Text("format", "text")));
        }
        if (command == "search") {
            if (help) {
                std::printf("usage: tapewell-cli search [OPTIONS]\n\nOptions:\n%s%s", kCriteriaHelp, kSearchFormatHelp);
                return 0;
            }
            std::set<std::string> valued = kCriteriaOptions;
            valued.insert("format");
            return Search(ParseCommand(rest, valued, {}));
        }
        if (command == "backup") {
            if (help) {
                std::printf("usage: tapewell-cli backup [OPTIONS]\n\nThe search's options choose the recordings:\n%s",
                            kCriteriaHelp);
                std::printf(kBackupOptionsHelp, platform::DefaultBackupFolder().c_str());
                return 0;
            }
            std::set<std::string> valued = kCriteriaOptions;
            valued.insert({"rows", "format", "out", "results"});
            // These take no value; ParseCommand adds the global switches to them.
            return Backup(ParseCommand(rest, valued, {"all", "no-verify", "verify-cold"}));
        }
        if (command == "verify") {
            if (help) return std::fputs(kVerifyUsage, stdout), 0;
            // verify and repair read their arguments themselves, so a global switch after these
            // commands is a usage error.
            return VerifyFolder(rest, stdout, stderr);
        }
        if (command == "repair") {
            if (help) return std::fputs(kRepairUsage, stdout), 0;
            return Repair(rest);
        }
        throw CliUsageError("unknown command '" + command + "'");
    } catch (const CliUsageError& e) {
        std::fprintf(stderr, "tapewell-cli: %s (see tapewell-cli --help)\n", e.what());
        return 2;
    }
}
