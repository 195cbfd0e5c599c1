// What the program's adapters share: the owner window through which they
// raise their events, the rows' column names, the text helpers of the rows
// and the way a row's window gives back the row it belongs to.
//
// Every adapter is used on the UI thread of its view.  The data operations
// take the adapter's lock and notify while they hold it; the lock is
// re-entrant (SCriticalSection), so the view's refresh and the handlers of
// the events may call the adapter again on the same thread.
#pragma once

#include "desktop/uicontrol/slistevents.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sevent.h"
#include "platform/soui/core/slock.h"
#include "platform/soui/ui/sadapter.h"
#include "platform/soui/ui/sitempanel.h"
#include "platform/soui/ui/swnd.h"

namespace adapter {

// "col1" for column 0: the name of a row template's cell window.
SOUI::SStringW ColumnName(int iCol);
// Every "&" doubled, so that the toolkit shows a single ampersand.
SOUI::SStringW DoubleAmpersands(const SOUI::SStringW& text);
// The translation of src in context ctx; src itself without an application.
SOUI::SStringW Tr(const SOUI::SStringW& src, const SOUI::SStringW& ctx = SOUI::SStringW());
// The window that raised an event (null when the sender is not a window).
SOUI::SWindow* SenderWindow(SOUI::EventArgs* e);
// The row index a window carries as user data; -1 without a window or when
// the index does not name one of count rows.
int RowOfWindow(const SOUI::SWindow* wnd, int count);
// Text and tooltip of a window in one call (nothing for a null window).
void SetTextAndTip(SOUI::SWindow* wnd, const SOUI::SStringW& text, const SOUI::SStringW& tip);
// Four margins in centimetres as "top:2.54 bottom:2.54 left:1.90 right:1.90",
// the words translated in the empty context, each number with two decimals.
SOUI::SStringW FormatFourMargins(float top, float bottom, float left, float right);
// One margin part: the translated word followed by ":%.2f" (locale-free).
SOUI::SStringW FormatMarginPart(const wchar_t* word, float value);

}  // namespace adapter

// The owner part of an adapter: the view the adapter is attached to, which
// raises the adapter's events (their sender is the view).  Base is the
// toolkit's adapter base (SMcAdapterBase or SAdapterBase).
template <class Base>
class TOwnedAdapter : public Base {
public:
    // The window that raises the adapter's events (the view).  Events are
    // dropped while there is none.
    void SetOwner(SOUI::SWindow* owner) { m_pOwner = owner; }
    SOUI::SWindow* GetOwner() const { return m_pOwner; }

protected:
    // Fires evt through the owner; false without an owner.
    bool FireThroughOwner(SOUI::EventArgs& evt) {
        if (!m_pOwner) return false;
        m_pOwner->FireEvent(evt);
        return true;
    }
    // The data changed: observers re-lay out, then the count is raised.
    void ChangedAndCount() {
        this->notifyDataSetChanged();
        RaiseCountChangeOf(this->getCount());
    }
    // Appends a record, then ChangedAndCount.  The caller holds its lock.
    template <class List, class Record>
    void AppendNoLock(List& list, const Record& record) {
        list.push_back(record);
        ChangedAndCount();
    }
    // Removes the first record that matches, then ChangedAndCount; false
    // (nothing raised) when none matches.  The caller holds its lock.
    template <class List, class Match>
    bool EraseFirstNoLock(List& list, Match match) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (!match(*it)) continue;
            list.erase(it);
            ChangedAndCount();
            return true;
        }
        return false;
    }
    // Assigns record to the first entry that matches; false when none does.
    template <class List, class Record, class Match>
    static bool AssignFirst(List& list, const Record& record, Match match) {
        for (auto& entry : list) {
            if (!match(entry)) continue;
            entry = record;
            return true;
        }
        return false;
    }
    // Raises EventMCItemCountChange with count through the owner.
    void RaiseCountChangeOf(int count) {
        SOUI::EventMCItemCountChange evt(m_pOwner);
        evt.nCount = count;
        FireThroughOwner(evt);
    }

    SOUI::SWindow* m_pOwner = nullptr;  // not owned: the view holds the adapter
};
