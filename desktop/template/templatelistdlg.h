// The template list dialogs of the row kinds: page margins
// (CAdvanceAddMarginDlg), page numbers (CAdvanceAddPageNumberDlg), page
// headers and footers (CAdvanceAddPageHeadFooterDlg, kind 1 or 2).  Each
// lists the account's templates of its kind, opens the editor for a new one
// or for a row's "edit", deletes a row after a confirmation, and reloads
// after every save and delete.  They end with kEndCancel on their close
// buttons and on the main window's close event.
//
// The rules are in templatelistpresenter.h; this class starts the tasks on
// the window kit (cancelled with their sink detached when it ends), applies
// only the latest list answer, and shows what the rules decide.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "common/records/templaterecords.h"
#include "common/task/asynctask.h"
#include "desktop/template/templatelistpresenter.h"
#include "desktop/window/windowkit.h"
#include "task/taskresult.h"
#include "task/templatetask.h"

class CMarginTemplateMcAdapter;
class CPageNumMcAdapter;

// A template of a row list: the margin record for margins, the page-number
// record for the other kinds.
struct TemplateRow {
    _HostMarginTemplateInfo margin;
    _HostPageNumInfo pageNum;
};

// Runs the editor of a kind (margins: CAdvanceEditMarginDlg, page numbers:
// CAdvanceEditPageNumberDlg, headers and footers:
// CAdvanceEditPageHeadFooterDlg) modally over parent on row (ids 0 for a
// new template) and answers its end code: kEndOk only when it was saved.
int RunTemplateEditor(SOUI::HWND parent, TemplateListKind kind, const TemplateRow& row);

// What a list dialog reaches outside itself.  A member left null takes the
// program's own way; tests fill them.
struct TemplateListOutside {
    // The list task of the margin kind, and of the page-number kinds.
    std::function<TaskPtrOf<CMarginTemplateListTask>(ITaskSink* sink)> makeMarginList;
    std::function<TaskPtrOf<CPageNumListTask>(ITaskSink* sink)> makePageNumList;
    // The delete task of a row (the margin and page-number deletes report
    // alike).
    std::function<TaskPtrOf<CDeleteMarginTemplateTask>(ITaskSink* sink, const TemplateRow& row)> makeDelete;
    // Runs the editor over parent on row (ids 0 for a new template) and
    // answers its end code: kEndOk only when the template was saved.  Each
    // kind's own way is RunTemplateEditor.
    std::function<int(SOUI::HWND parent, const TemplateRow& row)> runEditor;
    // The row menu at a screen point: kRowMenuEdit, kRowMenuDelete or 0.
    std::function<int(SOUI::HWND parent, SOUI::CPoint at, int scale)> chooseRowAction;
    // The delete question: true on OK.
    std::function<bool(SOUI::HWND parent, const SOUI::SStringW& question, int scale)> confirm;
    // Whether the installed fonts are known (page-number kinds open their
    // editor only then).
    std::function<bool()> fontsReady;
    // Shows a translated text in a toast over parent (ShowToast when null);
    // type TOAST_SUCCESS or TOAST_FAILURE.
    std::function<void(SOUI::HWND parent, const SOUI::SStringW& text, int scale, int type)> toast;
};

class CTemplateListDlg : public CZarixDialog {
public:
    CTemplateListDlg(TemplateListKind kind, TemplateListOutside outside = {});
    ~CTemplateListDlg() override;

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    TemplateListKind Kind() const { return m_kind; }
    const CTemplateListState& State() const { return m_state; }
    // The templates of the last applied list.
    size_t TemplateCount() const;

private:
    void OnInitDialog() override;
    // The first list is asked for once the mailbox is open: an answer that
    // came before would be dropped and leave the loading page for good.
    void OnOpened() override;
    void FillKindTexts();
    void PostList();
    void PostDelete(const TemplateRow& row);
    void ShowContent();
    void OnNewTemplate();
    void OnRowMore(SOUI::EventArgs* evt);
    // Hides this dialog, runs the editor, shows it again; true when saved.
    bool RunEditor(const TemplateRow& row);
    bool EditorAllowed();
    // The answer of the list request seq: its templates (into rows and the
    // list's adapter), or a failure.
    template <class Row, class Adapter>
    void OnListResult(uint64_t seq, const TaskResult<ResArrayStruct<Row>>& r, ArrayStruct<Row>& rows,
                      Adapter* adapter);
    void Toast(const wchar_t* text, int type);

    const TemplateListKind m_kind;
    TemplateListOutside m_outside;
    CTemplateListState m_state;
    CMarginTemplateMcAdapter* m_marginAdapter = nullptr;  // held by the list
    CPageNumMcAdapter* m_pageNumAdapter = nullptr;        // held by the list
    ArrayStruct<_HostMarginTemplateInfo> m_margins;
    ArrayStruct<_HostPageNumInfo> m_pageNums;
};

class CAdvanceAddMarginDlg : public CTemplateListDlg {
public:
    explicit CAdvanceAddMarginDlg(TemplateListOutside outside = {})
        : CTemplateListDlg(TemplateListKind::Margin, std::move(outside)) {}
};

class CAdvanceAddPageNumberDlg : public CTemplateListDlg {
public:
    explicit CAdvanceAddPageNumberDlg(TemplateListOutside outside = {})
        : CTemplateListDlg(TemplateListKind::PageNumber, std::move(outside)) {}
};

class CAdvanceAddPageHeadFooterDlg : public CTemplateListDlg {
public:
    // kind: 1 page headers, 2 page footers.
    explicit CAdvanceAddPageHeadFooterDlg(int kind, TemplateListOutside outside = {})
        : CTemplateListDlg(kind == 2 ? TemplateListKind::Footer : TemplateListKind::Header,
                           std::move(outside)) {}
};
