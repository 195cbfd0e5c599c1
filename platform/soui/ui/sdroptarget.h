// The drop dispatcher of a host window: the one IDropTarget registered for
// the native window (RegisterDragDrop of sdragdrop.h), which hands a drag on
// to the targets registered for windows of the tree.  The window that takes
// a drag is the one under the point that has a target, or its nearest
// ancestor that has one; when the drag moves from one such window to
// another, the first gets DragLeave and the second DragEnter.  Points stay
// in screen coordinates.  The dispatcher holds a reference to each target
// (and to its window) until the registration is revoked or the window
// leaves the tree.  A hidden window keeps its registration: it takes no
// drag while hidden (only shown windows are hit) and takes drags again once
// shown (a page of a window swapped out and back in).
#pragma once

#include <functional>
#include <map>

#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {

class SDropTargetDispatcher : public TObjRefImpl<IDropTarget> {
public:
    SDropTargetDispatcher() = default;
    // root answers the tree's root as it is now (a host may build its tree
    // again).
    void SetHost(ISwndContainer* container, std::function<SWindow*()> root, HWND hWnd);

    BOOL Register(SWND swnd, IDropTarget* target);
    BOOL Revoke(SWND swnd);
    // A window is hidden or leaves the tree (the container cannot tell
    // which): a drag over it or its children no longer is.  Registrations
    // of windows that have left the tree are dropped here and whenever a
    // registration or a drag begins.
    void OnWindowLeaving(SWND swnd);
    void Clear();
    bool IsEmpty() const { return m_targets.empty(); }

    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINT pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINT pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINT pt, DWORD* effect) override;

private:
    struct Entry {
        SAutoRefPtr<SWindow> swnd;
        SAutoRefPtr<IDropTarget> target;
    };
    // Whether swnd hangs in the host's tree now (its parents lead to the
    // root).
    bool InTree(SWND swnd);
    // Drops the registrations of windows no longer in the tree.
    void DropLeftWindows();
    // The registered window that takes a drag at pt (screen), or null.
    SWND TargetWindowAt(POINT pt);
    // Moves the drag to swnd (leaving the old one, entering the new).
    HRESULT SwitchTo(SWND swnd, DWORD keyState, POINT pt, DWORD* effect);

    ISwndContainer* m_container = nullptr;
    std::function<SWindow*()> m_root;
    HWND m_hWnd = nullptr;
    std::map<SWND, Entry> m_targets;
    SWND m_over = nullptr;
    SAutoRefPtr<IDataObject> m_data;
};

}  // namespace SOUI
