// The rules of the template list dialogs, without a window: which kind
// lists what, with which tasks and texts, its routes, what the content area
// shows, and which list answer may still be applied.
//
// A list dialog shows one of three things: the loading page while a list
// is asked for, the list, or the empty page.  Every list request gets a
// sequence number and only the answer of the latest request is applied:
// an answer that was overtaken (a reload after a delete was already asked
// for) would otherwise bring a deleted template back.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/window/routetable.h"

// The kinds of the row lists.  Page numbers, headers and footers share one
// record (_HostPageNumInfo) and are told apart by their page-number kind.
enum class TemplateListKind { Margin, PageNumber, Header, Footer };

// The page-number kind of a list (0 number, 1 header, 2 footer); -1 for
// margins.
int PageNumKindOfList(TemplateListKind kind);
// The task types of a kind's list and delete tasks.
int TemplateListTaskType(TemplateListKind kind);
int TemplateDeleteTaskType(TemplateListKind kind);
// The layout of a kind ("LAYOUT:XML_...").
const wchar_t* TemplateListLayout(TemplateListKind kind);

// The source texts a kind shows (translated in the dialog's context).
struct TemplateListTexts {
    const wchar_t* title;           // caption and header card
    const wchar_t* emptyText;       // the empty page
    const wchar_t* added;           // toast after the editor saved a new one
    const wchar_t* changed;         // toast after the editor saved a change
    const wchar_t* deleteQuestion;  // the confirmation before a delete
    const wchar_t* listFailed;      // toast when the list cannot be fetched
};
const TemplateListTexts& TemplateListTextsOf(TemplateListKind kind);

enum class TemplateListAction { Close, NewTemplate, RowMore };
// The routes of a kind: the "new" button has a name of its own per kind.
const RouteTable<TemplateListAction>& TemplateListRoutes(TemplateListKind kind);

// The ids of the row menu (SMENU:XML_MENU_OPERATION).
constexpr int kRowMenuEdit = 610;
constexpr int kRowMenuDelete = 611;

// Sequence numbers of the requests of one list: only the latest one's
// answer counts.
class CListSequence {
public:
    // A new request; every earlier one is overtaken.
    uint64_t Begin() {
        m_answered = false;
        return ++m_latest;
    }
    // Takes the answer of request seq: true once for the latest request,
    // false for an overtaken one and for a second answer.
    bool Answer(uint64_t seq) {
        if (seq == 0 || seq != m_latest || m_answered) return false;
        m_answered = true;
        return true;
    }

private:
    uint64_t m_latest = 0;
    bool m_answered = false;
};

// What shows under the loading page: nothing yet, the list or the empty
// page.
enum class ListContent { None, List, Empty };

// The content area of a row list dialog.
class CTemplateListState {
public:
    // A list is asked for: the loading page shows.  Answers the request's
    // sequence number.
    uint64_t BeginList();
    // The answer of request seq: succeeded with count templates, or failed
    // (the list is emptied then).  False when the answer was overtaken by a
    // later request: it is dropped and nothing changes.
    bool ListAnswered(uint64_t seq, bool ok, size_t count);
    ListContent Content() const { return m_content; }
    // Whether the loading page shows (over the last content on a reload).
    bool Loading() const { return m_loading; }

private:
    CListSequence m_seq;
    ListContent m_content = ListContent::None;
    bool m_loading = false;
};
