/*
 * Holds the per-kind facts of the template lists and the state of their content area, without
 * touching a window. Lookup functions turn a kind into its page-number kind, task types, layout,
 * texts and routes; the texts and routes are function-local statics, so the returned references
 * stay valid while the program runs. CTemplateListState pairs two calls: BeginList hands out a
 * number and ListAnswered takes it back with the result, and only an accepted answer ends loading.
 */
#include "desktop/template/templatelistpresenter.h"

#include "task/templatetask.h"

// These numbers go into the tasks, the adapter and the header and footer editor, so they must
// match what those expect.
int PageNumKindOfList(TemplateListKind kind) {
    switch (kind) {
        case TemplateListKind::PageNumber:
            return 0;
        case TemplateListKind::Header:
            return 1;
        case TemplateListKind::Footer:
            return 2;
        case TemplateListKind::Margin:
            break;
    }
    // Margins have no page-number kind; the two task type functions below test for Margin first
    // and so never pass -1 on.
    return -1;
}

int TemplateListTaskType(TemplateListKind kind) {
    return kind == TemplateListKind::Margin ? TASK_TYPE_MARGIN_LIST
                                            : PageNumListType(PageNumKindOfList(kind));
}

int TemplateDeleteTaskType(TemplateListKind kind) {
    return kind == TemplateListKind::Margin ? TASK_TYPE_MARGIN_DELETE
                                            : PageNumDeleteType(PageNumKindOfList(kind));
}

// Headers and footers break out to the shared return. With each kind listed and no default, a
// compiler can warn when a new kind is added but not handled.
const wchar_t* TemplateListLayout(TemplateListKind kind) {
    switch (kind) {
        case TemplateListKind::Margin:
            return L"LAYOUT:XML_ADVANCEADDMARGINTEMP_DLG";
        case TemplateListKind::PageNumber:
            return L"LAYOUT:XML_ADVANCEADDPAGENUMBER_DLG";
        case TemplateListKind::Header:
        case TemplateListKind::Footer:
            break;
    }
    return L"LAYOUT:XML_ADVANCEADDPAGEHEADFOOTERS_DLG";
}

// The initialisers are positional, in the field order of TemplateListTexts. Two swapped strings
// still compile and simply show in the wrong place. The strings are also what the dialog hands to
// Tr, so rewording one changes the text being looked up.
const TemplateListTexts& TemplateListTextsOf(TemplateListKind kind) {
    static const TemplateListTexts margin = {
        L"Margin template",
        L"No margin template",
        L"Success to add page spacing template",
        L"Success to change page spacing template",
        L"It cannot be restored after deletion. Are you sure to delete the margin template?",
        L"Failed to get page spacing template",
    };
    static const TemplateListTexts pageNumber = {
        L"Add page number",
        L"No page number template",
        L"Success to add page num template",
        L"Success to change page num template",
        L"It cannot be restored after deletion. Are you sure to delete the page num template?",
        L"Failed to get page num template",
    };
    static const TemplateListTexts header = {
        L"Add page headers",
        L"No page headers template",
        L"Success to add page header template",
        L"Success to change page header template",
        L"It cannot be restored after deletion. Are you sure to delete the page header template?",
        L"Failed to get page header template",
    };
    static const TemplateListTexts footer = {
        L"Add page footers",
        L"No page footers template",
        L"Success to add page footer template",
        L"Success to change page footer template",
        L"It cannot be restored after deletion. Are you sure to delete the page footer template?",
        L"Failed to get page footer template",
    };
    switch (kind) {
        case TemplateListKind::Margin:
            return margin;
        case TemplateListKind::PageNumber:
            return pageNumber;
        case TemplateListKind::Header:
            return header;
        case TemplateListKind::Footer:
            break;
    }
    return footer;
}

const RouteTable<TemplateListAction>& TemplateListRoutes(TemplateListKind kind) {
    using A = TemplateListAction;
    // The names must match the controls in the kind's layout, and the row button entry must match
    // kList in the dialog.
    static const RouteTable<A> margin = {
        {kEventCommand, L"btn_close", A::Close},
        {kEventCommand, L"btn_cancel", A::Close},
        {kEventCommand, L"btn_new_template", A::NewTemplate},
        {kEventRowButton, L"mclv_margin_template_list", A::RowMore},
    };
    // Differs from the margin table only in the name of the "new" button.
    static const RouteTable<A> pageNumber = {
        {kEventCommand, L"btn_close", A::Close},
        {kEventCommand, L"btn_cancel", A::Close},
        {kEventCommand, L"btn_new_page", A::NewTemplate},
        {kEventRowButton, L"mclv_margin_template_list", A::RowMore},
    };
    // One layout serves headers and footers; its card of the other kind is
    // hidden, so only one of the two buttons can be clicked.
    static const RouteTable<A> headFooter = {
        {kEventCommand, L"btn_close", A::Close},
        {kEventCommand, L"btn_cancel", A::Close},
        {kEventCommand, L"btn_new_head", A::NewTemplate},
        {kEventCommand, L"btn_new_footer", A::NewTemplate},
        {kEventRowButton, L"mclv_margin_template_list", A::RowMore},
    };
    switch (kind) {
        case TemplateListKind::Margin:
            return margin;
        case TemplateListKind::PageNumber:
            return pageNumber;
        case TemplateListKind::Header:
        case TemplateListKind::Footer:
            break;
    }
    return headFooter;
}

// m_content is left alone, so a reload still knows what was shown before. Two calls in a row
// answer 1 and 2: answer 1 is then refused and loading goes on, while answer 2 with three
// templates ends loading and selects the list.
uint64_t CTemplateListState::BeginList() {
    m_loading = true;
    return m_seq.Begin();
}

bool CTemplateListState::ListAnswered(uint64_t seq, bool ok, size_t count) {
    // Tested before anything is written, because an old answer must not end the loading page of a
    // newer request. The call also uses the number up, so it may run only once per answer.
    if (!m_seq.Answer(seq)) return false;
    m_loading = false;
    // A failure and an empty success both give Empty. The state does not keep the difference; the
    // dialog reports the failure itself.
    m_content = ok && count > 0 ? ListContent::List : ListContent::Empty;
    return true;
}
