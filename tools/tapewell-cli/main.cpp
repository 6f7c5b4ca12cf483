// tapewell-cli: the search and backup of the desktop tool, from a terminal or a script.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AviRepair.h"
#include "BackupEngine.h"
#include "BackupRequest.h"
#include "CliOptions.h"
#include "ConsoleTaskView.h"
#include "DiskDiscovery.h"
#include "Platform.h"
#include "QueueDispatcher.h"
#include "ResultPages.h"
#include "SearchCriteria.h"
#include "SearchRunner.h"
#include "TapewellVersion.h"
#include "VerifyCommand.h"

namespace {

const char kUsage[] =
    "usage: tapewell-cli [--verbose] COMMAND [OPTIONS]\n"
    "       tapewell-cli --version\n"
    "\n"
    "Commands:\n"
    "  disks     list the recorder disks found (row, disk number, description)\n"
    "  search    list the recordings of a disk that match the criteria, a page of 100 at a time\n"
    "  backup    back up recordings into a folder as .dav or .avi files\n"
    "  repair    finish an AVI file whose backup was cut off (FILE.avi), so that it plays\n"
    "  verify    check every file of a backup folder against its SHA256SUMS\n"
    "\n"
    "  --verbose shows the recorder library's and the engine's diagnostic lines on standard error.\n"
    "  tapewell-cli COMMAND --help explains a command's options.\n";

const char kCriteriaHelp[] =
    "  --disk ROW        the disk's row in `tapewell-cli disks` (default 1)\n"
    "  --from TIME       start of the range, \"YYYY-MM-DD HH:MM:SS\" (default today 00:00:00)\n"
    "  --to TIME         end of the range (default today 23:59:59); must be after --from\n"
    "  --channel N       0 for every channel (default), else 1-64\n"
    "  --type TYPE       all (default: time, event, motion detect and manual), event, manual or time\n"
    "  --stream STREAM   main (default) or sub\n"
    "  --page N          the page of 100 results to show or take rows from (default 1)\n";

const char kDisksUsage[] = "usage: tapewell-cli disks\n\nLists the recorder disks found: row, disk number, description.\n";

const char kBackupOptionsHelp[] =
    "  --rows LIST       the results to back up by their Num., e.g. 1,4,7 (default: every row of --page)\n"
    "  --all             every result of the search, on every page\n"
    "  --format FORMAT   dav (default: the recorder's frames behind a 16-byte header) or avi\n"
    "  --out DIR         target folder (default: %s)\n"
    "  --verify-cold     drop each finished file from the system's cache before it is read back, so\n"
    "                    the check reads the storage itself (slower)\n"
    "  --no-verify       do not read the files back: raw speed, for the rare user who wants it; the\n"
    "                    files are still hashed and listed, but a task is then \"Success!\" without\n"
    "                    having been checked against its recording\n"
    "\n"
    "Each finished file is read back and checked against its recording; only a true copy is\n"
    "\"Success!\". Its SHA-256 goes into the folder's SHA256SUMS, and the batch's report into\n"
    "tapewell-report-<YYYYMMDD_HHMMSS>.csv and .html there (its path is printed at the end).\n"
    "Each task shows its progress and ends with its file name, its result and its time in ms; then\n"
    "the counters follow. The exit status is 0 only when every task succeeded. Ctrl-C stops all tasks:\n"
    "the running one ends \"Abort!\" with its file closed (an AVI finalized); a second Ctrl-C leaves at\n"
    "once, still closing the file. A hang-up (SIGHUP) or SIGTERM does the same as Ctrl-C; output that\n"
    "nobody reads any more (a closed pipe) does not stop the backup.\n";

const char kRepairUsage[] =
    "usage: tapewell-cli repair FILE.avi\n\n"
    "An AVI backup that was cut off (the process killed, the machine down) has no header and no\n"
    "index yet. repair walks the frames written so far, drops a partial last one, and writes the\n"
    "header and the index, so that the file plays. A complete file is left as it is.\n";

const std::set<std::string> kCriteriaOptions = {"disk", "from", "to", "channel", "type", "stream", "page"};

volatile std::sig_atomic_t g_interrupts = 0;

void OnInterrupt(int) { g_interrupts = g_interrupts + 1; }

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
    std::vector<std::string> found = SearchDisks(list) ? DescriptionsOf(list) : std::vector<std::string>{};
    list.RemoveAll();
    if (found.empty()) {
        std::fprintf(stderr, "NO DISK !\n");
        return 1;
    }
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
    outcome.results = new IZRFileAVList();
    SearchRun run = RunSearch(outcome.diskName.c_str(), &condition, *outcome.results, disks);
    if (run.result == -1) {
        std::fprintf(stderr, "Failed to get files! Please check your disk and refresh disk again.\n");
        return 1;
    }
    outcome.totalSizeKB = run.totalSizeKB;
    outcome.pageCount = PageCountFor(outcome.results->GetCount());
    return -1;
}

// The result list's columns, in characters wide enough for their longest cells.
void PrintPage(const std::vector<RecordFileInfo>& rows, int firstRow) {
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

int Disks() {
    CZRList list(10);
    if (!SearchDisks(list)) {
        std::printf("NO DISK !\n");
        return 1;
    }
    int row = 1;
    for (const std::string& description : DescriptionsOf(list)) {
        std::printf("%d\t%u\t%s\n", row++, DiskNumberFromDescription(description.c_str()), description.c_str());
    }
    list.RemoveAll();
    return 0;
}

int Search(const CliOptions& o) {
    OpenDiskTable disks;
    SearchOutcome outcome;
    int status = RunSearchCommand(o, disks, outcome);
    if (status < 0) {
        if (outcome.pageCount == 0) {
            std::printf("No Files!\nAll Pages (0)  0/0  File size %s\n", FormatSizeText(0).c_str());
            status = 0;
        } else {
            int page = o.Integer("page", 1, 1, 1000000);
            if (page > outcome.pageCount) {
                std::fprintf(stderr, "tapewell-cli: there is no page %d (%d pages)\n", page, outcome.pageCount);
                status = 2;
            } else {
                PageInfo info;
                std::vector<RecordFileInfo> rows = BuildPageRows(*outcome.results, page, info);
                PrintPage(rows, info.firstRow);
                std::printf("All Pages (%d)  %d/%d  File size %s\n", outcome.pageCount, page, outcome.pageCount,
                            FormatSizeText(outcome.totalSizeKB).c_str());
                status = 0;
            }
        }
    }
    delete outcome.results;
    return status;
}

int Backup(const CliOptions& o) {
    const std::string format = o.Text("format", "dav");
    if (format != "dav" && format != "avi") throw CliUsageError("--format must be dav or avi");
    if (o.Has("rows") && o.Has("all")) throw CliUsageError("--rows and --all exclude each other");
    std::vector<int> wanted = o.Has("rows") ? ParseRowList(o.Text("rows")) : std::vector<int>{};

    if (o.Has("no-verify") && o.Has("verify-cold")) throw CliUsageError("--no-verify and --verify-cold exclude each other");
    QueueDispatcher ui;
    ConsoleTaskView view(stdout);
    BackupEngine engine(view, ui);
    engine.SetVerifyMode(o.Has("no-verify") ? VerifyMode::Off : o.Has("verify-cold") ? VerifyMode::Cold : VerifyMode::Warm);
    engine.OnInitDialog();
    SearchOutcome outcome;
    int status = RunSearchCommand(o, engine.m_openDisks, outcome);
    if (status >= 0) {
        delete outcome.results;
        return status;
    }
    std::vector<RecordFileInfo> chosen;
    if (o.Has("all")) {
        chosen = CollectAllPages(*outcome.results);
    } else if (!wanted.empty()) {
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
    delete outcome.results;

    ZRHANDLE disk = nullptr;
    BackupRequestResult request = SubmitBackupRequest(engine, outcome.diskName, chosen,
                                                      o.Text("out", platform::DefaultBackupFolder()), "." + format, disk);
    if (request != BackupRequestResult::Submitted) {
        std::fprintf(stderr, "%s\n", BackupRequestMessage(request));
        return 1;
    }
    // A hang-up or a termination stops the tasks as Ctrl-C does: the running file is finished.
    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &interrupt, nullptr);
    int handled = 0;
    bool started = false;
    for (;;) {
        ui.PumpOne(std::chrono::milliseconds(100));
        started = started || engine.GetTotalCount() > 0;
        if (g_interrupts > handled) {
            handled = g_interrupts;
            if (handled >= 2) g_bExitApp = true;  // leave now; the file is still closed below
            engine.OnBnClickedStopAll();
            if (g_bExitApp) break;
        }
        if (started && engine.GetRunningListSize() == 0 && engine.GetWaitingListSize() == 0 && ui.Pending() == 0) break;
    }
    engine.OnDestroy();
    std::printf("Total : %u\nSuccess : %u\nFail : %u\n", engine.GetTotalCount(), engine.GetSuccessCount(),
                engine.GetFailCount());
    if (!engine.GetLastReportPath().empty()) std::printf("Report : %s\n", engine.GetLastReportPath().c_str());
    return engine.GetTotalCount() > 0 && engine.GetSuccessCount() == engine.GetTotalCount() ? 0 : 1;
}

}  // namespace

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
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--verbose") {
        ::setenv("ZARU_LOG", "1", 1);
        args.erase(args.begin());
    }
    if (!args.empty() && args[0] == "--version") {
        std::printf("tapewell-cli %s\n", TAPEWELL_VERSION);
        return 0;
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    bool help = !rest.empty() && (rest[0] == "--help" || rest[0] == "-h");
    try {
        if (command == "disks") {
            if (help) return std::fputs(kDisksUsage, stdout), 0;
            CliOptions(rest, {}, {});
            return Disks();
        }
        if (command == "search") {
            if (help) {
                std::printf("usage: tapewell-cli search [OPTIONS]\n\nOptions:\n%s", kCriteriaHelp);
                return 0;
            }
            return Search(CliOptions(rest, kCriteriaOptions, {}));
        }
        if (command == "backup") {
            if (help) {
                std::printf("usage: tapewell-cli backup [OPTIONS]\n\nThe search's options choose the recordings:\n%s",
                            kCriteriaHelp);
                std::printf(kBackupOptionsHelp, platform::DefaultBackupFolder().c_str());
                return 0;
            }
            std::set<std::string> valued = kCriteriaOptions;
            valued.insert({"rows", "format", "out"});
            return Backup(CliOptions(rest, valued, {"all", "no-verify", "verify-cold"}));
        }
        if (command == "verify") {
            if (help) return std::fputs(kVerifyUsage, stdout), 0;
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
