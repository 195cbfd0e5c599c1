// Adapters: the data behind list and tile views.  A view asks its adapter
// how many positions there are, which view type a position has, and to
// bind (getView) an item panel to a position; the adapter tells the views
// that registered an observer when its data changed.
//
// Ownership: an adapter is created with a count of 1; the view takes its
// own reference in SetAdapter and the creator then drops its reference, so
// the view keeps the adapter alive.  The adapter holds a reference to each
// registered observer until it is unregistered (views unregister before
// they go).
//
// Threads: adapters are used on the UI thread of their view; the notices
// run the views' refresh at once, so an adapter that notifies while
// holding its lock needs a re-entrant lock (SCriticalSection is).
#pragma once

#include <algorithm>
#include <pugixml.hpp>
#include <vector>

#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sgeometry.h"
#include "platform/soui/core/sobjref.h"
#include "platform/soui/core/sstring.h"

namespace SOUI {

class SItemPanel;
using ULONG_PTR = uintptr_t;

// Sort flags of header items.
enum SHDSORTFLAG { ST_NULL = 0, ST_UP = 1, ST_DOWN = 2 };

struct ILvDataSetObserver : public IObjRef {
    // The data changed: the view binds its rows again and re-lays out.
    virtual void onChanged() = 0;
    // The data is stale: the view binds its rows again at its next paint.
    virtual void onInvalidated() = 0;
    // One position changed.
    virtual void OnItemChanged(int iItem) = 0;
};

struct ILvAdapter : public IObjRef {
    virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
    // The number of positions.
    virtual int getCount() = 0;
    // Binds the panel to a position; a panel without children is built from
    // xmlTemplate first (pItem->InitFromXml).
    virtual void getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) = 0;
    virtual int getItemViewType(int position) = 0;
    // dwState: 1 the position's panel is hovered, 4 it is selected.
    virtual int getItemViewType(int position, DWORD dwState) = 0;
    virtual int getViewTypeCount() = 0;
    // The size the position's panel wants in a container rectangle.
    virtual CSize getViewDesiredSize(int position, SItemPanel* pItem, const CRect& rcContainer) = 0;
    virtual bool isEmpty() = 0;
    virtual ULONG_PTR getItemData(int position) = 0;
    virtual SStringW getItemDesc(int position) = 0;
    // Called once when a view attaches the adapter, with the view's
    // "template" element.
    virtual void InitByTemplate(pugi::xml_node xmlTemplate) = 0;
};

// The adapter of a multi-column list: the row template's cell windows are
// named by the column names.
struct IMcAdapter : public ILvAdapter {
    virtual SStringW GetColumnName(int iCol) const = 0;
    // Sorts by header column iCol (its display order); stFlags holds the
    // sort flag of every column and receives the new ones.  False when the
    // adapter does not sort (the default).
    virtual bool OnSort(int iCol, SHDSORTFLAG* stFlags, int nCols) = 0;
};

// The observer list and the defaults of an adapter interface (ILvAdapter
// or IMcAdapter).  The spelling of the name is the toolkit's.
template <class BaseInterface>
class LvAdatperImpl : public BaseInterface {
public:
    void notifyDataSetChanged() {
        for (auto& o : Snapshot()) o->onChanged();
    }
    void notifyDataSetInvalidated() {
        for (auto& o : Snapshot()) o->onInvalidated();
    }
    void notifyItemDataChanged(int iItem) {
        for (auto& o : Snapshot()) o->OnItemChanged(iItem);
    }

    // An observer registered twice is kept once.
    void registerDataSetObserver(ILvDataSetObserver* observer) override {
        if (!observer) return;
        for (auto& o : m_observers)
            if (o.get() == observer) return;
        m_observers.emplace_back(observer);
    }
    void unregisterDataSetObserver(ILvDataSetObserver* observer) override {
        m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                         [observer](const SAutoRefPtr<ILvDataSetObserver>& o) {
                                             return o.get() == observer;
                                         }),
                          m_observers.end());
    }
    size_t GetObserverCount() const { return m_observers.size(); }

    int getItemViewType(int) override { return 0; }
    int getItemViewType(int position, DWORD) override { return getItemViewType(position); }
    int getViewTypeCount() override { return 1; }
    // The panel's own desired size for the container's room.
    CSize getViewDesiredSize(int position, SItemPanel* pItem, const CRect& rcContainer) override;
    bool isEmpty() override { return this->getCount() <= 0; }
    ULONG_PTR getItemData(int) override { return 0; }
    SStringW getItemDesc(int) override { return SStringW(); }
    void InitByTemplate(pugi::xml_node) override {}

protected:
    // Observers may unregister themselves (or others) while notified.
    std::vector<SAutoRefPtr<ILvDataSetObserver>> Snapshot() const { return m_observers; }
    std::vector<SAutoRefPtr<ILvDataSetObserver>> m_observers;
};

// Measures a panel (defined with the item panel, which this header cannot
// see).
CSize MeasureItemPanel(SItemPanel* pItem, const CRect& rcContainer);

template <class BaseInterface>
CSize LvAdatperImpl<BaseInterface>::getViewDesiredSize(int, SItemPanel* pItem, const CRect& rcContainer) {
    return MeasureItemPanel(pItem, rcContainer);
}

// The adapter bases programs derive from; counted, created with 1.
class SAdapterBase : public TObjRefImpl<LvAdatperImpl<ILvAdapter>> {};

class SMcAdapterBase : public TObjRefImpl<LvAdatperImpl<IMcAdapter>> {
public:
    SStringW GetColumnName(int) const override { return SStringW(); }
    bool OnSort(int, SHDSORTFLAG*, int) override { return false; }
};

}  // namespace SOUI
