/*
 * Lists converted documents and fills in thumbnails and page counts lazily, when a row is bound.
 * getView uses a thumbnail already on disk if there is one; otherwise, or when the page count is
 * unknown, it opens the document through m_component, renders the first page and writes the count
 * back with UpdateItem. Entries are matched by convertedPath, while thumbnail files are named
 * after printNo. m_unreadable remembers documents that failed to open.
 */
#include "desktop/adapter/previewfilelistmcadapter.h"

#include <filesystem>

#include "common/appcontext.h"
#include "common/cachename.h"
#include "common/utility.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/srender.h"
#include "task/jobcache.h"

using namespace SOUI;

namespace {

// The thumbnail's render scale (1.0 = 96 dpi) per 100 % of window scale.
constexpr double kThumbnailScaleAt100 = 0.15104166666666666;

// Passing an error code makes a failed query answer false instead of throwing. A directory of that
// name is not accepted either.
bool FileExists(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(WideToUtf8(path)), ec);
}

auto SameDocument(const PrintFileData& file) {
    return [&file](const PrintFileData& f) { return f.convertedPath == file.convertedPath; };
}

}  // namespace

std::wstring ThumbnailPathOf(const std::wstring& dir, const SStringW& printNo) {
    // An empty result means that this job can have no thumbnail; getView then neither looks for a
    // file nor writes one.
    if (!IsSafeJobCacheName(printNo)) return std::wstring();
    return CacheFilePath(dir, CacheFileKind::JobThumbnail, printNo.str());
}

SStringW PreviewFileDisplayName(const SStringW& fileName) {
    SStringW name = CUtility::GetFileNameWithoutExt(fileName);
    // A name whose part before the extension is empty would leave the row blank, so the file name
    // is used instead.
    return name.IsEmpty() ? CUtility::GetFileName(fileName, true) : name;
}

float ThumbnailScaleOf(int scalePercent) {
    // Dividing by 100.0 keeps the fraction: 150 percent gives about 0.227 and 200 percent about
    // 0.302.
    return static_cast<float>(scalePercent / 100.0 * kThumbnailScaleAt100);
}

CPreviewFileListMcAdapter::CPreviewFileListMcAdapter() : m_component() {}

CPreviewFileListMcAdapter::CPreviewFileListMcAdapter(const std::wstring& componentFolder,
                                                     const std::wstring& thumbDir)
    : m_thumbDir(thumbDir), m_component(componentFolder) {}

std::wstring CPreviewFileListMcAdapter::ThumbnailDir() const {
    return m_thumbDir.empty() ? CAppContext::GetInstance().GetCacheFileDir() : m_thumbDir;
}

void CPreviewFileListMcAdapter::SetData(const ArrayStruct<PrintFileData>& files) {
    SAutoLock lock(m_lock);
    if (&files != &m_files) m_files = files;
    ChangedAndCount();
}

bool CPreviewFileListMcAdapter::AddItem(const PrintFileData& file) {
    SAutoLock lock(m_lock);
    AppendNoLock(m_files, file);
    return true;
}

bool CPreviewFileListMcAdapter::UpdateItem(const PrintFileData& file) {
    SAutoLock lock(m_lock);
    return AssignFirst(m_files, file, SameDocument(file));
}

bool CPreviewFileListMcAdapter::DeleteItem(const PrintFileData& file) {
    SAutoLock lock(m_lock);
    return EraseFirstNoLock(m_files, SameDocument(file));
}

bool CPreviewFileListMcAdapter::DeleteRow(SWindow* wnd) {
    int row = adapter::RowOfWindow(wnd, getCount());
    if (row < 0) return false;
    // Copied, because the entry is erased while its path is still being compared.
    PrintFileData file = m_files[static_cast<size_t>(row)];
    DeleteItem(file);
    return true;
}

void CPreviewFileListMcAdapter::SortByName() {
    SortPrintFiles(m_files);
}

bool CPreviewFileListMcAdapter::ShowImage(SImageWnd* image, const std::wstring& path) {
    if (!image) return false;
    // Cleared before loading, so a file that cannot be read leaves the image empty and not with
    // another row's picture.
    image->ClearImage();
    SRenderFactory* f = GetRenderFactory();
    if (!f) return false;
    SAutoRefPtr<IBitmap> bmp;
    bmp.Attach(f->LoadBitmapFromFile(WideToUtf8(path)));
    if (!bmp) return false;
    image->SetImage(bmp);
    return true;
}

void CPreviewFileListMcAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    pItem->SetUserData(static_cast<ULONG_PTR>(position));
    PrintFileData file = m_files[static_cast<size_t>(position)];
    SWindow* name = pItem->FindChildByName(L"txt_name");
    SWindow* found = pItem->FindChildByName(L"preview");
    SImageWnd* image =
        found && found->IsClass(SImageWnd::GetClassName()) ? static_cast<SImageWnd*>(found) : nullptr;

    SStringW shown = adapter::DoubleAmpersands(PreviewFileDisplayName(file.fileName));
    adapter::SetTextAndTip(name, shown, shown);

    const std::wstring thumb = ThumbnailPathOf(ThumbnailDir(), file.printNo);
    const bool haveThumb = !thumb.empty() && FileExists(thumb);
    if (haveThumb) ShowImage(image, thumb);
    // A document that failed to open stays without a page count, so without this set its missing
    // count would ask for a load on each binding.
    const bool needCount = file.convertPages <= 0 && !m_unreadable.count(file.convertedPath.str());
    // Opening a document is the costly step, so it is skipped when the thumbnail is there, or
    // cannot exist, and the count is settled.
    if ((haveThumb || thumb.empty()) && !needCount) return;
    if (!m_component.IsAvailable()) return;
    if (m_component.LoadDocument(file.convertedPath.c_str(), L"") != 0) {
        m_unreadable.insert(file.convertedPath.str());
        return;
    }
    if (!haveThumb && !thumb.empty()) {
        // The page is rendered for the scale of the image window. Without one the file is still
        // written, at 100 percent.
        const int scale = image ? image->GetScale() : 100;
        if (m_component.SaveFirstPageImage(thumb.c_str(), ThumbnailScaleOf(scale)) == 0)
            ShowImage(image, thumb);
    }
    file.convertPages = m_component.GetPageCount();
    // file is a copy, so the count has to be stored back into the list, or the next binding would
    // load the document again.
    UpdateItem(file);  // the page count is known now
    // Closes what the successful LoadDocument opened; a new early return after that call would
    // have to close it too.
    m_component.CloseDocument();
}
