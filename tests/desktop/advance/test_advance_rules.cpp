// The advanced features without a window: the page's tiles and what a click
// opens, the name of a stamped preview copy, and the advanced print-setting
// dialog's choice, lists, margins, paging and stamping answers, from tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "desktop/advance/advancefeaturespage.h"
#include "desktop/advance/advancepreviewkey.h"
#include "desktop/advance/advancesettingpresenter.h"
#include "tests/support/tempdir.h"

namespace {

// Stands in for the translator by handing back the source text, so the names the next test expects
// are the English sources themselves.
SOUI::SStringW Same(const wchar_t* text) {
    return SOUI::SStringW(text);
}

// ---- the page -------------------------------------------------------------------

TEST(AdvancedFeaturesPage, FiveEnabledTilesThenOneEnabledAndFiveMarkedComingSoon) {
    const auto groups = BuildAdvancedFeatureGroups(Same);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, L"Efficient printing");
    EXPECT_EQ(groups[1].name, L"Characteristic function");
    ASSERT_EQ(groups[0].ItemList.size(), 5u);
    ASSERT_EQ(groups[1].ItemList.size(), 6u);
    for (const auto& g : groups) {
        EXPECT_TRUE(g.bExpand);
        EXPECT_FALSE(g.bNew);
        EXPECT_FALSE(g.isMy);
    }
    for (const auto& item : groups[0].ItemList) {
        EXPECT_TRUE(item.bEnabled) << WideToUtf8(item.name.str());
        EXPECT_EQ(item.bComingSoon, 0);
    }
    EXPECT_TRUE(groups[1].ItemList[0].bEnabled);
    EXPECT_EQ(groups[1].ItemList[0].icon_skin, L"skin_tv_item_hd_print");
    // Starts at 1 because tile 0, the HD one, is the enabled exception in this group. The bound 6
    // rests on the size assertion above, which ends the test before a short list could be indexed
    // past its end.
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_FALSE(groups[1].ItemList[i].bEnabled);
        EXPECT_NE(groups[1].ItemList[i].bComingSoon, 0);
        EXPECT_EQ(groups[1].ItemList[i].icon_skin, L"skin_tv_item_offline_icon");
    }
}

TEST(AdvancedFeaturesPage, ClickOpensByTileNotByTranslatedTitle) {
    // A translation that gives every tile the same text still opens the
    // clicked tile's own list.
    const auto groups = BuildAdvancedFeatureGroups([](const wchar_t*) { return SOUI::SStringW(L"功能"); });
    using A = AdvancedTileAction;
    // Group and item count from 0. Group 0 has five tiles, so item 4 is its last and item 5 the
    // first past it; item -1 is a click on the group's own header row. The disabled tiles lie
    // inside the list and still give None, so being in range is not enough to open something.
    const struct {
        const char* label;
        int group, item;
        A action;
    } rows[] = {
        {"margin", 0, 0, A::MarginTemplates},  {"watermark", 0, 1, A::WaterMarks},
        {"page number", 0, 2, A::PageNumbers}, {"header", 0, 3, A::PageHeaders},
        {"footer", 0, 4, A::PageFooters},      {"HD", 1, 0, A::HighDefinition},
        {"disabled reduction", 1, 1, A::None}, {"disabled reverse", 1, 5, A::None},
        {"group header", 0, -1, A::None},      {"past the group", 0, 5, A::None},
        {"past the groups", 2, 0, A::None},    {"negative group", -1, 0, A::None},
    };
    for (const auto& r : rows) EXPECT_EQ(AdvancedTileActionOf(r.group, r.item, groups), r.action) << r.label;
}

TEST(AdvancedFeaturesPage, DefaultWaterMarkIsTranslatedTiledText) {
    // Answers the exact source text with one translation and anything else with the other. A
    // watermark text taken from a different source string would come out as 宋体 and fail, and the
    // font check shows that the font name passes through the translator too.
    const _HostWaterMarkInfo mark = DefaultPreviewWaterMark([](const wchar_t* text) {
        return SOUI::SStringW(std::wstring(text) == L"Confidential documents" ? L"保密文件" : L"宋体");
    });
    EXPECT_EQ(mark.watermarkType, L"text");
    EXPECT_EQ(mark.text, L"保密文件");
    EXPECT_EQ(mark.textFont, L"宋体");
    EXPECT_EQ(mark.textFontSize, 24);
    EXPECT_EQ(mark.textFontColor, L"000000");
    EXPECT_EQ(mark.transparency, 50);
    EXPECT_EQ(mark.tiling, L"1");
    EXPECT_EQ(mark.id, 0);
}

// ---- the stamped copy's name ----------------------------------------------------------

_HostWaterMarkInfo Mark(int64_t id, const wchar_t* text, const wchar_t* type = L"text") {
    // The name is derived from the id, so Mark(21, ...) is called 水印21, which the combo test
    // compares against. An image mark has to pass its type, since the default is text.
    _HostWaterMarkInfo m;
    m.id = id;
    m.watermarkName = std::wstring(L"水印") + std::to_wstring(id);
    m.watermarkType = type;
    m.text = text;
    return m;
}

// Fills all three name fields alike so that one record can serve as page number, header or footer,
// which gives the key test identical contents in different bands. Callers that care about the page
// range pass scopeStart and set scopeEnd on the result.
_HostPageNumInfo PageTpl(int64_t id, const wchar_t* name, int scopeStart = -1) {
    _HostPageNumInfo p;
    p.id = id;
    p.pageNumName = p.pageHeaderName = p.pageFooterName = name;
    p.scopeStart = scopeStart;
    p.textCenter = name;
    return p;
}

TEST(AdvancePreviewKey, TellsKindsContentsAndDocumentsApart) {
    // The identity is path, size and time; the document rows below change one of the three at a
    // time, so a failure points at a single member.
    const AdvanceDocumentIdentity doc{L"/tmp/report.pdf", 1000, 5};
    AdvancePrintSelection water5;
    water5.waterMark = Mark(5, L"内部");
    AdvancePrintSelection number5;
    number5.pageNum = PageTpl(5, L"页码");
    AdvancePrintSelection header5;
    header5.pageHeader = PageTpl(5, L"页码");
    // Keeps id 5 and changes only the text. The key must cover the template's contents, since one
    // built from the id alone would go on showing the old copy after an edit.
    AdvancePrintSelection edited = water5;
    edited.waterMark.text = L"机密";
    AdvancePrintSelection withMargin = water5;
    withMargin.margin.id = 9;
    withMargin.margin.marginLeft = 3;

    const std::wstring base = AdvancePreviewKey(water5, doc, 10);
    // Two empty keys would compare equal and let the rows that expect a match pass for nothing, so
    // the test stops here if no key was made.
    ASSERT_FALSE(base.empty());
    const struct {
        const char* label;
        std::wstring key;
        bool same;
    } rows[] = {
        {"the same choice again", AdvancePreviewKey(water5, doc, 10), true},
        {"a margin template is not stamped", AdvancePreviewKey(withMargin, doc, 10), true},
        {"page number 5 is not watermark 5", AdvancePreviewKey(number5, doc, 10), false},
        {"header 5 is not page number 5", AdvancePreviewKey(header5, doc, 10), false},
        {"the template edited on the service", AdvancePreviewKey(edited, doc, 10), false},
        {"another document", AdvancePreviewKey(water5, {L"/tmp/other.pdf", 1000, 5}, 10), false},
        {"the document rewritten (size)", AdvancePreviewKey(water5, {L"/tmp/report.pdf", 1001, 5}, 10),
         false},
        {"the document rewritten (time)", AdvancePreviewKey(water5, {L"/tmp/report.pdf", 1000, 6}, 10),
         false},
    };
    for (const auto& r : rows) EXPECT_EQ(r.key == base, r.same) << r.label;
    // Page number, header and footer 5 with the same record: three copies.
    AdvancePrintSelection footer5;
    footer5.pageFooter = PageTpl(5, L"页码");
    const AdvancePrintSelection* bands[] = {&number5, &header5, &footer5};
    // Compares the pairs 0-1, 0-2 and 1-2. The records are equal, so only the band they sit in can
    // tell the keys apart; without it a header copy would be opened where a footer was chosen.
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = i + 1; j < 3; ++j)
            EXPECT_NE(AdvancePreviewKey(*bands[i], doc, 10), AdvancePreviewKey(*bands[j], doc, 10)) << i << j;
}

TEST(AdvancePreviewKey, NothingStampedShowsTheDocumentItself) {
    const AdvanceDocumentIdentity doc{L"/tmp/report.pdf", 1000, 5};
    std::wstring path;
    AdvancePrintSelection none;
    // A result of false means no copy is needed, and the path is then the document's own, so a
    // caller can open what it gets either way.
    none.margin.id = 4;  // margins only
    EXPECT_FALSE(AdvancePreviewPath(none, doc, 3, &path));
    EXPECT_EQ(path, L"/tmp/report.pdf");
    // A page number starting on page 5 of a 3-page document takes no part.
    AdvancePrintSelection late;
    late.pageNum = PageTpl(7, L"页码", 5);
    EXPECT_FALSE(AdvancePreviewPath(late, doc, 3, &path));
    EXPECT_EQ(path, L"/tmp/report.pdf");
    // With an unknown page count it does.
    EXPECT_TRUE(AdvancePreviewPath(late, doc, 0, &path));
    EXPECT_NE(path, L"/tmp/report.pdf");
    // The extension .zarixpdf is nine characters long, hence the 9. The copy keeps the document's
    // stem followed by a hyphen.
    EXPECT_EQ(path.substr(path.size() - 9), L".zarixpdf");
    EXPECT_NE(path.find(L"report-"), std::wstring::npos);
    // What the stamping skips has no copy either, known page count or not:
    // a text watermark without text, a range that ends before it starts.
    AdvancePrintSelection blank;
    blank.waterMark = Mark(3, L"");
    AdvancePrintSelection backwards;
    // The range runs from page 3 to page 2 and covers nothing. Page 3 does exist in a three-page
    // document, so the page count alone cannot rule this template out.
    backwards.pageFooter = PageTpl(8, L"页脚", 3);
    backwards.pageFooter.scopeEnd = 2;
    for (int pages : {0, 3}) {
        EXPECT_FALSE(AdvancePreviewPath(blank, doc, pages, &path)) << pages;
        EXPECT_FALSE(AdvancePreviewPath(backwards, doc, pages, &path)) << pages;
    }
    // A late template beside a watermark leaves the watermark's copy.
    AdvancePrintSelection both = late;
    // The page number still starts on page 5, beyond the three pages passed below. It has to be
    // dropped before the key is built, or equal copies would be stamped under two names.
    both.waterMark = Mark(2, L"内部");
    AdvancePrintSelection waterOnly;
    waterOnly.waterMark = Mark(2, L"内部");
    EXPECT_EQ(AdvancePreviewKey(both, doc, 3), AdvancePreviewKey(waterOnly, doc, 3));
}

TEST(AdvancePreviewKey, IdentityFollowsTheFileOnDisk) {
    testsupport::TempDir dir;
    const std::string file = dir.File("a.pdf");
    // Nine bytes: the eight characters of %PDF-1.4 and the newline; the four appended below make
    // 13. Each stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the size is read.
    std::ofstream(file) << "%PDF-1.4\n";
    const AdvanceDocumentIdentity before = IdentifyDocument(Utf8ToWide(file));
    EXPECT_EQ(before.sizeBytes, 9);
    std::ofstream(file, std::ios::app) << "more";
    const AdvanceDocumentIdentity after = IdentifyDocument(Utf8ToWide(file));
    EXPECT_EQ(after.sizeBytes, 13);
    // Size -1 marks a file that is not there and keeps it apart from an empty one, whose size is
    // 0.
    EXPECT_EQ(IdentifyDocument(dir.W("missing.pdf")).sizeBytes, -1);
}

// ---- the dialog's choice ---------------------------------------------------------------

_HostMarginTemplateInfo MarginTpl(int64_t id, const wchar_t* name, float top, float left, float right,
                                  float bottom) {
    // The arguments run top, left, right, bottom, unlike the column order of the landscape table
    // further down: 1, 2, 3, 4 means top 1, left 2, right 3, bottom 4, in centimetres.
    _HostMarginTemplateInfo m;
    m.id = id;
    m.marginName = name;
    m.marginTop = top;
    m.marginLeft = left;
    m.marginRight = right;
    m.marginBottom = bottom;
    return m;
}

template <class T>
ArrayStruct<T> Arr(std::initializer_list<T> items) {
    ArrayStruct<T> a;
    for (const T& t : items) a.push_back(t);
    return a;
}

// The presenter with a store of its own and every request it makes.
struct Harness {
    // Filled before Open and read back afterwards to see what the presenter wrote, for instance
    // when a failed reload empties a list.
    CAdvanFeaturesModule store;
    std::vector<AdvanceRow> armed;
    std::vector<AdvanceList> posted;
    std::vector<std::pair<std::wstring, int>> toasts;
    int refreshes = 0;
    int paramChanges = 0;
    std::vector<std::pair<AdvanceRow, std::wstring>> editors;
    // The fake editor's answer: true as if the user had saved a template, false as if not. It is
    // read when the editor runs, not when the port is built.
    bool editorSaves = false;
    // Declared last so that it is destroyed first, while the store and the recorders its callbacks
    // write to still exist.
    std::unique_ptr<CAdvanceSettingPresenter> p;

    // Builds the presenter and runs Init, which settles the selection against the lists in the
    // store. Fill the store first, as an empty list turns a chosen kind back to none. The
    // callbacks capture this, so the harness must stay where it was made once Open has run.
    void Open(const AdvancePrintSelection& sel, DocPrintParam param = {}, PrintFileData file = {}) {
        CAdvanceSettingPresenter::Port port;
        // Only notes the row and starts no timer, so a test plays the timer's part by calling
        // OnNewTemplateTimer.
        port.armNewTemplate = [this](AdvanceRow r) { armed.push_back(r); };
        port.runEditor = [this](AdvanceRow r, const std::wstring& type) {
            editors.emplace_back(r, type);
            return editorSaves;
        };
        // Only notes the request; a test delivers the answer itself through OnMarginList,
        // OnWaterMarkList or OnPageNumList.
        port.postList = [this](AdvanceList l) { posted.push_back(l); };
        port.toast = [this](const std::wstring& t, int type) { toasts.emplace_back(t, type); };
        port.refreshPreview = [this] { ++refreshes; };
        port.printParamChanged = [this] { ++paramChanges; };
        p = std::make_unique<CAdvanceSettingPresenter>(store, sel, param, file, port);
        p->Init();
    }
    const AdvanceSettingView& V() const { return p->View(); }
    // The enum values double as indexes into the view's arrays, here and in the two helpers below,
    // so reordering an enum without its array would make the tests read the wrong entry.
    const AdvanceComboView& Combo(AdvanceList l) const { return V().combos[static_cast<int>(l)]; }
    int Choice(AdvanceRow r) const { return V().choice[static_cast<int>(r)]; }
    bool RowShown(AdvanceRow r) const { return V().rowShown[static_cast<int>(r)]; }
};

void FillStore(CAdvanFeaturesModule& store) {
    // The tens digit of an id gives its kind: 1 margins, 2 text marks, 3 image marks, 4 page
    // numbers, 5 headers, 6 footers. A template that ends up in the wrong kind is then plain from
    // the failure message.
    store.SetMarginTemplates(Arr({MarginTpl(11, L"窄边", 1, 2, 3, 4), MarginTpl(12, L"宽边", 3, 3, 3, 3)}));
    store.SetWaterMarks(Arr({Mark(21, L"内部"), Mark(22, L"机密")}));
    store.SetImageWaterMarks(Arr({Mark(31, L"", L"image")}));
    // The last argument picks the band, 0 for page numbers, 1 for headers and 2 for footers, the
    // same numbers OnPageNumList takes.
    store.SetPageNums(Arr({PageTpl(41, L"页码A"), PageTpl(42, L"页码B")}), 0);
    store.SetPageNums(Arr({PageTpl(51, L"页眉A")}), 1);
    store.SetPageNums(Arr({PageTpl(61, L"页脚A")}), 2);
}

TEST(AdvanceSettingChoice, NothingChosenShowsEveryNoneRadioAndStandardQuality) {
    // 2 is the value for high definition. The others tried here must all come back from
    // Selection() as 1, so that the job's quality agrees with the radio on show.
    for (int highPrint : {0, 1, 3}) {
        Harness h;
        FillStore(h.store);
        AdvancePrintSelection sel;
        sel.highPrint = highPrint;
        h.Open(sel);
        for (int r = 0; r < kAdvanceRowCount; ++r) {
            EXPECT_EQ(h.V().choice[r], kChoiceNone) << r;
            EXPECT_FALSE(h.V().rowShown[r]) << r;
        }
        EXPECT_FALSE(h.V().highDefinition);
        EXPECT_EQ(h.p->Selection().highPrint, 1) << highPrint;
        // Every list is offered, its first entry selected.
        EXPECT_EQ(h.Combo(AdvanceList::TextWaterMark).names,
                  (std::vector<std::wstring>{L"水印21", L"水印22"}));
        // An entry is selected although the radio stands at none, so checking the radio can take
        // it at once without a combo event.
        EXPECT_EQ(h.Combo(AdvanceList::PageNum).sel, 0);
        // Opening does not count as a change. Later tests rely on this when they count refreshes
        // from zero after Open.
        EXPECT_EQ(h.refreshes, 0);
    }
}

TEST(AdvanceSettingChoice, ChosenTemplatesPresentMissingOrDeletedOnTheService) {
    // What the caller chose, what the store lists, and what the dialog
    // shows and keeps: the screen never shows one template while the job
    // prints another.
    const struct {
        const char* label;
        int64_t pageNumId;  // the caller's page-number template
        bool emptyList;     // the store's page-number list is empty
        int choice;
        int sel;
        int64_t kept;
    } rows[] = {
        {"present: its entry", 42, false, kChoiceChosen, 1, 42},
        {"deleted on the service: the shown first entry", 99, false, kChoiceChosen, 0, 41},
        {"no list at all: none", 99, true, kChoiceNone, -1, 0},
    };
    for (const auto& r : rows) {
        Harness h;
        FillStore(h.store);
        // Cleared before Open because the caller's template is matched against the list while the
        // dialog opens. Id 99 then has neither an entry of its own nor a first entry to fall back
        // on, which gives sel -1 and id 0.
        if (r.emptyList) h.store.ClearPageNums(0);
        AdvancePrintSelection sel;
        sel.pageNum = PageTpl(r.pageNumId, L"旧的");
        h.Open(sel);
        EXPECT_EQ(h.Choice(AdvanceRow::PageNum), r.choice) << r.label;
        EXPECT_EQ(h.RowShown(AdvanceRow::PageNum), r.choice != kChoiceNone) << r.label;
        EXPECT_EQ(h.Combo(AdvanceList::PageNum).sel, r.sel) << r.label;
        EXPECT_EQ(h.p->Selection().pageNum.id, r.kept) << r.label;
    }
}

TEST(AdvanceSettingChoice, OpensWithEachKindChosen) {
    Harness h;
    FillStore(h.store);
    AdvancePrintSelection sel;
    sel.margin = MarginTpl(12, L"宽边", 3, 3, 3, 3);
    sel.waterMark = Mark(22, L"机密");
    sel.pageHeader = PageTpl(51, L"页眉A");
    sel.pageFooter = PageTpl(61, L"页脚A");
    sel.highPrint = 2;
    h.Open(sel);
    EXPECT_EQ(h.Choice(AdvanceRow::Margin), kChoiceChosen);
    // Ids 12 and 22 stand second in their lists, so index 1 proves a real match; index 0 could
    // also come from the fallback to the first entry.
    EXPECT_EQ(h.Combo(AdvanceList::Margin).sel, 1);
    EXPECT_EQ(h.Choice(AdvanceRow::WaterMark), kChoiceText);
    EXPECT_EQ(h.Combo(AdvanceList::TextWaterMark).sel, 1);
    EXPECT_TRUE(h.V().textComboShown);
    EXPECT_FALSE(h.V().imageComboShown);
    EXPECT_EQ(h.Choice(AdvanceRow::PageNum), kChoiceNone);
    EXPECT_TRUE(h.RowShown(AdvanceRow::PageHeader));
    EXPECT_TRUE(h.RowShown(AdvanceRow::PageFooter));
    EXPECT_TRUE(h.V().highDefinition);
    // The chosen margins are in the preview's parameters from the start.
    EXPECT_FLOAT_EQ(h.p->PrintParam().fMarginLeft, 3 / 2.54f);
    EXPECT_EQ(h.p->PrintParam().bCustomMargin, 1);
}

TEST(AdvanceSettingChoice, RadiosAndCombosChangeTheChoiceOnlyForTheChosenList) {
    Harness h;
    FillStore(h.store);
    h.Open(AdvancePrintSelection{});
    // No combo event is needed: the radio takes the entry the text combo already has selected, the
    // first, which is id 21.
    h.p->OnRadioChecked(L"radio_water_text");
    EXPECT_EQ(h.p->Selection().waterMark.id, 21);
    h.p->OnRadioChecked(L"radio_water_image");
    EXPECT_EQ(h.p->Selection().waterMark.id, 31);
    EXPECT_EQ(h.p->Selection().waterMark.watermarkType, L"image");
    EXPECT_FALSE(h.V().textComboShown);
    EXPECT_TRUE(h.V().imageComboShown);
    // The hidden text list's selection does not replace the image mark.
    h.p->OnComboChanged(AdvanceList::TextWaterMark, 1);
    EXPECT_EQ(h.p->Selection().waterMark.id, 31);
    h.p->OnRadioChecked(L"radio_pagenum_yes");
    h.p->OnComboChanged(AdvanceList::PageNum, 1);
    EXPECT_EQ(h.p->Selection().pageNum.id, 42);
    // An index outside the list changes nothing.
    h.p->OnComboChanged(AdvanceList::PageNum, 7);
    EXPECT_EQ(h.p->Selection().pageNum.id, 42);
    h.p->OnRadioChecked(L"radio_pagenum_no");
    EXPECT_EQ(h.p->Selection().pageNum.id, 0);
    EXPECT_EQ(h.p->Selection().pageNum.pageNumName, L"页码B");  // only the id goes
    EXPECT_FALSE(h.RowShown(AdvanceRow::PageNum));
    h.p->OnRadioChecked(L"radio_hd_print");
    EXPECT_EQ(h.p->Selection().highPrint, 2);
    // Three calls are missing from the count because they change nothing that is stamped: the
    // hidden text list, the index 7 and the HD radio.
    EXPECT_EQ(h.refreshes, 5);  // text, image, page number, its change, none
}

TEST(AdvanceSettingChoice, MarginsInInchesTurnedForLandscape) {
    const struct {
        const char* label;
        int direction;
        // For landscape the values turn by a quarter: left takes the template's bottom (4), right
        // its top (1), top its left (2) and bottom its right (3). The other two directions keep
        // each value on its own side.
        float left, right, top, bottom;  // cm of the template, as the preview gets them
    } rows[] = {
        {"portrait", 1, 2, 3, 1, 4},
        {"automatic", 0, 2, 3, 1, 4},
        {"landscape", 2, 4, 1, 2, 3},
    };
    for (const auto& r : rows) {
        DocPrintParam param;
        param.nOrientation = r.direction;
        // Starts at 2 so that the 1 expected below can only have been written by
        // ApplyMarginTemplate.
        param.nZoomMode = 2;
        ApplyMarginTemplate(MarginTpl(1, L"m", 1, 2, 3, 4), &param);
        EXPECT_FLOAT_EQ(param.fMarginLeft, r.left / 2.54f) << r.label;
        EXPECT_FLOAT_EQ(param.fMarginRight, r.right / 2.54f) << r.label;
        EXPECT_FLOAT_EQ(param.fMarginTop, r.top / 2.54f) << r.label;
        EXPECT_FLOAT_EQ(param.fMarginBottom, r.bottom / 2.54f) << r.label;
        EXPECT_EQ(param.bCustomMargin, 1);
        EXPECT_EQ(param.nZoomMode, 1);
    }
    Harness h;
    FillStore(h.store);
    AdvancePrintSelection sel;
    sel.margin = MarginTpl(11, L"窄边", 1, 2, 3, 4);
    h.Open(sel);
    h.p->OnRadioChecked(L"radio_marin_no");
    EXPECT_EQ(h.p->Selection().margin.id, 0);
    EXPECT_EQ(h.p->Selection().margin.marginName, L"窄边");
    // The template's 1 cm, about 0.39 inches, must not linger once margins are off: the parameters
    // go back to 0.02 and the custom flag is cleared.
    EXPECT_FLOAT_EQ(h.p->PrintParam().fMarginTop, 0.02f);
    EXPECT_EQ(h.p->PrintParam().bCustomMargin, 0);
    EXPECT_EQ(h.refreshes, 0);  // margins are never stamped
    // One notice, from the radio. Applying the chosen margins while the dialog opens must not
    // raise another.
    EXPECT_EQ(h.paramChanges, 1);
}

TEST(AdvanceSettingChoice, AKindWithoutTemplatesOpensItsEditorOnce) {
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        Harness h;  // an empty store
        h.editorSaves = saved;
        h.Open(AdvancePrintSelection{});
        h.p->OnRadioChecked(L"radio_marin_yes");
        // Checking the radio of an empty kind only asks for the timer; the editor runs later from
        // the timer call, outside the radio's own event.
        ASSERT_EQ(h.armed, std::vector<AdvanceRow>{AdvanceRow::Margin});
        EXPECT_TRUE(h.editors.empty());  // not before the timer
        EXPECT_EQ(h.p->OnNewTemplateTimer(AdvanceRow::Margin), saved);
        ASSERT_EQ(h.editors.size(), 1u);
        // An editor left without saving puts the radio back to none. After a save it stays at
        // chosen although the list is still empty, and the reload posted next fills it.
        EXPECT_EQ(h.Choice(AdvanceRow::Margin), saved ? kChoiceChosen : kChoiceNone);
        EXPECT_EQ(h.posted,
                  saved ? std::vector<AdvanceList>{AdvanceList::Margin} : std::vector<AdvanceList>{});
        if (!saved) continue;
        // The reload: the row appears with the first template chosen, and
        // the new margin template is confirmed.
        h.p->OnMarginList(0, &static_cast<const ArrayStruct<_HostMarginTemplateInfo>&>(
                                 Arr({MarginTpl(11, L"窄边", 1, 2, 3, 4)})));
        EXPECT_TRUE(h.RowShown(AdvanceRow::Margin));
        EXPECT_EQ(h.p->Selection().margin.id, 11);
        ASSERT_EQ(h.toasts.size(), 1u);
        EXPECT_EQ(h.toasts[0].first, L"Success to add page spacing template");
        EXPECT_EQ(h.toasts[0].second, 0);
    }
    // The watermark editor gets the kind of the checked radio.
    Harness h;
    h.Open(AdvancePrintSelection{});
    // Without a text or image radio there is no type to hand to the editor, so the call fails and
    // opens nothing.
    EXPECT_FALSE(h.p->NewTemplate(AdvanceRow::WaterMark));  // neither radio checked
    EXPECT_TRUE(h.editors.empty());
    h.p->OnRadioChecked(L"radio_water_image");
    h.p->OnNewTemplateTimer(AdvanceRow::WaterMark);
    ASSERT_EQ(h.editors.size(), 1u);
    EXPECT_EQ(h.editors[0].second, L"image");
}

TEST(AdvanceSettingChoice, AFailedReloadTellsItsKindAndEmptiesTheList) {
    // Codes 1 and 3 both count as failures, and the wording follows the kind of list rather than
    // the code. The two watermark lists share one text.
    const struct {
        const char* label;
        int code;
        AdvanceList list;
        const wchar_t* toast;
    } rows[] = {
        {"margins", 1, AdvanceList::Margin, L"Failed to add page spacing template"},
        {"text watermarks refused (403)", 3, AdvanceList::TextWaterMark, L"Failed to add watermark template"},
        {"image watermarks", 1, AdvanceList::ImageWaterMark, L"Failed to add watermark template"},
        {"page numbers", 1, AdvanceList::PageNum, L"Failed to change page num template"},
        {"headers refused (403)", 3, AdvanceList::PageHeader, L"Failed to change page header template"},
        {"footers", 1, AdvanceList::PageFooter, L"Failed to change page footer template"},
    };
    for (const auto& r : rows) {
        Harness h;
        FillStore(h.store);
        h.Open(AdvancePrintSelection{});
        // The list pointer is null in each of these calls, so a handler has to look at the code
        // before it touches the list.
        switch (r.list) {
            case AdvanceList::Margin:
                h.p->OnMarginList(r.code, nullptr);
                EXPECT_TRUE(h.store.GetMarginTemplates().empty()) << r.label;
                break;
            case AdvanceList::TextWaterMark:
            case AdvanceList::ImageWaterMark:
                h.p->OnWaterMarkList(r.list == AdvanceList::ImageWaterMark, r.code, nullptr);
                break;
            default:
                h.p->OnPageNumList(PageKindOf(r.list), r.code, nullptr);
                EXPECT_TRUE(h.store.GetPageNums(PageKindOf(r.list)).empty()) << r.label;
                break;
        }
        ASSERT_EQ(h.toasts.size(), 1u) << r.label;
        EXPECT_EQ(h.toasts[0].first, r.toast) << r.label;
        EXPECT_EQ(h.toasts[0].second, 1) << r.label;
        // The store was full when the dialog opened, so an empty combo shows that the old entries
        // were dropped and not left on offer.
        EXPECT_FALSE(h.Combo(r.list).enabled) << r.label;
        EXPECT_TRUE(h.Combo(r.list).names.empty()) << r.label;
    }
    // A chosen kind whose list failed goes back to none.
    Harness h;
    FillStore(h.store);
    AdvancePrintSelection sel;
    sel.pageFooter = PageTpl(61, L"页脚A");
    h.Open(sel);
    // Band 2 is the footers and code 1 a failure. The id has to fall to 0 together with the radio,
    // or the job would print a footer the dialog no longer shows.
    h.p->OnPageNumList(2, 1, nullptr);
    EXPECT_EQ(h.Choice(AdvanceRow::PageFooter), kChoiceNone);
    EXPECT_EQ(h.p->Selection().pageFooter.id, 0);
}

// ---- paging and stamping ------------------------------------------------------------------

TEST(AdvancePreviewPaging, TypedPages) {
    // Valid pages run from 1 to the count, here 10, and 0 means no page. The label's own form 3/10
    // is accepted and gives 3, and a leading zero does no harm. A full-width digit is refused, and
    // the twenty-digit number must be turned down rather than wrap round into the range.
    const struct {
        const wchar_t* text;
        int page;
    } rows[] = {{L"0", 0},  {L"abc", 0}, {L"", 0},
                {L"11", 0}, {L"10", 10}, {L"3/10", 3},
                {L"１", 0}, {L"-2", 0},  {L"99999999999999999999", 0},
                {L"07", 7}};
    for (const auto& r : rows) EXPECT_EQ(TypedPreviewPage(r.text, 10), r.page) << WideToUtf8(r.text);
}

TEST(AdvancePreviewPaging, TheTypedLastPageStaysNamedUntilAnotherComesFirst) {
    Harness h;
    h.Open(AdvancePrintSelection{});
    h.p->OnPageCountChanged(10);
    // Rows count from 0 and pages from 1: row 0 is labelled page 1, and typing 10 answers row 9.
    h.p->OnCurrentPageChanged(0);
    EXPECT_EQ(h.p->PageLabel(L"%d of %d"), L"1 of 10");
    EXPECT_FALSE(h.p->CanGoPrevious());
    EXPECT_TRUE(h.p->CanGoNext());
    EXPECT_EQ(h.p->OnTypedPage(L"10"), 9);
    // The last page cannot reach the top of the list: the list stops with
    // page 8 first, and the label still names 10, also on later reports of
    // the same row.
    h.p->OnCurrentPageChanged(7);
    EXPECT_EQ(h.p->PageLabel(L"%d/%d"), L"10/10");
    EXPECT_FALSE(h.p->CanGoNext());
    h.p->OnCurrentPageChanged(7);
    EXPECT_EQ(h.p->PageLabel(L"%d/%d"), L"10/10");
    // Previous counts from the named page, row 9, and so gives row 8. Counting from the reported
    // row 7 would give 6 and jump over two pages.
    EXPECT_EQ(h.p->PreviousRow(), 8);
    // Scrolled away, the list's first row counts again.
    h.p->OnCurrentPageChanged(5);
    // Row 5 is not the row 7 the list had settled on, so the typed page is let go and the label
    // follows the list again: 5 + 1 = 6.
    EXPECT_EQ(h.p->PageLabel(L"%d/%d"), L"6/10");
    EXPECT_FALSE(h.p->LastPageShown());
    // The refusal is -1 here because 0 is a valid row; TypedPreviewPage can use 0 since its pages
    // start at 1.
    EXPECT_EQ(h.p->OnTypedPage(L"x"), -1);
}

TEST(AdvancePreviewStamping, PlansTheCopyOnceThenOpensIt) {
    testsupport::TempDir data;
    // XDG_DATA_HOME is the base directory for a user's own data. It is set before the presenter
    // exists, so paths worked out from it do not lead into the home directory of whoever runs the
    // test.
    setenv("XDG_DATA_HOME", data.File("data").c_str(), 1);
    testsupport::TempDir dir;
    const std::string doc = dir.File("report.pdf");
    std::ofstream(doc) << "%PDF-1.4\n";
    PrintFileData file;
    file.convertedPath = Utf8ToWide(doc).c_str();
    file.convertPages = 3;

    Harness h;
    FillStore(h.store);
    h.Open(AdvancePrintSelection{}, DocPrintParam{}, file);
    AdvancePreviewPlan plan = h.p->PlanPreview();
    EXPECT_EQ(plan.kind, AdvancePreviewPlan::OpenDocument);
    EXPECT_EQ(plan.path, Utf8ToWide(doc));
    EXPECT_FALSE(h.p->Busy());

    h.p->OnRadioChecked(L"radio_water_text");
    plan = h.p->PlanPreview();
    ASSERT_EQ(plan.kind, AdvancePreviewPlan::Stamp);
    // Planning a stamp is what makes the presenter busy, and the failing result below ends it. A
    // Stamp plan therefore needs a result to follow it, even when the stamping went wrong.
    EXPECT_TRUE(h.p->Busy());

    // The failure toast: the task's message, then the formatted code.
    h.p->OnStampResult(1, plan.path, L"", L"水印预览失败", 5, L"，错误码：%d");
    EXPECT_FALSE(h.p->Busy());
    EXPECT_EQ(h.toasts.back().first, L"水印预览失败，错误码：5");
    // A failed stamp leaves no entry, so its path is not taken for a finished copy.
    EXPECT_TRUE(h.p->GeneratedFiles().empty());

    // Success: the copy the task names is kept and opened from then on.
    std::filesystem::create_directories(std::filesystem::path(WideToUtf8(plan.path)).parent_path());
    // No stamping task runs in this test, so it writes the copy itself at the planned path. The
    // directories are made first, because an output stream does not create them.
    std::ofstream(WideToUtf8(plan.path)) << "%PDF-1.4 stamped\n";
    // A baseline is needed because checking the radio has already asked for a refresh; the
    // successful result must add exactly one.
    const int before = h.refreshes;
    h.p->OnStampResult(0, plan.path, plan.path, L"", 0, L"");
    EXPECT_EQ(h.p->GeneratedFiles(), std::vector<std::wstring>{plan.path});
    EXPECT_EQ(h.refreshes, before + 1);
    const AdvancePreviewPlan again = h.p->PlanPreview();
    EXPECT_EQ(again.kind, AdvancePreviewPlan::OpenCopy);
    EXPECT_EQ(again.path, plan.path);
    // Another combination, then the first again: no new stamping.
    h.p->OnComboChanged(AdvanceList::TextWaterMark, 1);
    const AdvancePreviewPlan other = h.p->PlanPreview();
    EXPECT_EQ(other.kind, AdvancePreviewPlan::Stamp);
    // Ends the second plan with a failure, so the first copy is still the one on record. Going
    // back to entry 0 must then find that copy again.
    h.p->OnStampResult(1, other.path, L"", L"x", 1, L"");
    h.p->OnComboChanged(AdvanceList::TextWaterMark, 0);
    EXPECT_EQ(h.p->PlanPreview().kind, AdvancePreviewPlan::OpenCopy);
}

// A radio or combo without a route would be on screen but its events would reach no handler. The
// last check covers the opposite mistake, one event and name routed twice.
TEST(AdvanceSettingRoutes, EveryRadioAndComboIsRoutedOnce) {
    for (const AdvanceRadio& r : AdvanceRadios())
        EXPECT_NE(AdvanceRoutes().Find(kEventStateChanged, r.name), nullptr) << WideToUtf8(r.name);
    for (int i = 0; i < kAdvanceListCount; ++i)
        EXPECT_NE(AdvanceRoutes().Find(19000, AdvanceComboName(static_cast<AdvanceList>(i))), nullptr);
    EXPECT_EQ(AdvanceRoutes().Duplicate(), nullptr);
}

}  // namespace
