// The editors of the page-number family: CAdvanceEditPageNumberDlg (a page
// number: style, font, start page, scope and one of six places with its
// distances, previewed in a header and a footer strip) and
// CAdvanceEditPageHeadFooterDlg (a page header, kind 1, or footer, kind 2:
// three texts for the left, centre and right of a line, font, scope and
// the line's distances, previewed in one strip).
//
// Both save the template on the service (added when its id is 0 or less,
// changed otherwise) and end with kEndOk only once the service has stored
// it; kEndCancel on Esc, their close and cancel buttons and the main
// window's close event (the save task is cancelled then, its sink
// detached).  OK stays hidden while a save runs, so one save at a time.
//
// What the two share (the name, font, size and colour, the scope, the spin
// buttons and saving) is CPageTemplateEditDlg; the rules are in
// pagenumeditrules.h.  Font names come from the application context; the
// colour from the colour picker.  Only the numeric edits refuse what is
// not a digit: the name and the texts take any characters, Chinese ones
// included.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/records/templaterecords.h"
#include "common/task/asynctask.h"
#include "desktop/template/pagenumeditrules.h"
#include "desktop/window/windowkit.h"
#include "task/taskresult.h"
#include "task/templatetask.h"

class CPageTemplateEditDlg : public CZarixDialog {
public:
    // makeSave: the save task (CAddPageNumTask when null; tests give their
    // own).  pickColor: runs the colour picker over parent at a screen point
    // from the colour text and answers true with the picked text ("#RRGGBB"
    // or six digits); CClockPickDlg when null.
    using SaveMaker =
        std::function<TaskPtrOf<CAddPageNumTask>(ITaskSink* sink, const _HostPageNumInfo& tpl, int kind)>;
    using ColorPicker = std::function<bool(SOUI::HWND parent, SOUI::CPoint at, std::wstring* color)>;
    struct Outside {
        SaveMaker makeSave;
        ColorPicker pickColor;
    };

    ~CPageTemplateEditDlg() override;

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    // The template as the controls have it now.
    const _HostPageNumInfo& Template() const { return m_tpl; }
    bool Saving() const { return m_saveTask >= 0; }

protected:
    CPageTemplateEditDlg(const wchar_t* layout, const _HostPageNumInfo& tpl, int kind, Outside outside);

    // The kind's own parts.
    virtual const RouteTable<PageEditAction>& Routes() const = 0;
    virtual void InitKind() = 0;
    virtual bool FieldsValid() const = 0;
    virtual void UpdatePreview() = 0;
    virtual std::wstring& NameField() = 0;
    // The checks of OK after the name; true to save.
    virtual bool ContentReady() { return true; }
    virtual void OnKindEdit(const std::wstring& name, int code) = 0;
    virtual void OnKindRadio(const std::wstring& name) = 0;
    virtual const wchar_t* AddFailedText() const = 0;
    virtual const wchar_t* ChangeFailedText() const = 0;
    // The rest of a combo box change (after font, size and scope).
    virtual void OnKindCombo(const std::wstring& name, int data) { (void)name, (void)data; }

    // A distance edit's text changed: cleaned, written back when it changed;
    // answers its value in cm.
    float CleanDistanceEdit(const std::wstring& name);
    void WriteDistance(const wchar_t* name, float cm);
    int EditNumber(const wchar_t* name);
    // The preview style of a text: the template's font, size and colour.
    void StylePreviewText(SOUI::SWindow* text);
    void SetPos(const wchar_t* name, const SOUI::SStringW& pos, const wchar_t* offset = nullptr);
    int LineThickness() const { return GetScale() > 100 ? 2 : 1; }
    // The preview strip's size in dp.
    SOUI::CSize StripSize();

    _HostPageNumInfo m_tpl;
    const int m_kind;
    bool m_initialised = false;

private:
    void OnInitDialog() override;
    // The preview is laid out in the strip's size, known once the dialog is
    // scaled; the handlers count from here on.
    void OnOpened() override;
    // The save's answer (its task reports an add, a change or a name taken).
    void OnSaved(const TaskResultOf<CAddPageNumTask>& r);
    void InitFonts();
    void InitScope();
    void ShowScopePanels(ScopeChoice choice);
    void ShowColor();
    void OnEditNotify(SOUI::EventArgs* evt);
    void OnScopeEdit(const std::wstring& name);
    void OnCombo(SOUI::EventArgs* evt);
    void OnSpin(const std::wstring& name);
    void OnColor();
    bool StoreScope();
    void OnOk();
    void SetBusy(bool busy);

    Outside m_outside;
    std::vector<std::wstring> m_fonts;
    int m_saveTask = -1;     // the save task's id while it runs
    bool m_writing = false;  // an edit's cleaned text is being written back
};

class CAdvanceEditPageNumberDlg : public CPageTemplateEditDlg {
public:
    explicit CAdvanceEditPageNumberDlg(const _HostPageNumInfo& tpl, Outside outside = {});

    // The index of the checked place (0 to 5).
    int Position() const { return m_position; }

private:
    const RouteTable<PageEditAction>& Routes() const override { return PageNumEditRoutes(); }
    void InitKind() override;
    bool FieldsValid() const override { return PageNumFieldsValid(m_tpl); }
    void UpdatePreview() override;
    std::wstring& NameField() override { return m_tpl.pageNumName; }
    void OnKindEdit(const std::wstring& name, int code) override;
    void OnKindRadio(const std::wstring& name) override;
    void OnKindCombo(const std::wstring& name, int data) override;
    const wchar_t* AddFailedText() const override { return kPageNumAddFailed; }
    const wchar_t* ChangeFailedText() const override { return kPageNumChangeFailed; }
    void SetPosition(int index);

    int m_position = 4;
};

class CAdvanceEditPageHeadFooterDlg : public CPageTemplateEditDlg {
public:
    // kind: 1 page header, 2 page footer.
    CAdvanceEditPageHeadFooterDlg(const _HostPageNumInfo& tpl, int kind, Outside outside = {});

    // The place the text box edits: 0 left, 1 centre, 2 right.
    int Place() const { return m_place; }
    // The hint the empty text box shows (translated).
    const std::wstring& Hint() const { return m_hint; }

private:
    const RouteTable<PageEditAction>& Routes() const override { return HeadFooterEditRoutes(); }
    void InitKind() override;
    bool FieldsValid() const override { return HeadFooterFieldsValid(m_tpl, m_kind); }
    void UpdatePreview() override;
    std::wstring& NameField() override { return HeadFooterName(m_tpl, m_kind); }
    bool ContentReady() override;
    void OnKindEdit(const std::wstring& name, int code) override;
    void OnKindRadio(const std::wstring& name) override;
    const wchar_t* AddFailedText() const override { return HeadFooterTextsOf(m_kind).addFailed; }
    const wchar_t* ChangeFailedText() const override { return HeadFooterTextsOf(m_kind).changeFailed; }
    void ShowPlace(int place);

    int m_place = 0;
    std::wstring m_hint;
};
