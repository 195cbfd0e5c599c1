// CPreviewFileListMcAdapter: the file column of the print-settings dialog
// ("mclv_file_list"): one row per file with a thumbnail of its first page
// and its name.  Thumbnails are rendered once through the document
// component and cached in the per-user cache folder under the print
// number's thumbnail name ("<printNo>.thumb", common/cachename.h); the
// document's page count is read at the first binding that finds it unknown
// and stored in the entry.
//
// Entries are PrintFileData records keyed by "convertedPath" (the PDF the
// component opens); "sourcePath" is the sort text and "convertPages" the
// page count.  printNo comes from the cloud service: any print number but
// the empty one names a thumbnail file, reduced to a safe name inside the
// folder.
#pragma once

#include <set>
#include <string>

#include "common/records/printjobrecords.h"
#include "desktop/adapter/adapterbase.h"
#include "module/componentmodule.h"
#include "platform/soui/ui/scontrols.h"

// The thumbnail file of a print number in folder dir (ending in "/"): dir
// and the print number's thumbnail name (the cache folder's one rule, so it
// is no other print number's and no other kind of file's); empty for an
// empty print number or folder.
std::wstring ThumbnailPathOf(const std::wstring& dir, const SOUI::SStringW& printNo);
// The name shown for a file: its name without the extension, or the whole
// last path element when it has no ".".
SOUI::SStringW PreviewFileDisplayName(const SOUI::SStringW& fileName);
// The render scale of a thumbnail for a window scale in percent.
float ThumbnailScaleOf(int scalePercent);

class CPreviewFileListMcAdapter : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    // The component library from the program folder; thumbnails in the
    // per-user cache folder.
    CPreviewFileListMcAdapter();
    // The component library from componentFolder; thumbnails in thumbDir
    // (ending in "/").
    CPreviewFileListMcAdapter(const std::wstring& componentFolder, const std::wstring& thumbDir);

    int getCount() override { return static_cast<int>(m_files.size()); }
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

    void SetData(const ArrayStruct<PrintFileData>& files);
    bool AddItem(const PrintFileData& file);
    // Assigns the record to the first entry with its convertedPath; no
    // notice; false when there is none.
    bool UpdateItem(const PrintFileData& file);
    // Removes the first entry with its convertedPath; false (nothing
    // raised) when there is none.
    bool DeleteItem(const PrintFileData& file);
    // The row in the window's user data; false for one outside the list.
    bool DeleteRow(SOUI::SWindow* wnd);
    ArrayStruct<PrintFileData> GetData() const { return m_files; }
    // Ascending by the Chinese collation of sourcePath (no lock, no notice).
    void SortByName();
    bool IsComponentAvailable() const { return m_component.IsAvailable(); }

protected:
    std::wstring ThumbnailDir() const;
    // Loads an image file into the image window (cleared first).
    static bool ShowImage(SOUI::SImageWnd* image, const std::wstring& path);

    ArrayStruct<PrintFileData> m_files;  // display order
    std::wstring m_thumbDir;             // empty: the per-user cache folder
    // Documents whose page count could not be read: not opened again on
    // every binding.
    std::set<std::wstring> m_unreadable;
    CComponentModule m_component;
    SOUI::SCriticalSection m_lock;  // guards m_files
};
