// A queue of many short recordings through the engine, as the command line runs it: tasks per
// second, and the gap between one task's file being closed and the next task's first frame.
// Prints "TASKS SECONDS TASKS_PER_S GAP_MEDIAN_MS GAP_MAX_MS".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "DvrTime.h"
#include "backup/BackupEngine.h"
#include "backup/MemoryTaskView.h"
#include "backup/QueueDispatcher.h"
#include "search/BackupRequest.h"
#include "search/ResultPages.h"
#include "search/SearchCriteria.h"
#include "search/SearchRunner.h"

namespace {
using Clock = std::chrono::steady_clock;

// Shared by every converter the engine creates; `lock` guards both lists. Entries are kept in
// order of arrival, so the gap computation pairs them by order, not by task.
struct Timeline {
    std::mutex lock;
    std::vector<Clock::time_point> firstWrite, closed;
};

// Notes when a task's first frame arrives and when its file is closed.
class TimedConverter : public CStreamConver {
public:
    // Takes ownership of `inner`; only a reference to the timeline is held.
    TimedConverter(CStreamConver* inner, Timeline& timeline) : m_inner(inner), m_timeline(timeline) {}
    int Write(const uint8_t* data, int size, uint32_t s, uint16_t ms, uint32_t c, uint32_t w, uint32_t h,
              uint32_t r) override {
        // Only a converter's first Write is timed, and only that call takes the lock.
        if (!m_started) {
            m_started = true;
            std::lock_guard<std::mutex> guard(m_timeline.lock);
            m_timeline.firstWrite.push_back(Clock::now());
        }
        return m_inner->Write(data, size, s, ms, c, w, h, r);
    }
    int Flush() override { return m_inner->Flush(); }
    uint32_t GetPos() override { return m_inner->GetPos(); }
    std::string WrittenSha256() const override { return m_inner->WrittenSha256(); }
    std::shared_ptr<const WrittenFileProof> WrittenProof() const override { return m_inner->WrittenProof(); }
    bool ProveForReadBack() override { return m_inner->ProveForReadBack(); }
    std::string SideFileSha256() const override { return m_inner->SideFileSha256(); }
    int Close() override {
        // The inner file is closed before the time is taken, so the gap starts once the file is
        // really shut; a second Close adds no time.
        int result = m_inner->Close();
        if (!m_closed) {
            m_closed = true;
            std::lock_guard<std::mutex> guard(m_timeline.lock);
            m_timeline.closed.push_back(Clock::now());
        }
        return result;
    }

private:
    std::unique_ptr<CStreamConver> m_inner;
    Timeline& m_timeline;
    bool m_started = false, m_closed = false;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: queue_bench IMAGE DISK_NUMBER OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string name = std::string("Bench path=[") + argv[1] + "]" + argv[2];
    QueueDispatcher ui;
    MemoryTaskView view;
    BackupEngine engine(view, ui);
    engine.OnInitDialog();
    Timeline timeline;
    // Every converter the engine makes is wrapped; a null from CreateStreamConver is passed on
    // unchanged.
    engine.SetConverterFactory([&](const char* path, const StreamConverParam* param) -> CStreamConver* {
        CStreamConver* inner = CreateStreamConver(path, param);
        return inner != nullptr ? new TimedConverter(inner, timeline) : nullptr;
    });
    SearchCriteria criteria;
    // A range this wide lets every recording on the disk match, so each one becomes a task.
    criteria.start = MakeDvrTime(2000, 1, 1, 0, 0, 0);
    criteria.end = MakeDvrTime(2063, 12, 31, 23, 59, 59);
    criteria.diskNumber = static_cast<uint32_t>(std::atoi(argv[2]));
    tag_ZRFILESEARCHCOND condition = BuildSearchCondition(criteria);
    IZRFileAVList* results = new IZRFileAVList();
    if (RunSearch(name.c_str(), &condition, *results, engine.m_openDisks).result == -1) return 1;
    // All pages are gathered, not just the first, so the queue holds every result.
    std::vector<RecordFileInfo> all = CollectAllPages(*results);
    delete results;

    // Timing starts at submission, so the search above is not counted.
    auto begin = Clock::now();
    ZRHANDLE disk = nullptr;
    if (SubmitBackupRequest(engine, name, all, argv[3], ".dav", disk) != BackupRequestResult::Submitted) return 1;
    // GetTotalCount() > 0 stops the wait from ending before any task is queued; the other terms
    // require no handover, no reports being written, empty running and waiting lists and no
    // pending UI work. The wait is capped at 30 minutes.
    ui.PumpUntil([&] { return engine.GetTotalCount() > 0 && !engine.IsHandingOver() && !engine.IsWritingReports() && engine.GetRunningListSize() == 0 &&
                              engine.GetWaitingListSize() == 0 && ui.Pending() == 0; },
                 std::chrono::minutes(30));
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    std::vector<double> gaps;
    // With N tasks there are N-1 gaps, from each file's close to the next first frame: 3 tasks
    // give closed[0]→firstWrite[1] and closed[1]→firstWrite[2]. Both sizes bound the loop.
    for (size_t i = 0; i + 1 < timeline.firstWrite.size() && i < timeline.closed.size(); ++i) {
        gaps.push_back(std::chrono::duration<double, std::milli>(timeline.firstWrite[i + 1] - timeline.closed[i]).count());
    }
    // Sorted so the median is gaps[size/2] and the largest is back(); with 4 gaps the median is
    // the third smallest.
    std::sort(gaps.begin(), gaps.end());
    // A single task gives no gaps, so the run fails here, before gaps[0] could be read from an
    // empty vector.
    if (engine.GetSuccessCount() != all.size() || gaps.empty()) {
        std::fprintf(stderr, "%u of %zu tasks succeeded\n", engine.GetSuccessCount(), all.size());
        return 1;
    }
    std::printf("%zu %.3f %.1f %.3f %.3f\n", all.size(), seconds, all.size() / seconds, gaps[gaps.size() / 2],
                gaps.back());
    return 0;
}
