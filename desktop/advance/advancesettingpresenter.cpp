/*
 * Holds the rules of the advanced print settings: which template each row uses, what the combos
 * and radios show, how margins reach the print parameters and which file the preview opens. Init
 * fills the combos and settles every row; later events change m_selection, m_param and m_view
 * together and ask for a new preview through m_port, whose callbacks may be empty and are tested
 * before use. PlanPreview and OnStampResult work in turn: the plan asks for a stamped copy, the
 * result is recorded, and the refresh that follows plans again and finds it. The page methods
 * translate between list rows, counted from 0, and the page numbers shown.
 */
#include "desktop/advance/advancesettingpresenter.h"

#include <utility>

#include "common/fileops.h"

namespace {

constexpr int kEventComboSelChange = 19000;
constexpr float kCmPerInch = 2.54f;
constexpr float kFitMarginInches = 0.02f;

int Index(AdvanceList list) {
    return static_cast<int>(list);
}
int Index(AdvanceRow row) {
    return static_cast<int>(row);
}

}  // namespace

const wchar_t* AdvanceComboName(AdvanceList list) {
    // The names must stand in the order of AdvanceList's values, because the value is the index;
    // there is no range check.
    static const wchar_t* const names[kAdvanceListCount] = {L"margin_combo",      L"text_water_combo",
                                                            L"image_water_combo", L"pagenum_combo",
                                                            L"pageheader_combo",  L"pagefooter_combo"};
    return names[Index(list)];
}

// The two watermark lists share one row, so this mapping cannot be reversed without the row's
// choice; ListOfChoice does that.
AdvanceRow AdvanceRowOf(AdvanceList list) {
    switch (list) {
        case AdvanceList::Margin:
            return AdvanceRow::Margin;
        case AdvanceList::TextWaterMark:
        case AdvanceList::ImageWaterMark:
            return AdvanceRow::WaterMark;
        case AdvanceList::PageNum:
            return AdvanceRow::PageNum;
        case AdvanceList::PageHeader:
            return AdvanceRow::PageHeader;
        case AdvanceList::PageFooter:
            return AdvanceRow::PageFooter;
    }
    return AdvanceRow::Margin;
}

// These numbers are what the store and the list task take as the page kind. Margins and watermarks
// have none and give -1, which OnPageNumList refuses.
int PageKindOf(AdvanceList list) {
    switch (list) {
        case AdvanceList::PageNum:
            return 0;
        case AdvanceList::PageHeader:
            return 1;
        case AdvanceList::PageFooter:
            return 2;
        default:
            return -1;
    }
}

const wchar_t* ListFailureText(AdvanceList list) {
    // A list is reloaded here after its editor saved a new template: the
    // failure is told as the adding or changing that the user did.
    switch (list) {
        case AdvanceList::Margin:
            return L"Failed to add page spacing template";
        case AdvanceList::TextWaterMark:
        case AdvanceList::ImageWaterMark:
            return L"Failed to add watermark template";
        case AdvanceList::PageNum:
            return L"Failed to change page num template";
        case AdvanceList::PageHeader:
            return L"Failed to change page header template";
        case AdvanceList::PageFooter:
            return L"Failed to change page footer template";
    }
    return L"";
}

const std::vector<AdvanceRadio>& AdvanceRadios() {
    // Row -1 marks the print-quality pair, which belongs to no template row; its choices 1 and 2
    // are stored as highPrint unchanged.
    static const std::vector<AdvanceRadio> radios = {
        {L"radio_marin_no", Index(AdvanceRow::Margin), kChoiceNone},
        {L"radio_marin_yes", Index(AdvanceRow::Margin), kChoiceChosen},
        {L"radio_water_no", Index(AdvanceRow::WaterMark), kChoiceNone},
        {L"radio_water_text", Index(AdvanceRow::WaterMark), kChoiceText},
        {L"radio_water_image", Index(AdvanceRow::WaterMark), kChoiceImage},
        {L"radio_pagenum_no", Index(AdvanceRow::PageNum), kChoiceNone},
        {L"radio_pagenum_yes", Index(AdvanceRow::PageNum), kChoiceChosen},
        {L"radio_pageheader_no", Index(AdvanceRow::PageHeader), kChoiceNone},
        {L"radio_pageheader_yes", Index(AdvanceRow::PageHeader), kChoiceChosen},
        {L"radio_pagefooter_no", Index(AdvanceRow::PageFooter), kChoiceNone},
        {L"radio_pagefooter_yes", Index(AdvanceRow::PageFooter), kChoiceChosen},
        {L"radio_sd_print", -1, 1},
        {L"radio_hd_print", -1, 2},
    };
    return radios;
}

// The pointer goes into the static table and stays valid for the whole run. An unknown name gives
// null, which OnRadioChecked ignores.
const AdvanceRadio* FindAdvanceRadio(const std::wstring& name) {
    for (const AdvanceRadio& r : AdvanceRadios())
        if (name == r.name) return &r;
    return nullptr;
}

const RouteTable<AdvanceAction>& AdvanceRoutes() {
    using A = AdvanceAction;
    // Radio and combo names here must match AdvanceRadios and AdvanceComboName: a radio listed
    // only there raises no action, and one listed only here is dropped in OnRadioChecked.
    static const RouteTable<AdvanceAction> routes = {
        {kEventCommand, L"btn_close", A::Cancel},
        {kEventCommand, L"btn_cancel", A::Cancel},
        {kEventCommand, L"btn_ok", A::Ok},
        {kEventCommand, L"btn_new_margin", A::NewMargin},
        {kEventCommand, L"btn_new_water", A::NewWaterMark},
        {kEventCommand, L"btn_new_pagenum", A::NewPageNum},
        {kEventCommand, L"btn_new_pageheader", A::NewPageHeader},
        {kEventCommand, L"btn_new_pagefooter", A::NewPageFooter},
        {kEventCommand, L"btn_zoomin", A::ZoomIn},
        {kEventCommand, L"btn_zoomout", A::ZoomOut},
        {kEventCommand, L"btn_previous", A::PreviousPage},
        {kEventCommand, L"btn_next", A::NextPage},
        {kEventKeyDown, L"paper_text", A::PageKey},
        {kEventStateChanged, L"radio_marin_no", A::RadioChanged},
        {kEventStateChanged, L"radio_marin_yes", A::RadioChanged},
        {kEventStateChanged, L"radio_water_no", A::RadioChanged},
        {kEventStateChanged, L"radio_water_text", A::RadioChanged},
        {kEventStateChanged, L"radio_water_image", A::RadioChanged},
        {kEventStateChanged, L"radio_pagenum_no", A::RadioChanged},
        {kEventStateChanged, L"radio_pagenum_yes", A::RadioChanged},
        {kEventStateChanged, L"radio_pageheader_no", A::RadioChanged},
        {kEventStateChanged, L"radio_pageheader_yes", A::RadioChanged},
        {kEventStateChanged, L"radio_pagefooter_no", A::RadioChanged},
        {kEventStateChanged, L"radio_pagefooter_yes", A::RadioChanged},
        {kEventStateChanged, L"radio_sd_print", A::RadioChanged},
        {kEventStateChanged, L"radio_hd_print", A::RadioChanged},
        {kEventComboSelChange, L"margin_combo", A::ComboChanged},
        {kEventComboSelChange, L"text_water_combo", A::ComboChanged},
        {kEventComboSelChange, L"image_water_combo", A::ComboChanged},
        {kEventComboSelChange, L"pagenum_combo", A::ComboChanged},
        {kEventComboSelChange, L"pageheader_combo", A::ComboChanged},
        {kEventComboSelChange, L"pagefooter_combo", A::ComboChanged},
    };
    return routes;
}

void ApplyMarginTemplate(const _HostMarginTemplateInfo& margin, DocPrintParam* param) {
    // The template's values are centimetres and the print parameters take inches: 2.54 becomes
    // 1.0.
    const float left = margin.marginLeft / kCmPerInch;
    const float right = margin.marginRight / kCmPerInch;
    const float top = margin.marginTop / kCmPerInch;
    const float bottom = margin.marginBottom / kCmPerInch;
    // Worked in inches: left 1, right 2, top 3, bottom 4 become left 4, right 3, top 1, bottom 2.
    if (param->nOrientation == 2) {
        // Landscape: the page is turned, and its margins with it.
        param->fMarginLeft = bottom;
        param->fMarginRight = top;
        param->fMarginTop = left;
        param->fMarginBottom = right;
    } else {
        param->fMarginLeft = left;
        param->fMarginRight = right;
        param->fMarginTop = top;
        param->fMarginBottom = bottom;
    }
    param->bCustomMargin = 1;
    param->nZoomMode = 1;
}

void ResetMargins(DocPrintParam* param) {
    param->fMarginLeft = param->fMarginRight = param->fMarginTop = param->fMarginBottom = kFitMarginInches;
    param->bCustomMargin = 0;
}

int TypedPreviewPage(const std::wstring& text, int pageCount) {
    // Without a slash find gives npos and the whole text is taken; "3/12" gives "3".
    const std::wstring part = text.substr(0, text.find(L'/'));
    if (part.empty()) return 0;
    int n = 0;
    for (wchar_t c : part) {
        // Signs and blanks are refused as well, so " 3" gives 0, the answer for "no page".
        if (c < L'0' || c > L'9') return 0;
        n = n * 10 + (c - L'0');
        if (n > pageCount) return 0;  // also bounds the value: no overflow
    }
    // Only zeros can still fail here. With 12 pages "007" gives 7, while "0" and "13" give 0; with
    // no pages every text gives 0.
    return n >= 1 ? n : 0;
}

// ---- the presenter -----------------------------------------------------------------

CAdvanceSettingPresenter::CAdvanceSettingPresenter(CAdvanFeaturesModule& store,
                                                   AdvancePrintSelection selection, DocPrintParam param,
                                                   PrintFileData file, Port port)
    : m_store(store),
      m_selection(std::move(selection)),
      m_param(std::move(param)),
      m_file(std::move(file)),
      m_port(std::move(port)) {}

// The ids come in the store's order, the same in which FillCombo lists the names. Init relies on
// this when it uses a position among the ids as a combo index.
std::vector<int64_t> CAdvanceSettingPresenter::IdsOf(AdvanceList list) {
    std::vector<int64_t> ids;
    auto collect = [&ids](const auto& records) {
        for (const auto& r : records) ids.push_back(r.id);
    };
    switch (list) {
        case AdvanceList::Margin:
            collect(m_store.GetMarginTemplates());
            break;
        case AdvanceList::TextWaterMark:
            collect(m_store.GetWaterMarks());
            break;
        case AdvanceList::ImageWaterMark:
            collect(m_store.GetImageWaterMarks());
            break;
        default:
            collect(m_store.GetPageNums(PageKindOf(list)));
            break;
    }
    return ids;
}

void CAdvanceSettingPresenter::FillCombo(AdvanceList list, int wanted) {
    AdvanceComboView& combo = m_view.combos[Index(list)];
    // Starting from a fresh entry drops the old names and selection; when the store has no
    // templates of the kind, the combo stays in that default state.
    combo = AdvanceComboView{};
    switch (list) {
        case AdvanceList::Margin:
            for (const auto& r : m_store.GetMarginTemplates()) combo.names.push_back(r.marginName);
            break;
        case AdvanceList::TextWaterMark:
            for (const auto& r : m_store.GetWaterMarks()) combo.names.push_back(r.watermarkName);
            break;
        case AdvanceList::ImageWaterMark:
            for (const auto& r : m_store.GetImageWaterMarks()) combo.names.push_back(r.watermarkName);
            break;
        case AdvanceList::PageNum:
            for (const auto& r : m_store.GetPageNums(0)) combo.names.push_back(r.pageNumName);
            break;
        case AdvanceList::PageHeader:
            for (const auto& r : m_store.GetPageNums(1)) combo.names.push_back(r.pageHeaderName);
            break;
        case AdvanceList::PageFooter:
            for (const auto& r : m_store.GetPageNums(2)) combo.names.push_back(r.pageFooterName);
            break;
    }
    if (combo.names.empty()) return;
    combo.enabled = true;
    // An index outside the list falls back to the first entry: with 3 names 2 is kept, while 3 and
    // -1 become 0.
    combo.sel = wanted >= 0 && wanted < static_cast<int>(combo.names.size()) ? wanted : 0;
}

int64_t CAdvanceSettingPresenter::ChosenId(AdvanceList list) const {
    switch (AdvanceRowOf(list)) {
        case AdvanceRow::Margin:
            return m_selection.margin.id;
        case AdvanceRow::WaterMark: {
            // Every type other than "text" counts as an image, as in Init. For an image watermark
            // with id 5 the image list gets 5 and the text list 0, so that it is preselected in
            // its own combo only.
            const bool image = m_selection.waterMark.watermarkType != L"text";
            return (list == AdvanceList::ImageWaterMark) == image ? m_selection.waterMark.id : 0;
        }
        case AdvanceRow::PageNum:
            return m_selection.pageNum.id;
        case AdvanceRow::PageHeader:
            return m_selection.pageHeader.id;
        case AdvanceRow::PageFooter:
            return m_selection.pageFooter.id;
    }
    return 0;
}

// The watermark row is decided by m_view.choice, so the choice must be set before this is called.
// A choice of none falls to the text list.
AdvanceList CAdvanceSettingPresenter::ListOfChoice(AdvanceRow row) const {
    switch (row) {
        case AdvanceRow::Margin:
            return AdvanceList::Margin;
        case AdvanceRow::WaterMark:
            return m_view.choice[Index(row)] == kChoiceImage ? AdvanceList::ImageWaterMark
                                                             : AdvanceList::TextWaterMark;
        case AdvanceRow::PageNum:
            return AdvanceList::PageNum;
        case AdvanceRow::PageHeader:
            return AdvanceList::PageHeader;
        case AdvanceRow::PageFooter:
            return AdvanceList::PageFooter;
    }
    return AdvanceList::Margin;
}

// Copies the record at the combo's selected index from the store into the selection. The index
// fits only while combo and store agree, so each store change must be followed by FillCombo. When
// no record is found, the selection stays as it was and the answer is false.
bool CAdvanceSettingPresenter::TakeSelected(AdvanceList list) {
    const int sel = m_view.combos[Index(list)].sel;
    bool found = false;
    switch (list) {
        case AdvanceList::Margin: {
            _HostMarginTemplateInfo t = m_store.GetMarginTemplate(sel, &found);
            if (found) {
                m_selection.margin = t;
                // Margins are not stamped into a copy; they take effect through the print
                // parameters, so both must change together.
                ApplyMarginTemplate(t, &m_param);
            }
            break;
        }
        case AdvanceList::TextWaterMark:
        case AdvanceList::ImageWaterMark: {
            _HostWaterMarkInfo t = list == AdvanceList::TextWaterMark
                                       ? m_store.GetWaterMark(sel, &found)
                                       : m_store.GetImageWaterMark(sel, &found);
            if (found) {
                // The list says which kind it is, whatever the record says.
                t.watermarkType = list == AdvanceList::TextWaterMark ? L"text" : L"image";
                m_selection.waterMark = t;
            }
            break;
        }
        default: {
            const int kind = PageKindOf(list);
            _HostPageNumInfo t = m_store.GetPageNum(sel, &found, kind);
            // The conditional picks the selection field that belongs to the kind, and the record
            // is assigned to it.
            if (found)
                (kind == 0   ? m_selection.pageNum
                 : kind == 1 ? m_selection.pageHeader
                             : m_selection.pageFooter) = t;
            break;
        }
    }
    return found;
}

// Takes a row out of use by setting the id to 0; the rest of the record stays but no longer
// counts. The combo keeps its selection, so choosing the row again takes the same entry. Callers
// ask for the preview themselves, as Init uses this too and must not trigger one.
void CAdvanceSettingPresenter::SetNone(AdvanceRow row) {
    m_view.choice[Index(row)] = kChoiceNone;
    m_view.rowShown[Index(row)] = false;
    switch (row) {
        case AdvanceRow::Margin:
            m_selection.margin.id = 0;
            ResetMargins(&m_param);
            break;
        case AdvanceRow::WaterMark:
            m_selection.waterMark.id = 0;
            m_view.textComboShown = m_view.imageComboShown = false;
            break;
        case AdvanceRow::PageNum:
            m_selection.pageNum.id = 0;
            break;
        case AdvanceRow::PageHeader:
            m_selection.pageHeader.id = 0;
            break;
        case AdvanceRow::PageFooter:
            m_selection.pageFooter.id = 0;
            break;
    }
}

void CAdvanceSettingPresenter::Refresh() {
    // Silent until Init is done, so that no preview is planned from a half-settled choice.
    if (m_initialised && m_port.refreshPreview) m_port.refreshPreview();
}

void CAdvanceSettingPresenter::Init() {
    for (int i = 0; i < kAdvanceListCount; ++i) {
        const auto list = static_cast<AdvanceList>(i);
        const std::vector<int64_t> ids = IdsOf(list);
        const int64_t chosen = ChosenId(list);
        int wanted = 0;
        // The first entry is the default. An id of 0 or less means nothing was chosen and is not
        // searched for.
        for (size_t k = 0; k < ids.size(); ++k)
            if (chosen > 0 && ids[k] == chosen) wanted = static_cast<int>(k);
        FillCombo(list, wanted);
    }
    for (int r = 0; r < kAdvanceRowCount; ++r) {
        const auto row = static_cast<AdvanceRow>(r);
        int64_t id = 0;
        int choice = kChoiceChosen;
        switch (row) {
            case AdvanceRow::Margin:
                id = m_selection.margin.id;
                break;
            case AdvanceRow::WaterMark:
                id = m_selection.waterMark.id;
                choice = m_selection.waterMark.watermarkType == L"text" ? kChoiceText : kChoiceImage;
                break;
            case AdvanceRow::PageNum:
                id = m_selection.pageNum.id;
                break;
            case AdvanceRow::PageHeader:
                id = m_selection.pageHeader.id;
                break;
            case AdvanceRow::PageFooter:
                id = m_selection.pageFooter.id;
                break;
        }
        // Nothing chosen: the row stays hidden, and its combo keeps the first entry ready for a
        // later choice.
        if (id <= 0) {
            m_view.choice[r] = kChoiceNone;
            continue;
        }
        // Set before ListOfChoice, which reads it to tell the text list from the image list.
        m_view.choice[r] = choice;
        const AdvanceList list = ListOfChoice(row);
        const std::vector<int64_t> ids = IdsOf(list);
        bool held = false;
        for (int64_t k : ids) held = held || k == id;
        if (!held) {
            // The screen shows what prints: the entry shown, or none.
            if (ids.empty() || !TakeSelected(list)) {
                SetNone(row);
                continue;
            }
        } else if (row == AdvanceRow::Margin) {
            // A margin still in the list keeps the record that came with the job. Only the print
            // parameters are missing, which TakeSelected sets in the other branch.
            ApplyMarginTemplate(m_selection.margin, &m_param);
        }
        m_view.rowShown[r] = true;
        if (row == AdvanceRow::WaterMark) {
            m_view.textComboShown = choice == kChoiceText;
            m_view.imageComboShown = choice == kChoiceImage;
        }
    }
    // Every value but 2 is normalised to 1, so that one of the two quality radios is always
    // checked.
    if (m_selection.highPrint != 2) m_selection.highPrint = 1;
    m_view.highDefinition = m_selection.highPrint == 2;
    // Set last: before it OnRadioChecked returns at once, OnComboChanged only notes the index and
    // Refresh does nothing.
    m_initialised = true;
}

void CAdvanceSettingPresenter::OnRadioChecked(const std::wstring& name) {
    const AdvanceRadio* radio = FindAdvanceRadio(name);
    if (!m_initialised || !radio) return;
    // Print quality is only stored: it is part of neither the stamps nor the preview's key, so no
    // refresh follows.
    if (radio->row < 0) {
        m_selection.highPrint = radio->choice;
        m_view.highDefinition = radio->choice == 2;
        return;
    }
    const auto row = static_cast<AdvanceRow>(radio->row);
    if (radio->choice == kChoiceNone) {
        SetNone(row);
        // Margins need only new print parameters, while the other rows change the stamps and so
        // need a new plan.
        if (row == AdvanceRow::Margin) {
            if (m_port.printParamChanged) m_port.printParamChanged();
        } else {
            Refresh();
        }
        return;
    }
    m_view.choice[radio->row] = radio->choice;
    const AdvanceList list = ListOfChoice(row);
    if (row == AdvanceRow::WaterMark) {
        m_view.textComboShown = list == AdvanceList::TextWaterMark;
        m_view.imageComboShown = list == AdvanceList::ImageWaterMark;
    }
    if (m_view.combos[Index(list)].names.empty()) {
        // No template of the kind: its editor opens once the click is over.
        m_view.rowShown[radio->row] = false;
        if (row == AdvanceRow::WaterMark) m_view.textComboShown = m_view.imageComboShown = false;
        // The choice stays set although the row is hidden: NewTemplate reads it to open the right
        // watermark editor, and OnNewTemplateTimer sets it back to none if nothing is saved.
        if (m_port.armNewTemplate) m_port.armNewTemplate(row);
        return;
    }
    m_view.rowShown[radio->row] = true;
    // When the store has no such record, the former selection stays and no preview is asked for.
    if (!TakeSelected(list)) return;
    if (row == AdvanceRow::Margin) {
        if (m_port.printParamChanged) m_port.printParamChanged();
    } else {
        Refresh();
    }
}

void CAdvanceSettingPresenter::OnComboChanged(AdvanceList list, int index) {
    AdvanceComboView& combo = m_view.combos[Index(list)];
    // -1 is allowed and means no selection; with 3 names an index of 3 is ignored.
    if (index < -1 || index >= static_cast<int>(combo.names.size())) return;
    // Noted even when the list is not the chosen one, so that a later click on its radio takes
    // this entry.
    combo.sel = index;
    if (!m_initialised) return;
    const AdvanceRow row = AdvanceRowOf(list);
    // Only the list the row's radio chose counts.
    if (m_view.choice[Index(row)] == kChoiceNone || ListOfChoice(row) != list) return;
    if (!TakeSelected(list)) return;
    if (row == AdvanceRow::Margin) {
        if (m_port.printParamChanged) m_port.printParamChanged();
    } else {
        Refresh();
    }
}

bool CAdvanceSettingPresenter::NewTemplate(AdvanceRow row) {
    std::wstring type;
    if (row == AdvanceRow::WaterMark) {
        const int choice = m_view.choice[Index(row)];
        // Without a text or image choice it is not known which watermark editor to open. The other
        // rows pass an empty type.
        if (choice == kChoiceNone) return false;
        type = choice == kChoiceText ? L"text" : L"image";
    }
    if (!m_port.runEditor || !m_port.runEditor(row, type)) return false;
    // The saved template is not taken here. The reloaded list arrives later in OnMarginList,
    // OnWaterMarkList or OnPageNumList, which selects the first entry.
    if (m_port.postList) m_port.postList(ListOfChoice(row));
    return true;
}

bool CAdvanceSettingPresenter::OnNewTemplateTimer(AdvanceRow row) {
    // After a save the row needs nothing more here: the answer with the new list shows it and
    // takes a template.
    if (NewTemplate(row)) return true;
    // Nothing saved: the row goes back to none.
    SetNone(row);
    if (row == AdvanceRow::Margin) {
        if (m_port.printParamChanged) m_port.printParamChanged();
    } else {
        Refresh();
    }
    return false;
}

void CAdvanceSettingPresenter::OnMarginList(int code, const ArrayStruct<_HostMarginTemplateInfo>* list) {
    // A failed load empties the store, so that a row in use falls back to none below. Code 0
    // without a list changes nothing at all.
    if (code != 0) {
        m_store.ClearMarginTemplates();
    } else if (list) {
        m_store.SetMarginTemplates(*list);
    } else {
        return;
    }
    const AdvanceList which = AdvanceList::Margin;
    // The margin editor's new template is confirmed once the list holds it.
    if (code == 0 && m_port.toast) m_port.toast(L"Success to add page spacing template", 0);
    // Must follow the store change, because TakeSelected below uses the combo's index on the
    // store.
    FillCombo(which, 0);
    if (code != 0 && m_port.toast) m_port.toast(ListFailureText(which), 1);
    const AdvanceRow row = AdvanceRow::Margin;
    // With the row switched off only the store and the combo are renewed; the selection and the
    // preview stay.
    if (m_view.choice[Index(row)] == kChoiceNone) return;
    if (m_view.combos[Index(which)].names.empty()) {
        SetNone(row);
        if (m_port.printParamChanged) m_port.printParamChanged();
        return;
    }
    // The row may still be hidden from the click that found no template, so it is shown now.
    m_view.rowShown[Index(row)] = true;
    if (TakeSelected(which) && m_port.printParamChanged) m_port.printParamChanged();
}

void CAdvanceSettingPresenter::OnWaterMarkList(bool image, int code,
                                               const ArrayStruct<_HostWaterMarkInfo>* list) {
    // The same steps as for the margin list, with the image flag choosing which of the two
    // watermark stores is replaced.
    if (code != 0) {
        image ? m_store.ClearImageWaterMarks() : m_store.ClearWaterMarks();
    } else if (list) {
        image ? m_store.SetImageWaterMarks(*list) : m_store.SetWaterMarks(*list);
    } else {
        return;
    }
    const AdvanceList which = image ? AdvanceList::ImageWaterMark : AdvanceList::TextWaterMark;
    FillCombo(which, 0);
    if (code != 0 && m_port.toast) m_port.toast(ListFailureText(which), 1);
    const AdvanceRow row = AdvanceRow::WaterMark;
    // An answer for the other kind, such as the text list while an image is chosen, must not
    // replace the chosen watermark; it has updated its store and combo by now.
    if (m_view.choice[Index(row)] == kChoiceNone || ListOfChoice(row) != which) return;
    if (m_view.combos[Index(which)].names.empty()) {
        SetNone(row);
        Refresh();
        return;
    }
    m_view.rowShown[Index(row)] = true;
    m_view.textComboShown = !image;
    m_view.imageComboShown = image;
    // Refreshed only when a record was taken, as the stamps are otherwise the same as before.
    if (TakeSelected(which)) Refresh();
}

void CAdvanceSettingPresenter::OnPageNumList(int kind, int code, const ArrayStruct<_HostPageNumInfo>* list) {
    // Refused before the store is touched: further down every kind other than 0 and 1 would be
    // treated as the footer.
    if (kind < 0 || kind > 2) return;
    if (code != 0) {
        m_store.ClearPageNums(kind);
    } else if (list) {
        m_store.SetPageNums(*list, kind);
    } else {
        return;
    }
    const AdvanceList which = kind == 0   ? AdvanceList::PageNum
                              : kind == 1 ? AdvanceList::PageHeader
                                          : AdvanceList::PageFooter;
    FillCombo(which, 0);
    if (code != 0 && m_port.toast) m_port.toast(ListFailureText(which), 1);
    // The row follows from the kind, so one method serves all three: kind 1 gives the header list
    // and the header row.
    const AdvanceRow row = AdvanceRowOf(which);
    if (m_view.choice[Index(row)] == kChoiceNone) return;
    if (m_view.combos[Index(which)].names.empty()) {
        SetNone(row);
        Refresh();
        return;
    }
    m_view.rowShown[Index(row)] = true;
    if (TakeSelected(which)) Refresh();
}

// ---- the preview ----------------------------------------------------------------------

AdvancePreviewPlan CAdvanceSettingPresenter::PlanPreview() {
    AdvancePreviewPlan plan;
    // Read anew for each plan, so a document changed on disk since the last one gets another key
    // and a new copy.
    const AdvanceDocumentIdentity document = IdentifyDocument(m_file.convertedPath.str());
    // On false plan.path already holds the document's own path.
    if (!AdvancePreviewPath(m_selection, document, m_file.convertPages, &plan.path)) {
        plan.kind = AdvancePreviewPlan::OpenDocument;
        return plan;
    }
    // The copy may come from an earlier session or from the task that has just ended; the refresh
    // after a successful stamping finishes here.
    if (IsPathExist(plan.path.c_str())) {
        plan.kind = AdvancePreviewPlan::OpenCopy;
        return plan;
    }
    if (m_stampsNothing.count(plan.path) != 0) {
        // Stamping it again would answer the same: the document as it is.
        plan.kind = AdvancePreviewPlan::OpenDocument;
        plan.path = document.path;
        return plan;
    }
    plan.kind = AdvancePreviewPlan::Stamp;
    // Only OnStampResult clears this, so a caller that gets a Stamp plan has to post the task, or
    // the view stays busy.
    m_view.busy = true;
    return plan;
}

void CAdvanceSettingPresenter::OnStampResult(int code, const std::wstring& plannedPath,
                                             const std::wstring& stampedPath, const std::wstring& message,
                                             int errorCode, const std::wstring& errorFormat) {
    // Both are cleared before the refresh at the end, which may plan another stamping and set them
    // again.
    m_view.busy = false;
    m_previewTask = 0;
    if (code != 0) {
        std::wstring text = message;
        const size_t at = errorFormat.find(L"%d");
        std::wstring suffix = errorFormat;
        // Only the first "%d" is replaced: ",error code:%d" with 5 gives ",error code:5". A format
        // without it is appended as it is.
        if (at != std::wstring::npos) suffix.replace(at, 2, std::to_wstring(errorCode));
        if (m_port.toast) m_port.toast(text + suffix, 1);
        // No refresh after a failure: the preview keeps its file. The path is not put into
        // m_stampsNothing, so the next refresh tries the stamping again.
        return;
    }
    // A copy that was made is listed for the dialog's caller. Otherwise the planned path is
    // remembered, or the refresh below would find no file and ask for the same stamping without
    // end.
    if (IsPlannedCopy(plannedPath, stampedPath))
        m_generated.push_back(stampedPath);
    else
        m_stampsNothing.insert(plannedPath);
    if (m_port.refreshPreview) m_port.refreshPreview();
}

void CAdvanceSettingPresenter::OnPageCountChanged(int count) {
    m_pageCount = count;
    // Keeps the current page inside the new count: page 9 with 5 pages left becomes 4, and with
    // none it becomes 0.
    if (m_currentPage >= count) m_currentPage = count > 0 ? count - 1 : 0;
}

void CAdvanceSettingPresenter::OnCurrentPageChanged(int firstVisibleRow) {
    m_firstVisible = firstVisibleRow > 0 ? firstVisibleRow : 0;
    m_currentPage = m_firstVisible;
    if (!m_lastPage) return;
    // The typed last page may never reach the top of the list: the row the
    // list stopped at after the jump still means the last page, until the
    // list is scrolled away from it.
    if (m_lastPageRow < 0) {
        // The first report after the jump fixes the row the list stopped at; -1 means that it is
        // not known yet.
        m_lastPageRow = m_firstVisible;
    } else if (m_firstVisible != m_lastPageRow) {
        m_lastPage = false;
    }
    // With 10 pages and "10" typed, row 9 is asked for but the list may stop at row 7: the current
    // page is then 9. Another report of 7 keeps it, while a report of 6 ends the jump and gives
    // page 6.
    if (m_lastPage && m_pageCount > 0) m_currentPage = m_pageCount - 1;
}

int CAdvanceSettingPresenter::OnTypedPage(const std::wstring& text) {
    const int page = TypedPreviewPage(text, m_pageCount);
    // A refused text leaves an earlier jump to the last page in force.
    if (page == 0) return -1;
    // Set before the caller scrolls, so that the report caused by that scroll already finds the
    // jump noted.
    m_lastPage = page == m_pageCount;
    m_lastPageRow = -1;
    return page - 1;
}

// Fills in the numbers by hand instead of through a printf call, so a translated format with too
// many or too few "%d" does no harm: a third one is copied as text.
std::wstring CAdvanceSettingPresenter::PageLabel(const std::wstring& format) const {
    const int current = m_currentPage;
    std::wstring out;
    int next = 0;
    // The current page counts from 0 and is shown from 1: page 2 of 9 with "%d of %d" gives "3 of
    // 9".
    const int numbers[2] = {current + 1, m_pageCount};
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'd' && next < 2) {
            out += std::to_wstring(numbers[next++]);
            // Steps over the "d"; the loop's own increment passes the "%".
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
