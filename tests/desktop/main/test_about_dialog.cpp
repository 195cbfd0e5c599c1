// The about dialog offscreen in the real layout with the Chinese language
// pack: what it shows, its links, its end on the close button and on the
// main window's close event, and review images at 100 % and 150 %.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "desktop/main/aboutdlg.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;

// Drives the modal dialog from inside its own loop: the steps are queued before DoModal blocks,
// and opened collects the addresses the dialog passes to its callback, so no browser is involved.
class AboutDialogTest : public OffscreenWindowTest {
protected:
    // Runs the dialog modally; steps run one by one while it is up.
    intptr_t Run(CAboutDlg& dlg, std::vector<std::function<void()>> steps) {
        // The script has to live until DoModal returns, and one of the steps must bring about the
        // dialog's end, or the call would keep waiting.
        IdleScript script;
        for (auto& s : steps) script.Then(std::move(s));
        return dlg.DoModal(nullptr);
    }
    static void Click(CAboutDlg& dlg, const wchar_t* name) {
        dlg.UpdateWindow();
        SWindow* w = dlg.FindChildByName(name);
        ASSERT_NE(w, nullptr) << SStringW(name).c_str();
        // The control's rectangle is in client coordinates while SInput takes screen points, hence
        // the conversion; the pointer is moved there before it clicks.
        CPoint pt = w->GetWindowRect().CenterPoint();
        ClientToScreen(dlg.m_hWnd, &pt);
        SInput::MouseMove(pt);
        SInput::Click(pt);
    }
    std::vector<std::wstring> opened;
};

TEST_F(AboutDialogTest, ShowsTheVersionInChineseAndEveryTextTranslated) {
    CAboutDlg dlg([&](const std::wstring& url) { opened.push_back(url); });
    std::vector<std::wstring> shown;
    // The texts are copied while the dialog is up. The order of the names fixes the indexes used
    // below: shown[2] is the version line.
    const intptr_t code = Run(dlg, {[&] {
                                  for (const wchar_t* name : {L"product_name", L"slogan", L"version",
                                                              L"license", L"privacy", L"rights"})
                                      shown.push_back(Text(dlg, name));
                                  dlg.EndDialog(kEndOk);
                              }});
    EXPECT_EQ(code, kEndOk);
    // Guards the access to shown[2] and the erase that follows.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[2], L"当前版本：v" + CAppContext::GetInstance().GetAppVersion());
    // A Chinese-pack user sees no English (the version line, checked whole
    // above, and the site's address aside).
    shown.erase(shown.begin() + 2);
    for (const std::wstring& text : shown) {
        // The limit of 128 confines the check to ASCII letters, because iswalpha may count Chinese
        // characters as letters too; digits and punctuation pass.
        for (wchar_t c : text) EXPECT_FALSE(c < 128 && std::iswalpha(c)) << WideToUtf8(text);
    }
}

// Privacy is clicked twice on purpose: each click must report its page again, so four addresses
// are expected from three links.
TEST_F(AboutDialogTest, LinksOpenTheirPagesAndKeepItOpenTheCloseButtonEndsItWith2) {
    CAboutDlg dlg([&](const std::wstring& url) { opened.push_back(url); });
    bool openAfterLinks = false;
    const intptr_t code = Run(dlg, {[&] { Click(dlg, L"btn_official"); }, [&] { Click(dlg, L"license"); },
                                    [&] { Click(dlg, L"privacy"); }, [&] { Click(dlg, L"privacy"); },
                                    [&] {
                                        // Read after the four link clicks and before the close
                                        // button, which would end the window.
                                        openAfterLinks = dlg.IsWindow() && dlg.IsWindowVisible();
                                        Click(dlg, L"btn_close");
                                    }});
    EXPECT_EQ(code, kEndCancel);
    EXPECT_TRUE(openAfterLinks);
    ASSERT_EQ(opened.size(), 4u);
    const std::vector<std::string> pages = {
        AboutPageOf(AboutAction::OpenOfficial), AboutPageOf(AboutAction::OpenLicense),
        AboutPageOf(AboutAction::OpenPrivacy), AboutPageOf(AboutAction::OpenPrivacy)};
    // Compares position by position, so the order of the clicks counts as well as the pages.
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(opened[i], Utf8ToWide(pages[i])) << i;
}

TEST_F(AboutDialogTest, TheMainWindowsCloseEventEndsItWith2) {
    SNotifyCenter* center = SNotifyCenter::getSingletonPtr();
    ASSERT_NE(center, nullptr);
    // The event is registered with the center before it is fired and removed at the end, so that
    // later tests find the center without it.
    center->addEvent<EventMianDlgClose>();
    CAboutDlg dlg([&](const std::wstring& url) { opened.push_back(url); });
    const intptr_t code = Run(dlg, {[&] {
                                  EventMianDlgClose evt;
                                  // Fired synchronously, so the handlers are done with evt before
                                  // this step returns and its stack object goes.
                                  center->FireEventSync(&evt);
                              }});
    EXPECT_EQ(code, kEndCancel);
    center->removeEvent(EventMianDlgClose::EventID);
}

TEST_F(AboutDialogTest, ReviewImagesAt100And150) {
    for (int scale : {100, 150}) {
        // The monitor's scale is set before the dialog is made, so that the window takes its size
        // from it.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        CAboutDlg dlg([&](const std::wstring& url) { opened.push_back(url); });
        int width = 0;
        const std::string png = PngPath("about_" + std::to_string(scale) + ".png", "about-png");
        // Size and picture are taken before EndDialog, while the window still exists.
        Run(dlg, {[&] {
                dlg.UpdateWindow();
                CRect rc;
                dlg.GetWindowRect(&rc);
                width = rc.Width();
                EXPECT_TRUE(dlg.RenderToPng(png));
                dlg.EndDialog(kEndCancel);
            }});
        // 568 dp wide at the monitor's scale.
        EXPECT_EQ(width, 568 * scale / 100) << scale;
    }
}

}  // namespace
