// Dropping files onto windows: drop targets registered per native window
// (RegisterDragDrop), the data object that carries the dropped files, and
// SDragDrop, the entry through which a platform delivers a drag in progress
// (a desktop backend from its drag events, tests from a script).
//
// Only lists of local files are carried: a platform hands over the
// "text/uri-list" it received, ParseUriList keeps the file: URIs of this
// machine and drops everything else.  A file name is a string of bytes that
// need not be UTF-8; the list keeps those bytes beside the wide form, which
// cannot hold them all (other bytes decode to U+FFFD).
#pragma once

#include <string>
#include <vector>

#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sgeometry.h"
#include "platform/soui/core/sobjref.h"
#include "platform/soui/core/sstring.h"

namespace SOUI {

using DROPEFFECT = DWORD;
constexpr DROPEFFECT DROPEFFECT_NONE = 0;
constexpr DROPEFFECT DROPEFFECT_COPY = 1;
constexpr DROPEFFECT DROPEFFECT_MOVE = 2;
constexpr DROPEFFECT DROPEFFECT_LINK = 4;

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);

// A list of dropped files (the CF_HDROP form): read with DragQueryFile,
// freed with DragFinish (or ReleaseStgMedium).
struct SDropFiles {
    std::vector<SStringW> files;
    // The names byte for byte as the platform gave them, in the order of
    // files; empty when the list was made from wide names.
    std::vector<std::string> bytes;
};
using HDROP = SDropFiles*;
// With index 0xFFFFFFFF: the number of files.  Otherwise copies file index
// into buf (cch characters with the terminating zero; cut when longer) and
// answers its length; with a null buf only the length.  0 for a bad index.
UINT DragQueryFile(HDROP hDrop, UINT index, wchar_t* buf, UINT cch);
void DragFinish(HDROP hDrop);

constexpr UINT CF_HDROP = 15;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_HGLOBAL = 1;
struct FORMATETC {
    UINT cfFormat = 0;
    void* ptd = nullptr;
    DWORD dwAspect = DVASPECT_CONTENT;
    long lindex = -1;
    DWORD tymed = TYMED_HGLOBAL;
};
struct STGMEDIUM {
    DWORD tymed = 0;
    HDROP hGlobal = nullptr;  // the file list; the receiver frees it
};
void ReleaseStgMedium(STGMEDIUM* medium);

// What is being dragged.
class IDataObject : public IObjRef {
public:
    // CF_HDROP in TYMED_HGLOBAL gives a new file list in medium->hGlobal;
    // anything else DV_E_FORMATETC.
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
};

// A data object over a list of files.
class SFileDataObject : public TObjRefImpl<IDataObject> {
public:
    explicit SFileDataObject(std::vector<SStringW> files) : m_files(std::move(files)) {}
    // A new object over names as bytes (a platform's file names), for
    // Attach: the wide forms are their UTF-8 decoding, the bytes go with the
    // list.
    static SFileDataObject* FromBytes(std::vector<std::string> bytes);
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(const FORMATETC* format) override;
    const std::vector<SStringW>& Files() const { return m_files; }

private:
    std::vector<SStringW> m_files;
    std::vector<std::string> m_bytes;
};

// A window that takes drops.  Points are in screen coordinates; a target
// answers the effect it would perform (DROPEFFECT_NONE refuses).
class IDropTarget : public IObjRef {
public:
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINT pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINT pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINT pt, DWORD* effect) = 0;
};

// Registers the target of a native window (the registration holds a
// reference; the backend is told).  DRAGDROP_E_ALREADYREGISTERED when the
// window has another target; S_OK again for the same one.
HRESULT RegisterDragDrop(HWND hWnd, IDropTarget* target);
// Drops the registration (destroying the window does it too).
HRESULT RevokeDragDrop(HWND hWnd);

// The local file paths of a text/uri-list (RFC 2483): "file:" URIs with an
// empty host or "localhost", percent-decoded, as absolute paths; comments,
// other schemes, other hosts and paths with a NUL are left out.  At most
// kMaxUriListBytes of the text are read.  ParseUriListBytes gives each path
// byte for byte; ParseUriList their UTF-8 decoding (lossy for other bytes).
constexpr size_t kMaxUriListBytes = 1 << 20;
std::vector<std::string> ParseUriListBytes(const std::string& uriList);
std::vector<SStringW> ParseUriList(const std::string& uriList);

// A drag in progress over the process's windows, as the platform reports
// it, on the UI thread.  The window under the point that has a target gets
// DragEnter when the drag reaches it, DragOver while it moves there and
// DragLeave when it moves on (or the drag is cancelled); Drop ends the drag
// over it.  Each answers the effect of the current target (NONE without
// one).
class SDragDrop {
public:
    static DROPEFFECT DragOver(IDataObject* data, POINT pt, DWORD keyState = 0);
    static void DragLeave();
    static DROPEFFECT Drop(IDataObject* data, POINT pt, DWORD keyState = 0);
    // A script's drop of a list of paths at pt: the drag reaches pt and drops.
    static DROPEFFECT DropFiles(const std::vector<SStringW>& files, POINT pt);
};

}  // namespace SOUI
