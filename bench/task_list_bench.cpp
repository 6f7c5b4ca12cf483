// The desktop task list under load, driven through the real window with the X server's pointer:
// search a disk of many short recordings, tick "All pages", "Backup" as DAV, let the tasks run for
// a while, then "Stop all" and "Remove all completed". For each command it measures how long it
// takes and the longest interval between two paints of the window's list (a timer asks for a paint
// of a corner of the shown page's list every 10 ms, so a long interval is the window not
// answering); it also
// measures the window's
// backup rate and its peak memory.
//
//   task_list_bench DISK_FOLDER OUT_FOLDER TASKS RUN_SECONDS
//
// Prints one "name value" line per figure. Message boxes are answered OK by a hook (the boxes
// themselves are not what is measured).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "app/FileBackup.h"
#include "app/FileSearch.h"
#include "app/MessageBoxes.h"
#include "app/TapewellDlg.h"
#include "app/ToolkitEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class BenchApp : public wxApp {
public:
    bool OnInit() override;

private:
    // One step of the operator's script: `ready` says when the step's effect is complete.
    struct Step {
        std::string name;
        std::function<void()> act;
        std::function<bool()> ready;
        bool measured;  // its time and paint gaps are reported
    };

    void OnDrive(wxTimerEvent&);
    void OnRepaintTick(wxTimerEvent&);
    void OnListPaint(wxPaintEvent& event);
    void Click(wxWindow* control);
    void Finish(int status);

    CTapewellDlg* m_dialog = nullptr;
    std::vector<Step> m_steps;
    size_t m_step = 0;
    bool m_acted = false;
    Clock::time_point m_stepStart;
    Clock::time_point m_lastPaint;
    double m_longestGapMs = 0;
    wxTimer m_drive, m_repaint;
    int m_tasks = 0;
    double m_runSeconds = 0;
    uint32_t m_successAtRunStart = 0;
    Clock::time_point m_runStart;
    std::string m_out;
};

bool BenchApp::OnInit() {
    if (argc < 5) {
        std::fprintf(stderr, "usage: task_list_bench DISK_FOLDER OUT_FOLDER TASKS RUN_SECONDS\n");
        return false;
    }
    ::setenv("ZARU_DISKS", argv[1].ToStdString().c_str(), 1);
    m_out = argv[2].ToStdString();
    m_tasks = std::atoi(argv[3].ToStdString().c_str());
    m_runSeconds = std::atof(argv[4].ToStdString().c_str());
    SetMessageBoxHandler([](wxWindow*, const wxString&, const wxString&, long) { return static_cast<int>(wxOK); });

    m_dialog = new CTapewellDlg();
    m_dialog->Show();
    m_dialog->Raise();

    auto search = [this] { return m_dialog->m_dlgFileSearch; };
    auto tasks = [this] { return m_dialog->m_dlgFileBackup; };
    auto engine = [tasks]() -> BackupEngine& { return tasks()->Engine(); };
    auto idle = [engine] {
        return !engine().IsHandingOver() && engine().GetRunningListSize() == 0 && engine().GetWaitingListSize() == 0;
    };
    m_steps = {
        {"discovery", [] {}, [this, search] { return m_dialog->m_pCurPage != nullptr && search()->m_btnSearch->IsEnabled(); }, false},
        {"search",
         [this, search, tasks] {
             // A paint of either page's list is the window painting.
             for (wxListCtrl* list : {static_cast<wxListCtrl*>(tasks()->m_listTask), search()->m_listResult}) {
                 for (wxWindow* child : list->GetChildren()) child->Bind(wxEVT_PAINT, &BenchApp::OnListPaint, this);
             }
             search()->m_strBackupPath = wxString::FromUTF8(m_out);
             search()->m_editPath->SetValue(search()->m_strBackupPath);
             Click(search()->m_btnSearch);
         },
         [search] { return search()->m_listResult->GetItemCount() > 0 && search()->m_btnSearch->IsEnabled(); }, true},
        {"tick_all_pages", [this, search] { Click(search()->m_chkAllPages); }, [search] { return search()->m_chkAllPages->GetValue(); }, false},
        {"choose_dav", [this, search] { Click(search()->m_radioDav); }, [search] { return search()->m_radioDav->GetValue(); }, false},
        {"add", [this, search] { Click(search()->m_btnBackup); },
         [this, tasks, engine] { return tasks()->GetRowCount() == m_tasks && !engine().IsHandingOver(); }, true},
        {"run",
         [this, engine] {
             m_successAtRunStart = engine().GetSuccessCount();
             m_runStart = Clock::now();
         },
         [this] { return Seconds(m_runStart, Clock::now()) >= m_runSeconds; }, false},
        {"stop_all",
         [this, engine, tasks] {
             const double seconds = Seconds(m_runStart, Clock::now());
             const uint32_t done = engine().GetSuccessCount() - m_successAtRunStart;
             std::printf("window_tasks_per_s %.1f\n", done / seconds);
             std::printf("window_tasks_done %u\n", engine().GetSuccessCount());
             Click(tasks()->m_btnStopAll);
         },
         idle, true},
        {"remove_completed", [this, tasks] { Click(tasks()->m_btnRemoveCompleted); },
         [tasks] { return tasks()->GetRowCount() == 0; }, true},
    };
    m_drive.Bind(wxEVT_TIMER, &BenchApp::OnDrive, this);
    m_repaint.Bind(wxEVT_TIMER, &BenchApp::OnRepaintTick, this);
    m_drive.Start(5);
    m_repaint.Start(10);
    m_stepStart = Clock::now();
    return true;
}

void BenchApp::Click(wxWindow* control) {
    wxUIActionSimulator mouse;
    const wxRect screen = control->GetScreenRect();
    mouse.MouseMove(screen.x + screen.width / 2, screen.y + screen.height / 2);
    mouse.MouseClick();
}

void BenchApp::OnListPaint(wxPaintEvent& event) {
    event.Skip();
    const auto now = Clock::now();
    if (m_acted && m_step < m_steps.size() && m_steps[m_step].measured) {
        m_longestGapMs = std::max(m_longestGapMs, std::chrono::duration<double, std::milli>(now - m_lastPaint).count());
    }
    m_lastPaint = now;
}

void BenchApp::OnRepaintTick(wxTimerEvent&) {
    // A corner of a few pixels is enough to be painted again: a whole list painted every 10 ms
    // would be the load, not its measure.
    if (m_dialog->m_dlgFileBackup == nullptr || m_dialog->m_dlgFileSearch == nullptr) return;
    wxListCtrl* shown = m_dialog->m_pCurPage == m_dialog->m_dlgFileBackup
                            ? static_cast<wxListCtrl*>(m_dialog->m_dlgFileBackup->m_listTask)
                            : m_dialog->m_dlgFileSearch->m_listResult;
    if (shown == nullptr) return;  // the pages' controls are made after the first ticks may come
    for (wxWindow* child : shown->GetChildren()) child->RefreshRect(wxRect(0, 0, 4, 4), false);
}

void BenchApp::OnDrive(wxTimerEvent&) {
    if (m_step >= m_steps.size()) return;
    Step& step = m_steps[m_step];
    if (Seconds(m_stepStart, Clock::now()) > 600) {
        std::fprintf(stderr, "step %s did not end within 600 s\n", step.name.c_str());
        Finish(1);
        return;
    }
    if (!m_acted) {
        m_acted = true;
        m_stepStart = Clock::now();
        m_lastPaint = m_stepStart;
        m_longestGapMs = 0;
        step.act();
        return;
    }
    if (!step.ready()) return;
    const auto now = Clock::now();
    if (step.measured) {
        // The interval from the last paint to the step's end counts too.
        m_longestGapMs = std::max(m_longestGapMs, std::chrono::duration<double, std::milli>(now - m_lastPaint).count());
        std::printf("%s_s %.3f\n%s_longest_paint_gap_ms %.1f\n", step.name.c_str(), Seconds(m_stepStart, now),
                    step.name.c_str(), m_longestGapMs);
        std::fflush(stdout);
    }
    ++m_step;
    m_acted = false;
    if (m_step == m_steps.size()) Finish(0);
}

void BenchApp::Finish(int status) {
    m_drive.Stop();
    m_repaint.Stop();
    std::printf("peak_rss_mb %.1f\n", PeakResidentKb() / 1024.0);
    std::fflush(stdout);
    SetMessageBoxHandler(nullptr);
    std::_Exit(status);  // the figures are out; the window's own ending is not measured
}

}  // namespace

int main(int argc, char** argv) {
    toolkit::KeepOffOpenGl();  // as the program does
    wxApp::SetInstance(new BenchApp());
    return wxEntry(argc, argv);
}
