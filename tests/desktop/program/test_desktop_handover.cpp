// Hand-overs on a real X server: the signed-in program takes a document from
// each later start ("ZarixPrinter doc.pdf") and opens the batch dialog over
// its window, round after round, the dialog closed by the user in between.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/desktop/program/mainroadfixture.h"
#include "tests/desktop/program/xscreen.h"
#include "tests/support/gtkdragsource.h"
#include "tests/support/textpdf.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;

constexpr char kMainTitle[] = "岚柯智慧打印";

class HandOverTest : public mainroad::MainRoadFixture {
protected:
    // The window of the program on top of everything on screen; id 0 when
    // another one (or none) is.
    xscreen::Window TopOfProgram() const {
        std::vector<xscreen::Window> shown = xscreen::Viewable();
        std::erase_if(shown, [](const xscreen::Window& w) { return w.width <= 1 && w.height <= 1; });
        if (shown.empty() || shown.back().pid != desktopPid) return {};
        return shown.back();
    }
    // The program's main window (the largest of its windows with the
    // product's title: message boxes carry it too).
    xscreen::Window MainWindow() const {
        xscreen::Window main;
        for (const auto& w : xscreen::Viewable())
            if (w.pid == desktopPid && w.title == kMainTitle && w.width * w.height > main.width * main.height)
                main = w;
        return main;
    }
    std::string Describe() const {
        std::string out;
        for (const auto& w : xscreen::Viewable())
            out += std::to_string(w.id) + " pid " + std::to_string(w.pid) + " " + w.title + " " +
                   std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
                   std::to_string(w.height) + "\n";
        return out;
    }
    bool Shown(const std::string& title) const {
        const std::vector<xscreen::Window> shown = xscreen::Viewable();
        return std::any_of(shown.begin(), shown.end(),
                           [&](const xscreen::Window& w) { return w.pid == desktopPid && w.title == title; });
    }
};

TEST_F(HandOverTest, EachOfFiftyHandOversOpensTheBatchDialogOnTop) {
    Json::Value job;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
    const std::string pdf = (run / "plan.pdf").string();
    ASSERT_TRUE(testsupport::WriteTextPdf(pdf, 2));
    desktopPid = mainroad::Spawn(Desktop(), {"-verysilent"}, Environment(), Log());
    ASSERT_GT(desktopPid, 0);
    // Started as the service starts it: signed in, its window closed.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& c : Cloud().PushConnections())
                if (c["signedIn"].asBool() && c["useType"].asString() != "service") return true;
            return false;
        },
        testsupport::kReadyWait))
        << Logs();

    std::string batchTitle;
    for (int round = 1; round <= 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t second = mainroad::Spawn(Desktop(), {pdf}, Environment(), Log());
        ASSERT_GT(second, 0);
        ASSERT_EQ(mainroad::WaitChild(second, testsupport::kReadyWait), 0);
        // The batch dialog: the program's window on top, not its main one.
        xscreen::Window dialog, main;
        ASSERT_TRUE(WaitUntil(
            [&] {
                main = MainWindow();
                dialog = TopOfProgram();
                return dialog.id != 0 && dialog.id != main.id;
            },
            testsupport::kReadyWait))
            << "no dialog on top\n"
            << Describe() << Logs();
        if (batchTitle.empty()) batchTitle = dialog.title;
        ASSERT_EQ(dialog.title, batchTitle);
        // Closed as the user closes it: its close button, then OK in the
        // question whether to drop the files listed (asked once a file is
        // in the list).
        xscreen::Click(dialog.x + dialog.width - 27, dialog.y + 28);
        bool answered = false;
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (!Shown(batchTitle)) return true;
                const xscreen::Window top = TopOfProgram();
                if (!answered && top.id != 0 && top.id != dialog.id && top.id != main.id) {
                    xscreen::Move(top.x + top.width / 2, top.y + top.height / 2);
                    xscreen::Tap("Return");
                    answered = true;
                }
                return false;
            },
            testsupport::kReadyWait))
            << "the dialog \"" << batchTitle << "\" stayed" << Describe();
    }
}

// Runs this process's GTK loop for ms milliseconds (the drag source answers
// the program meanwhile).
void Serve(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(5000);
    }
}

// Presses at (x0, y0), moves to (x1, y1) in steps and releases there.
void Drag(int x0, int y0, int x1, int y1) {
    xscreen::Move(x0, y0);
    Serve(100);
    xscreen::Button(1, true);
    constexpr int kSteps = 25;
    for (int i = 1; i <= kSteps; ++i) {
        xscreen::Move(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps);
        Serve(30);
    }
    Serve(300);
    xscreen::Button(1, false);
    Serve(300);
}

class DropTest : public HandOverTest {
protected:
    // Starts the signed-in program with its window open, one job of the
    // account waiting in its queue when queued, and drags the document from
    // another application to (dx, dy) from the centre of the main window.
    // Answers whether a dialog of the program came up over its window.
    bool DropOnTheWindow(bool queued, int dx, int dy) {
        if (!gtk_init_check(nullptr, nullptr)) return false;
        Json::Value job;
        StartSignedInService(&job);
        if (HasFatalFailure()) return false;
        if (queued) {
            // On a printer of another computer: it waits in the queue.
            Json::Value spec;
            spec["user"] = "demo";
            spec["equipmentName"] = "Elsewhere";
            spec["equipmentSn"] = "sn-elsewhere";
            spec["computerNo"] = "another-computer";
            const Json::Value printer = Cloud().CreatePrinter(spec);
            Json::Value waiting;
            waiting["user"] = "demo";
            waiting["equipmentId"] = printer["id"];
            waiting["fileName"] = "waiting.pdf";
            EXPECT_TRUE(Cloud().AdminJson("POST", "/admin/jobs", waiting)["printNo"].isString());
        }
        const std::string pdf = (run / "plan.pdf").string();
        if (!testsupport::WriteTextPdf(pdf, 2)) return false;
        desktopPid = mainroad::Spawn(Desktop(), {}, Environment(), Log());
        xscreen::Window main;
        if (!WaitUntil(
                [&] {
                    main = MainWindow();
                    for (const auto& c : Cloud().PushConnections())
                        if (main.id && c["signedIn"].asBool() && c["useType"].asString() != "service")
                            return true;
                    return false;
                },
                testsupport::kReadyWait))
            return false;
        Serve(2000);
        testsupport::GtkDragSource source("file://" + pdf + "\r\n");
        Serve(500);
        if (!source.Shown()) return false;
        main = MainWindow();
        Drag(80, 80, main.x + main.width / 2 + dx, main.y + main.height / 2 + dy);
        xscreen::Window dialog;
        const bool opened = WaitUntil(
            [&] {
                Serve(50);
                dialog = TopOfProgram();
                return dialog.id != 0 && dialog.id != main.id && dialog.width > 100;
            },
            testsupport::kReadyWait);
        asked = source.asked;
        if (!opened) ADD_FAILURE() << "the list was asked for " << asked << " times\n" << Describe();
        return opened;
    }
    int asked = 0;
};

// A drop after a print: the document dropped on the drop button, converted
// and uploaded in the add-task dialog, printed from the print-settings
// dialog with its Print button; then the next drop, three rounds.  Each drop
// must open its dialog again, whatever the earlier ones left behind.
class DropAfterPrintTest : public DropTest {
protected:
    // Starts the signed-in program with its window open; false when it did
    // not show.
    bool StartWithTheWindowOpen() {
        if (!gtk_init_check(nullptr, nullptr)) return false;
        Json::Value job;
        StartSignedInService(&job);
        if (HasFatalFailure()) return false;
        desktopPid = mainroad::Spawn(Desktop(), {}, Environment(), Log());
        return WaitUntil(
            [&] {
                if (!MainWindow().id) return false;
                for (const auto& c : Cloud().PushConnections())
                    if (c["signedIn"].asBool() && c["useType"].asString() != "service") return true;
                return false;
            },
            testsupport::kReadyWait);
    }
    // The program's window on top that is neither the main window nor a
    // small one (a toast), at least minWidth wide; id 0 when none is.
    xscreen::Window DialogOnTop(int minWidth) const {
        const xscreen::Window main = MainWindow(), top = TopOfProgram();
        return top.id != 0 && top.id != main.id && top.width >= minWidth ? top : xscreen::Window{};
    }
};

TEST_F(DropAfterPrintTest, EachDropAfterAPrintedDropOpensItsDialogAgain) {
    ASSERT_TRUE(StartWithTheWindowOpen()) << Describe() << Logs();
    const std::string pdf = (run / "plan.pdf").string();
    ASSERT_TRUE(testsupport::WriteTextPdf(pdf, 2));
    Serve(2000);
    testsupport::GtkDragSource source("file://" + pdf + "\r\n");
    Serve(500);
    ASSERT_TRUE(source.Shown());
    const xscreen::Window main = MainWindow();
    // The drop button, from the main window's centre at 100 %.
    const int dropX = main.x + main.width / 2 + 100, dropY = main.y + main.height / 2 - 117;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int askedBefore = source.asked;
        Drag(80, 80, dropX, dropY);
        // The add-task dialog converts and uploads, then hands over to the
        // print-settings dialog (974 by 641 at 100 %).
        xscreen::Window dialog;
        ASSERT_TRUE(WaitUntil(
            [&] {
                Serve(50);
                return (dialog = DialogOnTop(900)).id != 0;
            },
            Ms(60000)))
            << "no print-settings dialog after the drop; the list was asked for "
            << source.asked - askedBefore << " times\n"
            << Describe() << Logs();
        // Its Print button (120 by 36, 140 from the right and 52 from the
        // bottom of the dialog inside its 5-pixel shadow), once the preview
        // and the printers are in.
        Serve(1500);
        xscreen::Click(dialog.x + dialog.width - 5 - 140 + 60, dialog.y + dialog.height - 5 - 52 + 18);
        ASSERT_TRUE(WaitUntil(
            [&] {
                Serve(50);
                return TopOfProgram().id == MainWindow().id &&
                       Cloud().Requests("api", "/printDocPrinting/batchPrint").size() ==
                           static_cast<size_t>(round);
            },
            testsupport::kReadyWait))
            << "the print-settings dialog did not end with the print\n"
            << Describe();
        Serve(1000);
    }
}

// The file chooser opened by the drop button, a document's path typed into
// its location bar and taken with Enter, three rounds: each Enter must hand
// the document over to its print-settings dialog, closed in between.
TEST_F(DropAfterPrintTest, EnterInTheChoosersLocationBarTakesTheTypedPathEachTime) {
    ASSERT_TRUE(StartWithTheWindowOpen()) << Describe() << Logs();
    // A folder of lower-case letters, digits and dashes, typed without Shift.
    const std::filesystem::path folder = "/tmp/zarix-chooser-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    struct Cleanup {
        std::filesystem::path folder;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } cleanup{folder};
    const std::string pdf = (folder / "plan.pdf").string();
    ASSERT_TRUE(testsupport::WriteTextPdf(pdf, 2));
    Serve(2000);
    const xscreen::Window main = MainWindow();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        xscreen::Click(main.x + main.width / 2 + 100, main.y + main.height / 2 - 117);
        xscreen::Window chooser;
        ASSERT_TRUE(WaitUntil(
            [&] {
                Serve(50);
                chooser = TopOfProgram();
                return chooser.id != 0 && chooser.title == "打开文件";
            },
            testsupport::kReadyWait))
            << Describe();
        Serve(1000);
        // The first slash opens the location bar, which takes the rest.
        xscreen::Tap("slash");
        Serve(1000);
        for (char c : pdf.substr(1)) {
            const std::string key = c == '/'   ? "slash"
                                    : c == '.' ? "period"
                                    : c == '-' ? "minus"
                                               : std::string(1, c);
            xscreen::Tap(key.c_str());
            Serve(20);
        }
        Serve(500);
        xscreen::Tap("Return");
        xscreen::Window dialog;
        ASSERT_TRUE(WaitUntil(
            [&] {
                Serve(50);
                return (dialog = DialogOnTop(900)).id != 0 && dialog.title == "打印选项";
            },
            Ms(60000)))
            << "no print-settings dialog after Enter in the location bar\n"
            << Describe() << Logs();
        Serve(1500);
        // Its close button, 27 pixels in from its top right corner.
        xscreen::Click(dialog.x + dialog.width - 27, dialog.y + 27);
        ASSERT_TRUE(WaitUntil(
            [&] {
                Serve(50);
                return TopOfProgram().id == MainWindow().id;
            },
            testsupport::kReadyWait))
            << Describe();
        Serve(1000);
    }
}

// Where on the main window (from its centre, at 100 %) a file is dropped.
TEST_F(DropTest, AFileDroppedOnTheDropButtonOpensItsDialog) {
    EXPECT_TRUE(DropOnTheWindow(false, 100, -117));
    EXPECT_EQ(asked, 1);
}

TEST_F(DropTest, AFileDroppedOnTheEmptyQueueBelowTheButtonOpensItsDialog) {
    EXPECT_TRUE(DropOnTheWindow(false, 80, 120));
    EXPECT_EQ(asked, 1);
}

TEST_F(DropTest, AFileDroppedOnARowOfTheQueueOpensItsDialog) {
    EXPECT_TRUE(DropOnTheWindow(true, 80, -119));
    EXPECT_EQ(asked, 1);
}

}  // namespace
