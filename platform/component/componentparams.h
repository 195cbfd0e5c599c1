// The records that the program hands to the document component library
// (libZarixComponent.so) by address, and the string list the library fills.
//
// Both sides are built by the same compiler from this one header, so the
// records hold standard wide strings by value.  Field order and defaults are
// those every caller relies on; nothing depends on byte offsets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How one document is printed or previewed.
struct DocPrintParam {
    std::wstring sPrinterName;
    std::wstring sPrintFileName;  // the job's name as the spooler shows it
    uint8_t reserved0[3] = {0, 0, 0};
    uint8_t reserved1 = 1;
    uint8_t bAutoOrientation = 1;  // orientation left to the component
    uint8_t reserved2[2] = {0, 0};
    uint8_t bPrintGray = 0;
    int32_t reserved3 = 0;
    uint8_t reserved4 = 0;
    uint8_t bAutoOrientation2 = 1;  // always set together with the first
    uint8_t bPrintJob = 0;          // set by the printing tasks
    int32_t nResolution = 300;
    int32_t nDuplex = -1;  // 1 one-sided, 2 two-sided long edge, 3 short edge; 0 or -1 printer default
    int32_t reserved5 = 0;
    int32_t reserved6 = 0;
    int32_t bMultiPage = 0;  // several pages per sheet (grid below)
    int32_t reserved7 = 0;
    int32_t nZoomMode = 1;  // 1 fit, 2 actual size, 3 pages per sheet (fit into cells)
    float fZoomSize = 1.0f;
    int32_t nMultiPageOrder =
        0;  // 0 across then down, 1 down then across, 2 across right to left, 3 down right to left
    int32_t nOrientation = 1;  // 0 automatic, 1 portrait, 2 landscape
    int32_t reserved8 = 0;
    int32_t reserved9 = 2;
    int32_t nRangeMode = 0;  // 3: only the pages of sPageRange
    int32_t reserved10 = 0;
    int32_t reserved11 = 1;
    int32_t nPaperSize = 9;  // paper id: 8 A3, 9 A4, 11 A5, ...
    int32_t reserved12 = 0;
    int32_t nMultiPageCols = 2;
    int32_t nMultiPageRows = 2;
    int32_t reserved13 = 5;
    int32_t nCopy = 1;
    int32_t nPageIndex = 0;     // the sheet a preview shows, from 0
    float fMarginLeft = 0.02f;  // inches
    float fMarginRight = 0.02f;
    float fMarginTop = 0.02f;
    float fMarginBottom = 0.02f;
    uint8_t bCustomMargin = 0;
    int32_t nQuality = 1;     // 2 high quality
    std::wstring sPageRange;  // "1-3,5" when nRangeMode is 3
    uint8_t bShowProgress = 1;
    // DoPrint calls this (with its callback's context) once the spooler holds
    // the job and before the document is sent, so that the caller can record
    // the spooler's job first: its id, and its name (UTF-8) and creation time
    // (seconds since 1970 by the spooler's clock) when the spooler told them
    // ("" and 0 when not).  Null: no notice.
    void (*pfnJobSubmitted)(int jobId, const char* jobName, int64_t jobCreated, void* context) = nullptr;
    // DoPrint asks this (with its callback's context) before each progress
    // call once the spooler holds the whole document: true stops following
    // the job and leaves it with the spooler, where it prints as usual, and
    // DoPrint answers kLeftWithSpooler.  Null: the job is followed to its end.
    bool (*pfnLeaveJob)(void* context) = nullptr;
    // A job the caller had the spooler create for these parameters ahead of
    // DoPrint (platform/component/spoolerrequest.h), waiting for its
    // document: DoPrint sends the document to it, creates none and does not
    // call pfnJobSubmitted.  0: DoPrint creates the job.  Its name (UTF-8)
    // and creation time as the spooler told them ("" and 0 when not).
    int32_t nCreatedJobId = 0;
    std::string sCreatedJobName;
    int64_t nCreatedJobTime = 0;
};

// One text or image watermark.
struct AdvanceFeatureParam {
    float fTextRotation = 0.0f;  // degrees, counter-clockwise
    float fImageRotation = 0.0f;
    int32_t reserved0 = 0;
    uint8_t bFlag = 0;
    std::wstring sTextFont;
    float fTextFontSize = 15.0f;  // points
    std::wstring sText;
    std::wstring sImagePath;
    std::wstring sSpare;
    int32_t nTextColor = 0;  // 0x00BBGGRR
    float fTextScale = 1.0f;
    float fImageScale = 1.0f;
    float fScale3 = 1.0f;
    int32_t reserved1[6] = {0, 0, 0, 0, 0, 0};
    int32_t nKind = 0;  // 0 text, 1 image
    float fTextOpacity = 1.0f;
    float fImageOpacity = 1.0f;
    float fOpacity3 = 1.0f;
    int32_t reserved2 = 0;
    uint8_t reserved3 = 0;
    int32_t reserved4[3] = {0, 0, 0};
    uint8_t bStamp = 0;
    // Layout: columns and rows of the grid the mark repeats in, one mark
    // centred in each cell (1 and 1: one mark in the middle of the page).
    int32_t nTextLayout[2] = {0, 0};
    int32_t nImageLayout[2] = {0, 0};
    int32_t reserved5[2] = {0, 0};
    int32_t nFirstPage = 0;  // page index from 0
    int32_t nLastPage = 0;   // page index from 0; -1 through the last page
    int32_t reserved6[2] = {0, 0};
};

// One page-number, header or footer stamp.
struct PageNumParam {
    uint8_t bFlag = 0;
    std::wstring sFontName;
    float fFontSize = 20.0f;  // points
    float fMarginTop = 0.0f;  // points
    float fMarginLeft = 0.0f;
    float fMarginBottom = 0.0f;
    float fMarginRight = 0.0f;
    int32_t nColor = 0;      // 0x00BBGGRR
    int32_t nFirstPage = 0;  // page index from 0
    int32_t nLastPage = 0;   // page index from 0; -1 through the last page
    // 0 top left, 1 top centre, 2 top right, 3 bottom left, 4 bottom centre,
    // 5 bottom right.  A new record holds bottom centre.
    int32_t nPosition = 4;
    int32_t nFirstNumber = 1;  // the number printed on the first stamped page
    // The text of each page number in the caller's language: "%d" stands for
    // the page's number and "X" for the last number stamped ("Page %d of X").
    // Empty: the style's built-in text (Chinese).
    std::wstring sNumberFormat;
};

// The texts of a header (first three) and of a footer (last three).
struct HeaderFooterTexts {
    std::wstring sHeaderLeft;
    std::wstring sHeaderCenter;
    std::wstring sHeaderRight;
    std::wstring sFooterLeft;
    std::wstring sFooterCenter;
    std::wstring sFooterRight;
};

namespace ZarixComponent {

// A list of wide strings that the library appends to.
template <typename T>
class IZarixVector {
public:
    virtual void push_back(const T& value) = 0;
    virtual void append(const T& value) = 0;
    virtual T* at(size_t index) = 0;
    virtual const T* at(size_t index) const = 0;
    virtual size_t size() const = 0;

protected:
    ~IZarixVector() = default;
};

// Wraps a vector owned by the caller.  The element operations do not check
// the index.
template <typename T>
class CZarixVector : public IZarixVector<T> {
public:
    explicit CZarixVector(std::vector<T>* items) : m_items(items) {}
    virtual ~CZarixVector() = default;

    void push_back(const T& value) override { m_items->push_back(value); }
    void append(const T& value) override {
        if (m_items->size() == m_items->capacity()) {
            m_items->reserve(std::max(m_items->capacity() + m_items->capacity() / 2, m_items->size() + 1));
        }
        m_items->push_back(value);
    }
    T* at(size_t index) override { return &(*m_items)[index]; }
    const T* at(size_t index) const override { return &(*m_items)[index]; }
    size_t size() const override { return m_items->size(); }

private:
    std::vector<T>* m_items;
};

}  // namespace ZarixComponent
