// The find-device and printer-parameters dialogs offscreen in their real
// layouts with the Chinese pack: the scan over a fake spooler (a bound
// printer left out, an offline one not checkable, names with "&", quotes
// and markup), the add road with a fake request on the worker thread, and
// the settings' checks; review images at 100 % and 150 % with 1 and 30
// printers.
#include <gtest/gtest.h>

#include <atomic>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "desktop/printer/printersettingdlg.h"
#include "desktop/printer/qrcodedlg.h"
#include "desktop/printer/scanprinterdlg.h"
#include "desktop/uicontrol/scheckboxex.h"
#include "desktop/window/dialogrules.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "platform/spooler/fakespooler.h"
#include "task/printertask.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;

// Digits, spaces, punctuation and Chinese characters pass; one ASCII letter fails the text, and an
// empty text passes. "确定添加 (0/1)" is accepted, "Add (0/1)" is not.
bool NoEnglish(const std::wstring& text) {
    // The bound of 128 keeps the check to ASCII, because iswalpha may also count Chinese
    // characters as letters, depending on the locale.
    for (wchar_t c : text)
        if (c < 128 && std::iswalpha(c)) return false;
    return true;
}

// What the fake add request saw, and the answers it gives by name.
struct AddFakes {
    // The add request runs on the dialog's worker thread, so addPrinter holds this lock while it
    // appends to sent and builds its reply.
    std::mutex mutex;
    std::vector<std::wstring> sent;  // equipmentName of each request, in order
    std::vector<int64_t> posters;
    // Stays -1 until the success dialog is run, so a test can tell "not shown" from "shown with a
    // count of 0".
    int successCount = -1;
    std::wstring successSerial;
    int successCode = kEndOk;
    bool posterOff = false;

    // The callbacks capture this object by pointer, so it has to outlive the dialog that holds
    // them. The tests declare the fakes before the dialog, which destroys them after it.
    ScanDialogOutside Outside(CPrinterModule* printers, CHostPrintersModule* hosts) {
        ScanDialogOutside o;
        o.printers = printers;
        o.hostPrinters = hosts;
        o.addPrinter = [this](_HostPrinterInfo& p, bool& ok, int& status) {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(p.equipmentName.c_str());
            ResObjStruct<_HostPrinterInfo> reply;
            status = 200;
            ok = true;
            // A name containing "Lobby" is refused by the reply's ret while status is 200 and ok
            // is true: the request itself went through and the cloud said no. This is not the same
            // case as a failed connection.
            if (p.equipmentName.Find(L"Lobby") >= 0) {
                reply.ret = 30002;
            } else {
                reply.ret = 0;
                reply.data = p;
                // The number added is the count of requests so far, refused ones included, because
                // sent has already grown. If the first request is refused and the second accepted,
                // the second gets 3000000002. The base lies above the largest signed 32-bit value,
                // 2147483647, so an id squeezed into an int would show.
                reply.data.id = 3000000000LL + static_cast<int64_t>(sent.size());
            }
            return reply;
        };
        o.printPoster = [this](int64_t id) { posters.push_back(id); };
        o.posterOff = [this] { return posterOff; };
        o.runSuccess = [this](HWND, int count, const std::wstring& serial, bool& share) {
            successCount = count;
            successSerial = serial;
            // Plays the user leaving the share choice on; the add test reads it back through
            // ResultShare().
            share = true;
            return successCode;
        };
        o.openHelp = [] {};
        return o;
    }
};

class PrinterDialogTest : public OffscreenWindowTest {
protected:
    // The module is built on the same spooler object the test keeps, so a printer put or changed
    // later is seen by the module's next scan.
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        spooler = std::make_shared<platform::FakeSpooler>();
        printers = std::make_unique<CPrinterModule>(spooler);
    }
    // The status is set by name, so the printer has to be in the spooler first. A status of 0
    // makes an ordinary online printer.
    void Put(const std::wstring& name, uint32_t status = 0) {
        spooler->PutPrinter(platform::FakeSpooler::MakePrinter(name, {9, 11}, true, true));
        spooler->SetPrinterStatus(name, status);
    }
    // A click a second after the last one: two presses within half a second
    // on one window make a double click, and the clock is a fake one.
    void Click(SHostWnd& dlg, SWindow* w) {
        // A failed ASSERT leaves only this helper. The step that called it goes on, with the
        // failure recorded.
        ASSERT_NE(w, nullptr);
        Advance(1000, 100);
        dlg.UpdateWindow();
        CPoint pt = w->GetWindowRect().CenterPoint();
        // The control's rectangle is in the dialog's client coordinates, while the simulated mouse
        // takes screen coordinates.
        ClientToScreen(dlg.m_hWnd, &pt);
        SInput::MouseMove(pt);
        SInput::Click(pt);
    }
    // Returns the rows as they stand in the layout, in list order, so an index here matches the
    // order in which the printers are offered. Without the list control the result is empty.
    static std::vector<SWindow*> Items(SHostWnd& dlg) {
        std::vector<SWindow*> items;
        SWindow* list = dlg.FindChildByName(L"printer_lists");
        for (int i = 0; list && i < list->GetChildrenCount(); ++i) items.push_back(list->GetChild(i));
        return items;
    }

    // Shared with the module in printers. A test that replaces the spooler has to build a new
    // module too, or the module would go on reading the old one.
    std::shared_ptr<platform::FakeSpooler> spooler;
    std::unique_ptr<CPrinterModule> printers;
    CHostPrintersModule hosts;
};

// Four queues are put and one of them is registered as bound, which leaves three rows: two online
// and one offline. The steps queued in the script run inside DoModal, so what they find is copied
// into locals and compared after the dialog has closed.
TEST_F(PrinterDialogTest, ScanOffersUnboundPrintersAndOfflineOnesCannotBeChecked) {
    Put(L"R&D Laser");
    Put(L"Lobby \"<b>Front</b>\"");
    Put(L"Cellar", platform::PRINTER_STATUS_OFFLINE);
    Put(L"Bound");
    _HostPrinterInfo bound;
    // The scan knows a bound printer by its serial, so the record needs the same id the module
    // derives from the queue. Only the name is given here, while Put also passes papers and flags:
    // the match relies on both giving one printerId.
    bound.equipmentSn =
        CPrinterModule::MakePrinterInfo(platform::FakeSpooler::MakePrinter(L"Bound")).printerId;
    hosts.AddPrinter(bound);

    AddFakes fakes;
    CScanPrinterDlg dlg(fakes.Outside(printers.get(), &hosts));
    std::vector<std::wstring> names;
    std::vector<bool> canCheck;
    std::wstring offlineText, buttonText;
    bool retryShown = false;
    IdleScript script;
    script.Then([&] {
        EXPECT_EQ(dlg.PanelState(), kScanScanning);
        // Opening only starts a timer. The clock is fake, so without this step the dialog would
        // stay in its scanning state.
        Advance(600);  // the first scan, half a second after opening
    });
    script.Then([&] {
        EXPECT_EQ(dlg.PanelState(), kScanFound);
        for (const ScanItem& item : dlg.Items()) names.push_back(item.name);
        for (SWindow* item : Items(dlg)) {
            auto* box = dynamic_cast<SPrinterCheckBox*>(item);
            // A row that is not an SPrinterCheckBox counts as not checkable, so a wrong row type
            // fails the comparison below instead of crashing.
            canCheck.push_back(box && box->IsCanCheck());
        }
        const std::vector<SWindow*> items = Items(dlg);
        ASSERT_EQ(items.size(), 3u);
        if (SWindow* retry = items[2]->FindChildByName(L"retry")) retryShown = retry->IsVisible();
        Click(dlg, items[2]);  // offline: stays unchecked
        Click(dlg, items[0]);
    });
    script.Then([&] {
        const std::vector<SWindow*> items = Items(dlg);
        // Read one step after the clicks. The expected "(1/3)" is one checked row out of three
        // offered: the offline printer counts in the total although it can't be checked.
        buttonText = dlg.FindChildByName(L"btn_add")->GetWindowText().c_str();
        EXPECT_FALSE(items[2]->IsChecked());
        EXPECT_TRUE(items[0]->IsChecked());
        dlg.EndDialog(kEndCancel);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"R&D Laser", L"Lobby \"<b>Front</b>\"", L"Cellar"}));
    EXPECT_EQ(canCheck, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(retryShown);
    EXPECT_EQ(buttonText, L"确定添加 (1/3)");
    EXPECT_TRUE(fakes.sent.empty());
}

// Nothing to add: a computer whose printers are all on the account is told
// so; one without a printer gets the hint on the printer's driver.  A later
// scan that finds one unbound shows it.
TEST_F(PrinterDialogTest, NothingToAddSaysWhetherEveryPrinterIsAddedOrNoneIsThere) {
    // Each row gives the queues of the computer, how many of them are bound, and the title and
    // hint expected when nothing can be added. An empty computer and a fully added one reach the
    // same panel state and differ only in these texts.
    const struct {
        const char* name;
        std::vector<std::wstring> queues;
        size_t bound;  // the first ones are on the account
        std::wstring title;
        bool hint;
    } rows[] = {
        {"no_printer", {}, 0, L"没有找到可以添加的打印机", true},
        {"one_added", {L"Front"}, 1, L"本机的打印机都已添加", false},
        {"all_added", {L"Front", L"R&D Laser", L"Cellar"}, 3, L"本机的打印机都已添加", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture is made once for the whole test, so each row needs its own spooler and
        // module and an emptied host list. Otherwise queues and bound printers of the row before
        // would still be there.
        spooler = std::make_shared<platform::FakeSpooler>();
        printers = std::make_unique<CPrinterModule>(spooler);
        hosts.SetPrinters({});
        for (size_t i = 0; i < row.queues.size(); ++i) {
            // The third queue is offline, which only "all_added" reaches. A bound printer that is
            // offline still counts as added and must not bring up the driver hint.
            Put(row.queues[i], i == 2 ? platform::PRINTER_STATUS_OFFLINE : 0);
            if (i >= row.bound) continue;
            _HostPrinterInfo bound;
            bound.equipmentSn =
                CPrinterModule::MakePrinterInfo(platform::FakeSpooler::MakePrinter(row.queues[i])).printerId;
            hosts.AddPrinter(bound);
        }
        AddFakes fakes;
        CScanPrinterDlg dlg(fakes.Outside(printers.get(), &hosts));
        std::wstring title;
        bool hintShown = false, panelShown = false;
        int state = -1;
        std::vector<std::wstring> offeredLater;
        IdleScript script;
        script.Then([&] { Advance(600); });  // the first scan, as the dialog opens
        script.Then([&] {
            state = dlg.PanelState();
            panelShown = dlg.FindChildByName(L"none_printer_panel")->IsVisible();
            title = dlg.FindChildByName(L"none_title")->GetWindowText().c_str();
            hintShown = dlg.FindChildByName(L"none_hint")->IsVisible();
            dlg.UpdateWindow();
            EXPECT_TRUE(
                dlg.RenderToPng(PngPath(std::string("scan_nothing_") + row.name + ".png", "printer-png")));
            // Put only after the panel's state and texts were read, so the first scan can't have
            // seen it. The bound queues stay in the spooler, so the later list must hold this one
            // alone.
            Put(L"New Queue");
            Click(dlg, dlg.FindChildByName(L"btn_rescan"));
        });
        // The 100 ms on top take the clock past the rescan delay; the result is read in the next
        // step.
        script.Then([&] { Advance(kRescanDelayMs + 100); });
        script.Then([&] {
            for (const ScanItem& item : dlg.Items()) offeredLater.push_back(item.name);
            dlg.EndDialog(kEndCancel);
        });
        EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
        EXPECT_EQ(state, kScanNothing);
        EXPECT_TRUE(panelShown);
        EXPECT_EQ(title, row.title) << WideToUtf8(title);
        EXPECT_EQ(hintShown, row.hint);
        EXPECT_EQ(offeredLater, std::vector<std::wstring>{L"New Queue"});
    }
}

// The refused printer comes first, so the test shows that a refusal neither stops the requests
// after it nor keeps the success dialog away. No step closes the dialog: it ends by itself once
// the adding is done.
TEST_F(PrinterDialogTest, AddSendsRealNamesOneByOneAndEndsWithTheSuccessDialog) {
    Put(L"Lobby \"<b>Front</b>\"");
    Put(L"R&D Laser");
    AddFakes fakes;
    CScanPrinterDlg dlg(fakes.Outside(printers.get(), &hosts));
    IdleScript script;
    // Scans directly instead of waiting for the opening timer.
    script.Then([&] { dlg.Scan(); });
    script.Then([&] {
        for (SWindow* item : Items(dlg)) Click(dlg, item);
    });
    script.Then([&] { Click(dlg, dlg.FindChildByName(L"btn_add")); });
    const intptr_t code = dlg.DoModal(nullptr);
    EXPECT_EQ(code, kEndOk);
    // The name with "&" reaches the request as it is, after the refused one.
    EXPECT_EQ(fakes.sent, (std::vector<std::wstring>{L"Lobby \"<b>Front</b>\"", L"R&D Laser"}));
    // Two requests were sent but one was accepted; the success dialog is told the number of added
    // printers, not of tried ones.
    EXPECT_EQ(fakes.successCount, 1);
    const std::wstring laserId =
        CPrinterModule::MakePrinterInfo(platform::FakeSpooler::MakePrinter(L"R&D Laser")).printerId.c_str();
    EXPECT_EQ(fakes.successSerial, laserId);
    EXPECT_EQ(dlg.ResultPrinter(), laserId);
    EXPECT_TRUE(dlg.ResultShare());
    // The id is 3000000000 plus 2, as the laser was the second request. The refused printer gets
    // no poster.
    EXPECT_EQ(fakes.posters, std::vector<int64_t>{3000000002LL});
    // The added printer counts as bound at once.
    EXPECT_EQ(hosts.FindPrinterBySn(SStringW(laserId.c_str())).id, 3000000002LL);
}

TEST_F(PrinterDialogTest, NothingCheckedSendsNothingAndAllRefusedLeavesTheDialogUsable) {
    Put(L"Lobby A");
    Put(L"Lobby B");
    AddFakes fakes;
    fakes.posterOff = true;
    CScanPrinterDlg dlg(fakes.Outside(printers.get(), &hosts));
    bool usableAgain = false;
    // Starts at a value the test can't produce, so the check for 0 also fails when the step that
    // sets it never ran.
    size_t sentWithNothingChecked = 99;
    IdleScript script;
    script.Then([&] { dlg.Scan(); });
    script.Then([&] {
        for (SWindow* item : Items(dlg)) Click(dlg, item);
    });
    script.Then([&] {
        // Unchecked again: nothing to add, only the toast.
        for (SWindow* item : Items(dlg)) Click(dlg, item);
    });
    script.Then([&] { Click(dlg, dlg.FindChildByName(L"btn_add")); });
    script.Then([&] {
        EXPECT_FALSE(dlg.Adding());
        sentWithNothingChecked = fakes.sent.size();
        // Sets the boxes directly, without going through the mouse, so that both rows are checked
        // whatever the clicks before left behind.
        for (SWindow* item : Items(dlg)) item->SetCheck(TRUE);
        Click(dlg, dlg.FindChildByName(L"btn_add"));
    });
    script.Then([&] {
        // The requests finish on the worker thread and their outcome comes back through the
        // message loop, so the loop has to be pumped until the dialog is no longer adding.
        EXPECT_TRUE(PumpUntil([&] { return !dlg.Adding(); }));
        // The whole dialog and the button are both looked at; IsDisabled(TRUE) also counts a
        // disabled parent, which would block the button just as well.
        usableAgain = !dlg.GetRoot()->IsDisabled() && !dlg.FindChildByName(L"btn_add")->IsDisabled(TRUE);
        dlg.EndDialog(kEndCancel);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_EQ(sentWithNothingChecked, 0u);
    EXPECT_EQ(fakes.sent.size(), 2u);
    EXPECT_EQ(fakes.successCount, -1);
    EXPECT_TRUE(fakes.posters.empty());
    EXPECT_TRUE(usableAgain);
}

// Makes an account record hosted on this computer: computerNo is this device's own id. Colour and
// black-and-white exclude each other here, and one-sided printing is always supported, so a test
// changes the fields it needs otherwise.
_HostPrinterInfo Hosted(int64_t id, const wchar_t* name, std::vector<int32_t> papers, bool colour,
                        bool duplex, const wchar_t* def) {
    _HostPrinterInfo p;
    p.id = id;
    p.equipmentName = name;
    p.equipmentSn = SStringW(L"sn") + name;
    p.computerNo = CAppContext::GetInstance().GetDeviceUuid(false);
    p.paperSizeIds = std::move(papers);
    p.supportColor = colour ? 1 : 0;
    p.supportBlackWhite = colour ? 0 : 1;
    p.supportDouble = duplex ? 1 : 0;
    p.supportSingle = 1;
    p.defaultFlag = def;
    p.equipmentStatus = L"online";
    return p;
}

// The dialog is opened for the second printer, "Back", to show that it starts from the chosen one
// and not from the first or the default one.
TEST_F(PrinterDialogTest, SettingsShowTheChosenPrinterRefuseEmptyGroupsAndHandOverTheRecord) {
    hosts.AddPrinter(Hosted(5000000001LL, L"Front", {9}, false, false, L"yes"));
    hosts.AddPrinter(Hosted(5000000002LL, L"Back", {8, 9}, true, true, L"no"));
    std::vector<_HostPrinterInfo> changed;
    CPrinterSettingDlg dlg(
        hosts.GetPrinters()[1], [&](const _HostPrinterInfo& p) { changed.push_back(p); }, &hosts);
    std::vector<bool> shown;
    bool defaultEnabled = false;
    IdleScript script;
    script.Then([&] {
        for (const wchar_t* name : SettingBoxNames()) shown.push_back(dlg.FindChildByName(name)->IsChecked());
        defaultEnabled = !dlg.FindChildByName(L"default_check")->IsDisabled();
        // Both boxes start checked because "Back" has papers 8 and 9, so these clicks empty the
        // paper group. OK must then keep the dialog open and hand over nothing, which the next
        // step checks.
        for (const wchar_t* name : {L"paper_A3", L"paper_A4"}) Click(dlg, dlg.FindChildByName(name));
        Click(dlg, dlg.FindChildByName(L"btn_ok"));  // no paper: refused
    });
    script.Then([&] {
        EXPECT_TRUE(changed.empty());
        Advance(4000);  // the refusal's toast has gone
        Click(dlg, dlg.FindChildByName(L"paper_A5"));
        Click(dlg, dlg.FindChildByName(L"btn_ok"));
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, true, true, false, true, false}));
    EXPECT_TRUE(defaultEnabled);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].id, 5000000002LL);
    // The A5 box stands for paper 11. The two papers unchecked before the refusal are gone, so the
    // record holds the boxes' final state and not a mix with the old list.
    EXPECT_EQ(changed[0].paperSizeIds, std::vector<int32_t>{11});
    EXPECT_EQ(changed[0].defaultFlag, L"no");
}

// A printer of the account hosted on another computer, chosen while this
// computer hosts printers too: the dialog shows that printer alone with
// the account's capabilities, and OK hands over that printer, never one of
// this computer's.
TEST_F(PrinterDialogTest, SettingsOfAnotherComputersPrinterEditThatPrinter) {
    // A printer of this computer is present and is the default one, so a dialog falling back to
    // this computer's list would show "Front" and fail the checks.
    hosts.AddPrinter(Hosted(5000000001LL, L"Front", {9}, false, false, L"yes"));
    _HostPrinterInfo elsewhere = Hosted(5000000009LL, L"Hall", {8}, true, true, L"no");
    elsewhere.computerNo = L"another-computer";
    hosts.AddPrinter(elsewhere);
    _HostPrinterInfo chosen = elsewhere;
    chosen.paperSizeIds.clear();  // the main window's row may be older than the account's record
    std::vector<_HostPrinterInfo> changed;
    CPrinterSettingDlg dlg(
        chosen, [&](const _HostPrinterInfo& p) { changed.push_back(p); }, &hosts);
    std::vector<bool> shown;
    IdleScript script;
    script.Then([&] {
        for (const wchar_t* name : SettingBoxNames()) shown.push_back(Checked(dlg, name));
        ClickControl(dlg, L"btn_ok");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    // Differs from the boxes of "Back" in the second value only: this printer has paper 8 (A3) but
    // not 9 (A4). The chosen row has no papers at all, so the A3 tick can only come from the
    // record in hosts.
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true, true, false, true, false}));
    ASSERT_EQ(dlg.Printers().size(), 1u);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].id, 5000000009LL);
    EXPECT_EQ(changed[0].paperSizeIds, std::vector<int32_t>{8});
    EXPECT_EQ(changed[0].defaultFlag, L"no");
}

// A printer the cloud stores without a sides option: its row says "单面"
// and its settings show one side supported, and OK keeps it so.
TEST_F(PrinterDialogTest, SettingsOfAPrinterStoredWithoutSidesShowOneSideAsItsRowDoes) {
    _HostPrinterInfo stored;
    stored.id = 5000000003LL;
    stored.equipmentName = L"Plain";
    stored.equipmentSn = L"snPlain";
    stored.computerNo = CAppContext::GetInstance().GetDeviceUuid(false);
    stored.equipmentStatus = L"online";
    stored.printEquipmentOptionsList.push_back(Printer_Option(L"paperSize", L"A4", L"A4"));
    stored.printEquipmentOptionsList.push_back(Printer_Option(L"colorMode", L"黑白", L"0"));
    // Has to run before the record is copied into hosts and the dialog, because it turns the
    // option list into the support fields. With no sides option in the list, one-sided support has
    // to come from the reading itself.
    stored.ParsePrinterOptions();  // as the list task reads it
    hosts.AddPrinter(stored);
    const std::wstring row = PrinterSummaryOf(stored).str();
    std::vector<_HostPrinterInfo> changed;
    CPrinterSettingDlg dlg(
        stored, [&](const _HostPrinterInfo& p) { changed.push_back(p); }, &hosts);
    // Both start as the opposite of what is expected, so a step that never ran can't pass.
    bool single = false, both = true;
    IdleScript script;
    script.Then([&] {
        single = Checked(dlg, L"duplex_signle");
        both = Checked(dlg, L"duplex_double");
        ClickControl(dlg, L"btn_ok");
    });
    // If OK is refused, the dialog stays open. This step then ends it with kEndCancel, so the test
    // fails on the code instead of waiting in DoModal.
    script.Then([&] { dlg.EndDialog(kEndCancel); });  // when OK was refused
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    EXPECT_EQ(row, L"A4 | 单面 | 黑白");
    EXPECT_TRUE(single) << "the row says 单面";
    EXPECT_FALSE(both);
    ASSERT_EQ(changed.size(), 1u) << "OK refused: no printing method";
    EXPECT_EQ(changed[0].supportSingle, 1);
    EXPECT_EQ(PrinterSummaryOf(changed[0]).str(), row);
}

// A task of the dialog's (made as the real task Base, the type given),
// answering at once with the code given.
template <class Base>
class Instant : public Base {
public:
    // SetType needs "this->" because the base class depends on the template parameter. The type is
    // set here because one task class serves several types.
    Instant(ITaskSink* sink, const _HostPrinterInfo& p, int code, int type) : Base(sink, p), m_code(code) {
        this->SetType(type);
    }
    // Reports to the sink without any network call, then returns true only for code 0, the code
    // for success.
    bool Run() override {
        ReportResult(*this, m_code);
        return m_code == 0;
    }

private:
    int m_code;
};

// Stands in for the server and the system around the QR code dialog and records each call. As with
// the add fakes, the callbacks point back here, so it must outlive the dialog.
struct QrFakes {
    std::vector<int> made;  // task types, in order
    std::vector<std::wstring> updated;
    std::vector<int64_t> posters;
    std::vector<int> forwarded;  // codes
    // By default the server refuses the switch; a test that wants it accepted sets 0.
    int setCode = 1;
    bool confirm = false;

    QrDialogOutside Outside() {
        QrDialogOutside o;
        // An image fetch fails: the loading layer stays.
        o.makeFetch = [this](ITaskSink* sink, const _HostPrinterInfo& p) {
            // Noted when the task is made, not when it finishes, so made also shows tasks that
            // fail.
            made.push_back(TASK_TYPE_PRINTER_QR_CODE);
            return std::make_unique<Instant<CPrinterQrCodeTask>>(sink, p, 1, TASK_TYPE_PRINTER_QR_CODE);
        };
        o.makeChange = [this](int type, ITaskSink* sink, const _HostPrinterInfo& p, bool) {
            made.push_back(type);
            return std::make_unique<Instant<CPrinterSetQrCodeTaskStatus>>(sink, p, setCode, type);
        };
        o.confirmNewCode = [this](HWND) { return confirm; };
        o.copyImage = [](const std::wstring&) { return true; };
        o.saveAs = [](const std::wstring&, const std::wstring&, HWND) { return 2; };
        o.printPoster = [this](int64_t id) { posters.push_back(id); };
        o.updatePrinter = [this](const _HostPrinterInfo& p) { updated.push_back(p.qrStatus.c_str()); };
        // Called with a task's result, which makes a non-empty forwarded the sign the tests pump
        // for.
        o.forward = [this](int, int code, const _HostPrinterInfo&) { forwarded.push_back(code); };
        return o;
    }
};

_HostPrinterInfo QrPrinter(const wchar_t* status) {
    // The id needs more than 32 bits: cut to 32 it would become 0x34567890, and the poster check
    // would fail.
    _HostPrinterInfo p = Hosted(0x1234567890LL, L"R&D", {9}, false, false, L"no");
    p.qrStatus = status;
    p.qrCode = L"code1";
    return p;
}

TEST_F(PrinterDialogTest, QrCodeOkFollowsTheBoxesAndSwitchingOnWaitsForTheServer) {
    QrFakes fakes;
    CPrinterQrcodeDlg dlg(QrPrinter(L"disabled"), fakes.Outside());
    std::vector<bool> okEnabled;
    QrLayer opened = QrLayer::Code, afterOk = QrLayer::Code;
    // OK is expected to be enabled only while the box differs from the printer's state. Starting
    // from "disabled": no click gives false, one gives true, a second gives false. The third click
    // and OK make the state "enabled", which the box already shows, so the last value is false
    // again.
    auto okNow = [&] { okEnabled.push_back(!dlg.FindChildByName(L"btn_ok")->IsDisabled()); };
    IdleScript script;
    script.Then([&] {
        opened = dlg.Layer();
        okNow();
        Click(dlg, dlg.FindChildByName(L"open_check"));
    });
    script.Then([&] {
        okNow();
        Click(dlg, dlg.FindChildByName(L"open_check"));
    });
    script.Then([&] {
        okNow();
        Click(dlg, dlg.FindChildByName(L"open_check"));
    });
    script.Then([&] { Click(dlg, dlg.FindChildByName(L"btn_ok")); });
    script.Then([&] {
        // The switch's result arrives through the message loop; reading the layer before it would
        // say nothing about the refusal.
        EXPECT_TRUE(PumpUntil([&] { return !fakes.forwarded.empty(); }));
        afterOk = dlg.Layer();
        okNow();
        // "Create new code" answered with Cancel starts nothing.
        Click(dlg, dlg.FindChildByName(L"btn_refresh_qrcode"));
        dlg.EndDialog(kEndCancel);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_EQ(opened, QrLayer::NotEnabled);
    EXPECT_EQ(okEnabled, (std::vector<bool>{false, true, false, false}));
    // The refused switch leaves the loading layer and the new state.
    EXPECT_EQ(fakes.made, std::vector<int>{TASK_TYPE_PRINTER_SET_QR_CODE_STATUS});
    EXPECT_EQ(fakes.updated, std::vector<std::wstring>{L"enabled"});
    EXPECT_EQ(fakes.forwarded, std::vector<int>{1});
    EXPECT_EQ(afterOk, QrLayer::Loading);
    EXPECT_EQ(dlg.Printer().qrStatus, L"enabled");
}

TEST_F(PrinterDialogTest, QrCodeSwitchedOffShowsNotEnabledAtOnceAndThePosterLinkCloses) {
    QrFakes fakes;
    fakes.setCode = 0;
    _HostPrinterInfo printer = QrPrinter(L"enabled");
    CPrinterQrcodeDlg dlg(printer, fakes.Outside());
    QrLayer afterOk = QrLayer::Code;
    IdleScript script;
    script.Then([&] {
        // The opening fetched the missing image, which failed.
        EXPECT_TRUE(PumpUntil([&] { return !fakes.forwarded.empty(); }));
        EXPECT_EQ(fakes.made, std::vector<int>{TASK_TYPE_PRINTER_QR_CODE});
        EXPECT_EQ(dlg.Layer(), QrLayer::Loading);
        // Cleared so that the next PumpUntil waits for the switch's own result. With the fetch's
        // code still in the list it would return at once.
        fakes.made.clear();
        fakes.forwarded.clear();
    });
    script.Then([&] { Click(dlg, dlg.FindChildByName(L"open_check")); });
    script.Then([&] { Click(dlg, dlg.FindChildByName(L"btn_ok")); });
    script.Then([&] {
        EXPECT_TRUE(PumpUntil([&] { return !fakes.forwarded.empty(); }));
        afterOk = dlg.Layer();
        // The poster link can't be clicked in a hidden panel, so the panel is shown by hand. No
        // step ends the dialog afterwards: the link itself has to close it with kEndCancel.
        dlg.FindChildByName(L"refresh_panel")->SetVisible(TRUE, TRUE);
        Click(dlg, dlg.FindChildByName(L"generate_poster"));
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_EQ(afterOk, QrLayer::NotEnabled);
    EXPECT_EQ(fakes.made, std::vector<int>{TASK_TYPE_PRINTER_SET_QR_CODE_STATUS});
    EXPECT_EQ(fakes.forwarded, std::vector<int>{0});
    EXPECT_EQ(fakes.posters, std::vector<int64_t>{0x1234567890LL});
}

// Draws the dialogs to PNG files for people to look at. What is checked is that each image is
// written and that the scan dialog's add button holds no English letters.
TEST_F(PrinterDialogTest, ReviewImagesAt100And150) {
    for (int count : {1, 30}) {
        // One spooler serves both scales of a count, and a new one starts the next count, so the
        // list holds exactly 1 or 30 printers. The second printer is offline, which only the long
        // list shows.
        spooler = std::make_shared<platform::FakeSpooler>();
        printers = std::make_unique<CPrinterModule>(spooler);
        for (int i = 0; i < count; ++i)
            Put(L"办公室打印机 " + std::to_wstring(i + 1), i == 1 ? platform::PRINTER_STATUS_OFFLINE : 0);
        for (int scale : {100, 150}) {
            // Set before the dialog is made, so that it is created at this scale. The second
            // rectangle is 40 pixels shorter than the screen.
            SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
            AddFakes fakes;
            CScanPrinterDlg dlg(fakes.Outside(printers.get(), &hosts));
            std::vector<std::wstring> texts;
            IdleScript script;
            script.Then([&] { dlg.Scan(); });
            script.Then([&] {
                dlg.UpdateWindow();
                texts.push_back(dlg.FindChildByName(L"btn_add")->GetWindowText().c_str());
                EXPECT_TRUE(dlg.RenderToPng(PngPath(
                    "scan_" + std::to_string(count) + "_" + std::to_string(scale) + ".png", "printer-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
            for (const std::wstring& t : texts) EXPECT_TRUE(NoEnglish(t)) << WideToUtf8(t);
        }
    }
    // Added after the scan images, so the host list is empty while those are drawn.
    hosts.AddPrinter(Hosted(1, L"Front", {9}, false, false, L"yes"));
    for (int scale : {100, 150}) {
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        // No change callback is given: the script closes the dialog without pressing OK.
        CPrinterSettingDlg dlg(hosts.GetPrinters()[0], nullptr, &hosts);
        IdleScript script;
        script.Then([&] {
            dlg.UpdateWindow();
            EXPECT_TRUE(dlg.RenderToPng(PngPath("setting_" + std::to_string(scale) + ".png", "printer-png")));
            dlg.EndDialog(kEndCancel);
        });
        dlg.DoModal(nullptr);
    }
    for (int scale : {100, 150}) {
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        QrFakes fakes;
        // A disabled code opens on the "not enabled" layer and fetches no image, so the picture
        // doesn't depend on a task's timing.
        CPrinterQrcodeDlg dlg(QrPrinter(L"disabled"), fakes.Outside());
        IdleScript script;
        script.Then([&] {
            dlg.UpdateWindow();
            EXPECT_TRUE(dlg.RenderToPng(PngPath("qrcode_" + std::to_string(scale) + ".png", "printer-png")));
            dlg.EndDialog(kEndCancel);
        });
        dlg.DoModal(nullptr);
    }
}

}  // namespace
