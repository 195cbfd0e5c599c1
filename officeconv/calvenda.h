// Calvenda: office documents (word processing, spreadsheets, presentations)
// converted to PDF or to page images by LibreOffice processes of this
// library's own (platform/office).
//
// Calling order: LoadCalvenda, conversions, UnLoadCalvenda.  Loads and
// unloads are counted, so several threads may each run that sequence at the
// same time; conversions on different threads run in parallel, each on a
// LibreOffice process of its own.  The LibreOffice processes stay running
// between conversions and are stopped when the library is unloaded or the
// program exits.
//
// Text arguments are null-terminated wide strings (one code point per
// wchar_t) owned by the caller; a null pointer counts as an empty text.
#pragma once

#define CALVENDA_API __attribute__((visibility("default")))

// The result of every conversion.
enum ConversionStatus {
    CONVERSION_SUCCESS = 0,
    // LibreOffice could not be started or reached; for image conversions
    // also: no page, sheet or slide was selected that the document has.
    CONVERSION_APP_FAILED = 2,
    // The document could not be opened (missing or wrong password, damaged,
    // empty or of another format), exported or written, or LibreOffice
    // crashed on it or exceeded its time-out or memory bound.
    CONVERSION_DOC_FAILED = 3,
};

// Output format of the image conversions, and the extension each appends.
enum Image_Format {
    IMAGE_PNG = 0,   // ".png"
    IMAGE_JPEG = 1,  // ".jpg"
    IMAGE_TIFF = 2,  // ".tif"
    IMAGE_BMP = 3,   // ".bmp"
    IMAGE_GIF = 4,   // ".gif"
    // Any other value writes PNG data under the bare name, without extension.
};

class CALVENDA_API CCalvenda {
public:
    // The single instance; counts one more user.
    static CCalvenda* LoadCalvenda();
    // Counts one user less; the last one destroys the instance.
    static void UnLoadCalvenda();
    // Starts, aside, the LibreOffice processes that this many conversions
    // about to follow will use (at most the five the library runs) and
    // returns at once: a caller that knows documents are coming (a list the
    // user is about to convert) spares them the start-up.  A start that
    // fails is left to the conversions.
    static void PrestartConverters(unsigned documents);
    // For a program about to end (before main returns): no conversion or
    // start is taken any more, and those in progress end first
    // (OfficePool::Close).
    static void CloseConverters();

    // Convert a document to a PDF file at target (replaced when it exists).
    // The third text is not used.  Only documents of the application's own
    // formats are opened, told by their content (Word: .docx, .doc and RTF;
    // Excel: .xlsx, .xls; PowerPoint: .pptx, .ppt, and their templates).
    // When LibreOffice itself fails (it cannot be started, or crashes), the
    // conversion runs a second time on a fresh LibreOffice process; a
    // document that is empty, damaged, of another format or cannot be opened
    // with the password, or that made LibreOffice exceed its time-out
    // (120 s) or memory bound (3 GiB), fails at once with
    // CONVERSION_DOC_FAILED.
    ConversionStatus DoWordToPdf(const wchar_t* source, const wchar_t* password, const wchar_t* unused,
                                 const wchar_t* target);
    ConversionStatus DoExcelToPdf(const wchar_t* source, const wchar_t* password, const wchar_t* unused,
                                  const wchar_t* target);
    ConversionStatus DoPowerPointToPdf(const wchar_t* source, const wchar_t* password, const wchar_t* unused,
                                       const wchar_t* target);

    // Write the selected pages (word processing), sheets (spreadsheets) or
    // slides (presentations) as image files named target prefix + number +
    // extension of the format, e.g. "page" -> "page1.png", "page2.png".
    // pages selects by number from 1: "2-4" a range, "2,5" a list, "3" one
    // number; a text that selects nothing selects everything.  Pages are
    // rendered at 96 dots per inch; each sheet becomes one image.
    // CONVERSION_SUCCESS when every selected page was written,
    // CONVERSION_DOC_FAILED when any failed or the document could not be
    // opened, CONVERSION_APP_FAILED when LibreOffice is unavailable or no
    // selected page exists.
    ConversionStatus DoWordToImage(const wchar_t* source, const wchar_t* password, const wchar_t* pages,
                                   const wchar_t* targetPrefix, Image_Format format);
    ConversionStatus DoExcelToImage(const wchar_t* source, const wchar_t* password, const wchar_t* pages,
                                    const wchar_t* targetPrefix, Image_Format format);
    ConversionStatus DoPowerPointToImage(const wchar_t* source, const wchar_t* password, const wchar_t* pages,
                                         const wchar_t* targetPrefix, Image_Format format);

    CCalvenda& operator=(const CCalvenda&) { return *this; }

protected:
    // The second attempts: the same conversion on a LibreOffice process that
    // has served no conversion before.
    ConversionStatus WpsWordToPdf(const wchar_t* source, const wchar_t* password, const wchar_t* unused,
                                  const wchar_t* target);
    ConversionStatus WpsExcelToPdf(const wchar_t* source, const wchar_t* password, const wchar_t* unused,
                                   const wchar_t* target);
    ConversionStatus WpsPowerPointToPdf(const wchar_t* source, const wchar_t* password, const wchar_t* unused,
                                        const wchar_t* target);

private:
    CCalvenda() = default;
    ~CCalvenda() = default;
    CCalvenda(const CCalvenda&) = default;

    // Renders one page of a PDF file and saves it as target + extension of
    // the format.  False when rendering or saving failed.
    bool ConvertToBitMap(const char* pdf, int page, const char* target, int dpi, Image_Format format);
    // Saves a rendered page (a PNG file) in the format, under target plus
    // the format's extension.
    bool SaveBitmap(const char* target, const char* png, Image_Format format);
    // Whose documents a conversion takes: only files of that application's
    // formats are opened.
    enum class Application { Word, Excel, PowerPoint };
    // Each sheet of an Excel document becomes one image.
    ConversionStatus ToImages(const wchar_t* source, const wchar_t* password, const wchar_t* pages,
                              const wchar_t* targetPrefix, Image_Format format, Application application);
};
