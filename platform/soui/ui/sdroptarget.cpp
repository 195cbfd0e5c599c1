/*
 * Hands one native drag on to the targets registered for single windows, working from a map of
 * windows to targets and two pieces of drag state: the window the drag is over and the data
 * object. DragEnter stores the data, which SwitchTo needs later for each target it enters. Enter,
 * over and drop first look up the window under the point; SwitchTo then compares it with the
 * current one and sends leave, enter or over. DragLeave and Drop reset both pieces of state.
 */
#include "platform/soui/ui/sdroptarget.h"

#include "platform/soui/core/sinput.h"

namespace SOUI {

void SDropTargetDispatcher::SetHost(ISwndContainer* container, std::function<SWindow*()> root, HWND hWnd) {
    m_container = container;
    m_root = std::move(root);
    m_hWnd = hWnd;
}

bool SDropTargetDispatcher::InTree(SWND swnd) {
    SWindow* root = m_root ? m_root() : nullptr;
    if (!root || swnd->GetContainer() != m_container) return false;
    for (SWND w = swnd; w; w = w->GetParent())
        if (w == root) return true;
    return false;
}

void SDropTargetDispatcher::DropLeftWindows() {
    for (auto it = m_targets.begin(); it != m_targets.end();) {
        if (InTree(it->first)) {
            ++it;
            continue;
        }
        // m_over is a bare pointer that the entry's reference keeps valid, so it has to go before
        // the entry does.
        if (m_over == it->first) m_over = nullptr;
        it = m_targets.erase(it);
    }
}

BOOL SDropTargetDispatcher::Register(SWND swnd, IDropTarget* target) {
    if (!swnd || !target || swnd->GetContainer() != m_container) return FALSE;
    DropLeftWindows();
    m_targets[swnd] = Entry{swnd, target};
    return TRUE;
}

BOOL SDropTargetDispatcher::Revoke(SWND swnd) {
    DropLeftWindows();
    auto it = m_targets.find(swnd);
    if (it == m_targets.end()) return FALSE;
    // The copy holds the target past the erase, so that DragLeave can still be called on it.
    Entry keep = it->second;
    m_targets.erase(it);
    if (m_over == swnd) {
        m_over = nullptr;
        keep.target->DragLeave();
    }
    return TRUE;
}

void SDropTargetDispatcher::OnWindowLeaving(SWND swnd) {
    // Hiding and leaving the tree both come here, the window still in the
    // tree either way: the registrations stay until the window is seen to
    // have left (DropLeftWindows), so that a hidden one takes drags again
    // once shown.
    for (SWND p = m_over; p; p = p->GetParent()) {
        // Walking up from the window under the drag catches a hidden parent too. With m_over null,
        // the next DragOver that finds a target begins with DragEnter again.
        if (p != swnd) continue;
        m_over = nullptr;
        break;
    }
    DropLeftWindows();
}

void SDropTargetDispatcher::Clear() {
    m_targets.clear();
    m_over = nullptr;
    m_data = nullptr;
}

SWND SDropTargetDispatcher::TargetWindowAt(POINT pt) {
    SWindow* root = m_root ? m_root() : nullptr;
    if (!root) return nullptr;
    CPoint client = pt;
    ScreenToClient(m_hWnd, &client);
    for (SWND w = root->SwndFromPoint(client, true); w; w = w->GetParent()) {
        auto it = m_targets.find(w);
        if (it == m_targets.end()) continue;
        if (w->GetContainer() != m_container) {
            m_targets.erase(it);  // left the tree meanwhile
            return nullptr;
        }
        // A disabled window ends the search: the drag does not pass on to an ancestor that has a
        // target.
        return w->IsDisabled(TRUE) ? nullptr : w;
    }
    return nullptr;
}

HRESULT SDropTargetDispatcher::SwitchTo(SWND swnd, DWORD keyState, POINT pt, DWORD* effect) {
    DWORD offered = effect ? *effect : DROPEFFECT_NONE;
    if (swnd != m_over) {
        if (m_over) {
            auto it = m_targets.find(m_over);
            // Cleared before the call, so that a target revoking itself inside DragLeave does not
            // get a second one from Revoke.
            m_over = nullptr;
            if (it != m_targets.end()) {
                SAutoRefPtr<IDropTarget> t = it->second.target;
                t->DragLeave();
            }
        }
        m_over = swnd;
        if (!swnd) {
            if (effect) *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        SAutoRefPtr<IDropTarget> t = m_targets[swnd].target;
        return t->DragEnter(m_data, keyState, pt, effect);
    }
    if (!swnd) {
        if (effect) *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    if (effect) *effect = offered;
    SAutoRefPtr<IDropTarget> t = m_targets[swnd].target;
    return t->DragOver(keyState, pt, effect);
}

HRESULT SDropTargetDispatcher::DragEnter(IDataObject* data, DWORD keyState, POINT pt, DWORD* effect) {
    DropLeftWindows();
    m_data = data;
    // Starting from null makes SwitchTo send DragEnter, whichever window the last drag ended over.
    m_over = nullptr;
    return SwitchTo(TargetWindowAt(pt), keyState, pt, effect);
}

HRESULT SDropTargetDispatcher::DragOver(DWORD keyState, POINT pt, DWORD* effect) {
    return SwitchTo(TargetWindowAt(pt), keyState, pt, effect);
}

HRESULT SDropTargetDispatcher::DragLeave() {
    SwitchTo(nullptr, 0, POINT{}, nullptr);
    m_data = nullptr;
    return S_OK;
}

HRESULT SDropTargetDispatcher::Drop(IDataObject* data, DWORD keyState, POINT pt, DWORD* effect) {
    SWND w = TargetWindowAt(pt);
    if (w != m_over) {
        m_data = data;
        // The late enter works on a copy, so that Drop still finds the offered effects in *effect.
        DWORD e = effect ? *effect : DROPEFFECT_NONE;
        SwitchTo(w, keyState, pt, &e);
    }
    // The state is reset before the target runs, so that a target revoking itself inside Drop gets
    // no DragLeave.
    m_over = nullptr;
    SAutoRefPtr<IDataObject> keepData = data;
    m_data = nullptr;
    auto it = w ? m_targets.find(w) : m_targets.end();
    if (it == m_targets.end()) {
        if (effect) *effect = DROPEFFECT_NONE;
        return S_FALSE;
    }
    SAutoRefPtr<IDropTarget> t = it->second.target;
    return t->Drop(data, keyState, pt, effect);
}

}  // namespace SOUI
