// Files dropped on a window of the program.  IFileDropHandler is what a
// window that takes files implements (the main window, the batch dialog);
// CDropTargetBase is the drop target registered for one control of such a
// window: it lights the control up while acceptable files hover over it,
// answers "no drop" while the handler refuses, and hands a drop to the
// handler.
//
// On this platform a drop arrives as the text/uri-list of the desktop's
// drag (the GTK backend reads it into the toolkit's file list); the names
// are local paths of any length, never cut.  A name whose bytes are not
// UTF-8 reaches the handler as the path of a link with a UTF-8 name
// (namealias.h), so that the file itself is not lost.  A target is
// reference-counted by the toolkit's registration, which holds it from the
// window's opening until the window leaves the tree; the last Release
// deletes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/ui/shostwnd.h"

class IFileDropHandler {
public:
    virtual ~IFileDropHandler() = default;
    // True when the owner takes files now.
    virtual bool CanDrop() = 0;
    // The dropped names (files and folders as the desktop gave them), and
    // the control the target was registered for.
    virtual void OnDropFiles(const std::vector<std::wstring>& names, SOUI::SWindow* target) = 0;
};

class CDropTargetBase : public SOUI::TObjRefImpl<SOUI::IDropTarget> {
public:
    // The UTF-8 path that stands for a dropped name that is not UTF-8; empty
    // to leave the name out.
    using NameReacher = std::function<std::wstring(const std::string& bytes)>;

    // Either may be null; neither is owned.  The handler must outlive the
    // registration (it is the window that owns the control).  reach is the
    // program's link folder (ReachablePathForProgram) unless given.
    CDropTargetBase(IFileDropHandler* handler, SOUI::SWindow* window, NameReacher reach = nullptr);

    SOUI::HRESULT DragEnter(SOUI::IDataObject* data, SOUI::DWORD keyState, SOUI::POINT pt,
                            SOUI::DWORD* effect) override;
    SOUI::HRESULT DragOver(SOUI::DWORD keyState, SOUI::POINT pt, SOUI::DWORD* effect) override;
    SOUI::HRESULT DragLeave() override;
    // S_FALSE, without a call to the handler, when the data holds no files
    // (or none that can be reached).
    SOUI::HRESULT Drop(SOUI::IDataObject* data, SOUI::DWORD keyState, SOUI::POINT pt,
                       SOUI::DWORD* effect) override;

private:
    SOUI::DROPEFFECT Effect();

    IFileDropHandler* m_handler;
    SOUI::SWindow* m_window;
    NameReacher m_reach;
};

// The names of a dropped list as the handler gets them: each wide name,
// except that a name whose bytes (list.bytes, when given) are not UTF-8 is
// replaced by reach(bytes), and left out when that is empty.
std::vector<std::wstring> NamesOfDroppedList(const SOUI::SDropFiles& list,
                                             const CDropTargetBase::NameReacher& reach);

// Registers a new target with handler for each named control of host (the
// native window takes drops from the first one on); false when a control is
// missing or could not be registered.
bool RegisterFileDropTargets(SOUI::SHostWnd& host, IFileDropHandler* handler,
                             const std::vector<const wchar_t*>& controls);
