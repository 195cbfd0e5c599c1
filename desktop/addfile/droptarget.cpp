/*
 * Turns a desktop drag over a control into hover feedback, a drop effect and a list of names for
 * an IFileDropHandler. DragEnter and DragOver ask the handler whether it accepts files, and Drop
 * extracts the names through NamesOfDroppedList before handing them on. RegisterFileDropTargets
 * creates one target per control, all sharing the same handler.
 */
#include "desktop/addfile/droptarget.h"

#include <utility>

#include "common/textencoding.h"
#include "desktop/addfile/namealias.h"

using namespace SOUI;

std::vector<std::wstring> NamesOfDroppedList(const SDropFiles& list,
                                             const CDropTargetBase::NameReacher& reach) {
    std::vector<std::wstring> names;
    names.reserve(list.files.size());
    // Names of any length: read from the list itself, never through a
    // fixed buffer.
    for (size_t i = 0; i < list.files.size(); ++i) {
        // The bytes list may be shorter than files: an entry without raw bytes keeps its wide
        // name. With three files and one bytes entry, only index 0 can be diverted to reach.
        if (i < list.bytes.size() && !IsValidUtf8(list.bytes[i])) {
            std::wstring reached = reach ? reach(list.bytes[i]) : std::wstring();
            if (!reached.empty()) names.push_back(std::move(reached));
            continue;
        }
        names.push_back(list.files[i].str());
    }
    return names;
}

CDropTargetBase::CDropTargetBase(IFileDropHandler* handler, SWindow* window, NameReacher reach)
    : m_handler(handler),
      m_window(window),
      m_reach(reach ? std::move(reach) : NameReacher(ReachablePathForProgram)) {}

DROPEFFECT CDropTargetBase::Effect() {
    // Without a handler nothing can refuse, so the answer is still a link.
    return (!m_handler || m_handler->CanDrop()) ? DROPEFFECT_LINK : DROPEFFECT_NONE;
}

HRESULT CDropTargetBase::DragEnter(IDataObject*, DWORD, POINT, DWORD* effect) {
    const DROPEFFECT e = Effect();
    if (effect) *effect = e;
    if (e != DROPEFFECT_NONE && m_window) m_window->ModifyState(WndState_Hover, 0, TRUE);
    return S_OK;
}

HRESULT CDropTargetBase::DragOver(DWORD, POINT, DWORD* effect) {
    if (effect) *effect = Effect();
    return S_OK;
}

HRESULT CDropTargetBase::DragLeave() {
    if (m_window) m_window->ModifyState(0, WndState_Hover, TRUE);
    return S_OK;
}

HRESULT CDropTargetBase::Drop(IDataObject* data, DWORD, POINT, DWORD* effect) {
    if (!data) return S_FALSE;
    FORMATETC format;
    format.cfFormat = CF_HDROP;
    STGMEDIUM medium;
    if (data->GetData(&format, &medium) != S_OK || !medium.hGlobal) return S_FALSE;
    // The names are copied out here because the medium is released before the handler runs.
    const std::vector<std::wstring> names = NamesOfDroppedList(*medium.hGlobal, m_reach);
    ReleaseStgMedium(&medium);
    if (names.empty()) {
        if (m_window) m_window->ModifyState(0, WndState_Hover, TRUE);
        return S_FALSE;
    }
    if (m_handler) m_handler->OnDropFiles(names, m_window);
    if (m_window) m_window->ModifyState(0, WndState_Hover, TRUE);
    if (effect) *effect = DROPEFFECT_LINK;
    return S_OK;
}

bool RegisterFileDropTargets(SHostWnd& host, IFileDropHandler* handler,
                             const std::vector<const wchar_t*>& controls) {
    // A failure does not stop the loop or undo earlier registrations: if the second of three names
    // is missing, the first and third are still tried and the result is false.
    bool all = true;
    for (const wchar_t* name : controls) {
        SWindow* control = name ? host.FindChildByName(name) : nullptr;
        if (!control) {
            all = false;
            continue;
        }
        SAutoRefPtr<IDropTarget> target;
        target.Attach(new CDropTargetBase(handler, control));
        if (!host.RegisterDragDrop(control->GetSwnd(), target)) all = false;
    }
    return all;
}
