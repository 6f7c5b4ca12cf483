#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "EngineFixture.h"
#include "GuiHarness.h"
#include "ScreenPixels.h"
#include "TapewellDlg.h"

using namespace testdisk;

namespace {
TEST(LayoutProbe, Shot) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("disks"));
    ::setenv("ZARU_DISKS", dir.File("disks").c_str(), 1);
    CreateDisk(dir.File("disks/d.img"), 4);
    gui::ScriptedBoxes boxes;
    auto* dialog = new CTapewellDlg();
    dialog->Show();
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage != nullptr; }));
    CFileSearch* page = dialog->m_dlgFileSearch;
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_btnSearch->IsEnabled(); }, 10000));
    gui::PumpFor(300);
    gui::ScreenPixels screen;
    screen.SavePng("/tmp/gui/shot.png");
    for (wxWindow* w : std::initializer_list<wxWindow*>{page->m_dateStart, page->m_timeStart, page->m_comboDisk, page->m_btnRefresh, page->m_chkAllPages, page->m_staticStatus}) {
        printf("%s rect %d,%d %dx%d best %dx%d\n", w->GetName().c_str().AsChar(), w->GetRect().x, w->GetRect().y, w->GetRect().width, w->GetRect().height, w->GetBestSize().x, w->GetBestSize().y);
    }
    printf("DU 100x100 -> %d %d page %d\n", page->ConvertDialogToPixels(wxSize(100,100)).x, page->ConvertDialogToPixels(wxSize(100,100)).y, page->GetClientSize().x);
    delete dialog;
    gui::PumpFor(20);
}
}  // namespace
