#include "desktop/addfile/droptarget.h"

using namespace SOUI;

CDropTargetBase::CDropTargetBase(IFileDropHandler* handler, SWindow* window)
    : m_handler(handler), m_window(window) {}

DROPEFFECT CDropTargetBase::Effect() {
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
    std::vector<std::wstring> names;
    names.reserve(medium.hGlobal->files.size());
    // Names of any length: read from the list itself, never through a
    // fixed buffer.
    for (const SStringW& name : medium.hGlobal->files) names.push_back(name.str());
    ReleaseStgMedium(&medium);
    if (m_handler) m_handler->OnDropFiles(names, m_window);
    if (m_window) m_window->ModifyState(0, WndState_Hover, TRUE);
    if (effect) *effect = DROPEFFECT_LINK;
    return S_OK;
}

bool RegisterFileDropTargets(SHostWnd& host, IFileDropHandler* handler,
                             const std::vector<const wchar_t*>& controls) {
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
