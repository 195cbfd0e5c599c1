// The conversion library through its exported class, against a real
// LibreOffice: PDF of each document kind, passwords, damaged, empty and
// foreign files, concurrent callers, a killed LibreOffice, and page images in
// every format.
#include "officeconv/calvenda.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../platform/office/hostiledocs.h"
#include "../platform/office/officefixture.h"
#include "platform/office/childprocess.h"
#include "platform/office/officepool.h"
#include "platform/soui/core/sconv.h"
#include "tests/support/tempdir.h"

using namespace officetest;

namespace {

using Clock = std::chrono::steady_clock;

std::wstring W(const std::string& s) {
    return SOUI::Utf8ToWide(s);
}

// LibreOffice processes started by this test program (by the library).
std::vector<pid_t> OfficeChildren() {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Entries such as "self" or "meminfo" are not processes. Keeping only all-digit names also
        // guarantees that std::stoi below gets a number.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the directory listing and this open. The read then leaves the
        // line empty, no ')' is found, and the entry is skipped.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const size_t close = line.rfind(')');
        // The command name may itself hold spaces and parentheses, so the fields are counted from
        // the last ')' and not from the first blank.
        if (close == std::string::npos || line.find("(soffice.bin)") == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // For "4321 (soffice.bin) S 1200 ..." the scan gives state S and parent 1200, so 4321 is
        // listed if 1200 is this program. Only direct children match. A killed child that nobody
        // has reaped yet stays in /proc with state Z and must not count as running.
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
            state != 'Z')
            pids.push_back(std::stoi(name));
    }
    // The pids keep the order of the /proc listing. Tests compare two of these lists with ==, so
    // they are equal only if the same processes appear in the same order.
    return pids;
}

std::string Magic(const std::string& path) {
    // A file shorter than eight bytes gives a shorter string, and an empty one gives "". Eight
    // bytes cover the longest signature compared below, the six of "GIF89a".
    return ReadFile(path).substr(0, 8);
}

// The input documents are made once for the whole suite, while each test holds its own counted use
// of the library. All tests write into the same output directory, so each needs file names of its
// own: several check that a file is absent, and a leftover of the same name would fail them.
class CalvendaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir("calvenda-test");
        const std::string& d = dir_->path();
        // Each string stands for one page; later tests expect three pages, and three images, from
        // this document and from the presentation.
        MakeDocument(FlatText({"第一页 你好", "第二页 打印", "第三页 完成"}), d + "/text.fodt",
                     d + "/报告.docx", "MS Word 2007 XML");
        // The middle sheet is empty on purpose. It adds no page to the PDF, which has two, but it
        // does get an image of its own, which makes three.
        MakeDocument(FlatSheets({{"一月", "一月 收入"}, {"空表", ""}, {"三月", "三月 支出"}}),
                     d + "/sheets.fods", d + "/账目.xlsx", "Calc MS Excel 2007 XML");
        MakeDocument(FlatSlides({"开场", "中间", "结尾"}), d + "/slides.fodp", d + "/演示.pptx",
                     "Impress MS PowerPoint 2007 XML");
        // The last argument is the password that later tests must pass to open the document.
        MakeDocument(FlatText({"保密内容"}), d + "/secret.fodt", d + "/保密.docx", "MS Word 2007 XML",
                     "口令9");
        MakeDocument(FlatSheets({{"机密", "保密表格"}}), d + "/secret.fods", d + "/保密.xlsx",
                     "Calc MS Excel 2007 XML", "口令9");
        // The inputs are made; the test program's own LibreOffice is not
        // needed any more, only the library's.
        platform::OfficePool::Instance().Shutdown();
        // The directory has to exist before the first conversion writes there. Its name is not
        // ASCII, so each target made by Out() also exercises wide-character paths.
        std::filesystem::create_directory(d + "/输出");
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override {
        // This counts one use of the library, given back in TearDown. A test that loads again must
        // unload as many times itself, or the count is off for the tests after it.
        calvenda_ = CCalvenda::LoadCalvenda();
        ASSERT_NE(calvenda_, nullptr);
    }
    void TearDown() override { CCalvenda::UnLoadCalvenda(); }

    // Inputs lie directly in the temporary directory and results in its subdirectory, so a target
    // cannot overwrite a source of the same name.
    static std::string In(const std::string& name) { return dir_->path() + "/" + name; }
    static std::string Out(const std::string& name) { return dir_->path() + "/输出/" + name; }

    CCalvenda* calvenda_ = nullptr;
    // Static because the suite-wide setup runs without a test object. It is a pointer so that the
    // directory can be released when the suite ends, not at program exit.
    static testsupport::TempDir* dir_;
};

testsupport::TempDir* CalvendaTest::dir_ = nullptr;

TEST_F(CalvendaTest, LoadAndUnloadAreCounted) {
    // The number of users goes 1 (fixture), 2, 1, 2, 1 through this test. The conversion at the
    // end shows that the instance still works after the unloads, not just that its address is
    // unchanged.
    CCalvenda* second = CCalvenda::LoadCalvenda();
    EXPECT_EQ(second, calvenda_);
    CCalvenda::UnLoadCalvenda();
    // One user is left (the fixture's), so the instance lives on.
    CCalvenda* third = CCalvenda::LoadCalvenda();
    EXPECT_EQ(third, calvenda_);
    CCalvenda::UnLoadCalvenda();
    const std::wstring source = W(In("报告.docx")), target = W(Out("counted.pdf"));
    EXPECT_EQ(calvenda_->DoWordToPdf(source.c_str(), L"", L"", target.c_str()), CONVERSION_SUCCESS);
}

TEST_F(CalvendaTest, ConvertsEachKindToPdf) {
    using Conversion =
        ConversionStatus (CCalvenda::*)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
    // Member function pointers let one loop run the three conversions, which share a signature.
    // The texts come from the first and last filled pages, so a PDF cut short at either end is
    // noticed.
    struct Case {
        Conversion convert;
        const char* source;
        int pages;
        std::vector<const char*> texts;
    } cases[] = {
        {&CCalvenda::DoWordToPdf, "报告.docx", 3, {"第一页 你好", "第三页 完成"}},
        {&CCalvenda::DoExcelToPdf, "账目.xlsx", 2, {"一月 收入", "三月 支出"}},
        {&CCalvenda::DoPowerPointToPdf, "演示.pptx", 3, {"开场", "结尾"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string target = Out(std::string(c.source) + ".pdf");
        const std::wstring source = W(In(c.source)), wtarget = W(target);
        // The third text is not used, whatever it holds.
        ASSERT_EQ((calvenda_->*c.convert)(source.c_str(), L"", L"任意 text", wtarget.c_str()),
                  CONVERSION_SUCCESS);
        EXPECT_EQ(PdfPages(target), c.pages);
        const std::string text = PdfText(target);
        for (const char* t : c.texts) EXPECT_NE(text.find(t), std::string::npos) << t << " not in:\n" << text;
    }
}

TEST_F(CalvendaTest, PasswordIsUsedAndNeverAskedFor) {
    const std::wstring source = W(In("保密.docx"));
    const std::wstring target = W(Out("保密.pdf"));
    // The unused third text may be null as well as empty.
    ASSERT_EQ(calvenda_->DoWordToPdf(source.c_str(), L"口令9", nullptr, target.c_str()), CONVERSION_SUCCESS);
    EXPECT_NE(PdfText(Out("保密.pdf")).find("保密内容"), std::string::npos);

    // Taken after a successful conversion, so that a first start of LibreOffice is not mistaken
    // for a retry in the comparison at the end.
    const auto before = OfficeChildren();
    // No password, a wrong one and a null one must all be refused alike. The cast is needed
    // because a bare nullptr has another type than the literals, and the list would not compile.
    for (const wchar_t* password : {L"", L"错误", static_cast<const wchar_t*>(nullptr)}) {
        const std::wstring refused = W(Out("refused.pdf"));
        // The time limit shows that nothing waits for somebody to type a password: a hidden prompt
        // would hold the call far longer than a refusal takes.
        const auto start = Clock::now();
        EXPECT_EQ(calvenda_->DoWordToPdf(source.c_str(), password, L"", refused.c_str()),
                  CONVERSION_DOC_FAILED);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
        EXPECT_FALSE(FileExists(Out("refused.pdf")));
    }
    // A refused document is not retried on a new LibreOffice.
    EXPECT_EQ(OfficeChildren(), before);
}

TEST_F(CalvendaTest, DamagedMissingEmptyOrForeignDocumentFails) {
    const std::string docx = ReadFile(In("报告.docx"));
    // A docx is a zip archive with its directory at the end, so keeping the first third leaves a
    // plausible start but no index of the contents.
    WriteFile(In("损坏.docx"), docx.substr(0, docx.size() / 3));
    WriteFile(In("空.docx"), "");
    WriteFile(In("杂乱.docx"), NoiseBytes(64 * 1024));
    WriteFile(In("网页.docx"), RemoteHtmlPage("http://127.0.0.1:9"));
    using Conversion =
        ConversionStatus (CCalvenda::*)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
    const Conversion word = &CCalvenda::DoWordToPdf, excel = &CCalvenda::DoExcelToPdf,
                     powerPoint = &CCalvenda::DoPowerPointToPdf;
    // The cases cover broken content, a missing file, and sound documents of another kind, such as
    // a workbook given to the Word conversion. Each must be blamed on the document, not on the
    // application.
    const struct Case {
        Conversion convert;
        const char* source;
    } cases[] = {
        {word, "损坏.docx"},         {powerPoint, "损坏.docx"}, {word, "不存在.pptx"},
        {powerPoint, "不存在.pptx"}, {word, "空.docx"},         {excel, "空.docx"},
        {word, "杂乱.docx"},         {word, "网页.docx"},       {word, "账目.xlsx"},
        {excel, "演示.pptx"},        {powerPoint, "报告.docx"},
    };
    const std::wstring pdf = W(Out("failed.pdf"));
    // This success proves that the target path can be written and gets LibreOffice running before
    // the processes are listed. The file is then removed, because the loop below takes any file at
    // that path as output of a failed conversion.
    ASSERT_EQ(calvenda_->DoWordToPdf(W(In("报告.docx")).c_str(), L"", L"", pdf.c_str()), CONVERSION_SUCCESS);
    std::filesystem::remove(Out("failed.pdf"));
    const auto processes = OfficeChildren();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::wstring source = W(In(c.source));
        EXPECT_EQ((calvenda_->*c.convert)(source.c_str(), L"", L"", pdf.c_str()), CONVERSION_DOC_FAILED);
        EXPECT_FALSE(FileExists(Out("failed.pdf")));
    }
    for (const char* name : {"空.docx", "杂乱.docx"}) {
        SCOPED_TRACE(name);
        // Page numbers are appended to the prefix, so "failed_1.png" is the first file that a
        // conversion would leave behind.
        const std::wstring prefix = W(Out("failed_"));
        EXPECT_EQ(calvenda_->DoWordToImage(W(In(name)).c_str(), L"", L"", prefix.c_str(), IMAGE_PNG),
                  CONVERSION_DOC_FAILED);
        EXPECT_FALSE(FileExists(Out("failed_1.png")));
    }
    // A document at fault is not tried again on a new LibreOffice.
    EXPECT_EQ(OfficeChildren(), processes);
}

TEST_F(CalvendaTest, ThreeCallersConvertAtOnce) {
    const char* sources[] = {"报告.docx", "账目.xlsx", "演示.pptx"};
    // Starting from a failure value means that a caller that stored no result cannot pass. Each
    // thread writes its own element, and the array is read after the joins, so no lock is needed.
    ConversionStatus results[3] = {CONVERSION_DOC_FAILED, CONVERSION_DOC_FAILED, CONVERSION_DOC_FAILED};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            // Each caller runs the whole sequence, as the conversion tasks do.
            CCalvenda* c = CCalvenda::LoadCalvenda();
            // The index is captured by value because the loop changes it while the threads run.
            // The rest is captured by reference and outlives them, since they are joined in this
            // function.
            const std::wstring source = W(In(sources[i])),
                               target = W(Out("together" + std::to_string(i) + ".pdf"));
            results[i] = i == 0   ? c->DoWordToPdf(source.c_str(), L"", L"", target.c_str())
                         : i == 1 ? c->DoExcelToPdf(source.c_str(), L"", L"", target.c_str())
                                  : c->DoPowerPointToPdf(source.c_str(), L"", L"", target.c_str());
            CCalvenda::UnLoadCalvenda();
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i], CONVERSION_SUCCESS) << sources[i];
        EXPECT_GT(PdfPages(Out("together" + std::to_string(i) + ".pdf")), 0) << sources[i];
    }
}

TEST_F(CalvendaTest, KilledLibreOfficeIsReplaced) {
    const std::wstring source = W(In("报告.docx"));
    const std::wstring first = W(Out("before-kill.pdf")), second = W(Out("after-kill.pdf"));
    ASSERT_EQ(calvenda_->DoWordToPdf(source.c_str(), L"", L"", first.c_str()), CONVERSION_SUCCESS);
    // The list must not be empty, or nothing would be killed and the test would pass without
    // testing anything.
    const auto killed = OfficeChildren();
    ASSERT_FALSE(killed.empty());
    // The next conversion follows at once, with no wait and no reload, so the library itself has
    // to cope with the loss. The caller must see a plain success.
    for (pid_t pid : killed) kill(pid, SIGKILL);
    EXPECT_EQ(calvenda_->DoWordToPdf(source.c_str(), L"", L"", second.c_str()), CONVERSION_SUCCESS);
    EXPECT_EQ(PdfPages(Out("after-kill.pdf")), 3);
    for (pid_t pid : OfficeChildren())
        EXPECT_EQ(std::find(killed.begin(), killed.end(), pid), killed.end())
            << "a killed process is still listed";
}

TEST_F(CalvendaTest, LibreOfficeEndsWithTheProgram) {
    // The helper is built beside this test program.
    const std::string helper =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "calvenda_exit_helper").string();
    std::string out;
    // The helper returns 0 whatever the conversion gave, so the exit code shows only that it ran
    // to its end; the printed status and the page count are checked separately.
    ASSERT_EQ(
        platform::RunProgram({helper, In("报告.docx"), Out("exit.pdf")}, std::chrono::seconds(300), &out), 0)
        << out;
    EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
    EXPECT_EQ(PdfPages(Out("exit.pdf")), 3);
    std::vector<pid_t> pids;
    // For "pid 4321\n" the number starts four characters after the match, and atoi stops at the
    // line end. The search goes on from there to the next line.
    for (size_t at = out.find("pid "); at != std::string::npos; at = out.find("pid ", at + 4))
        pids.push_back(std::atoi(out.c_str() + at + 4));
    // Without this check a helper that listed no process would make the loop below pass with
    // nothing examined.
    ASSERT_FALSE(pids.empty()) << out;
    for (pid_t pid : pids) {
        // Stopped and reaped by the program before it ended.
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        // If the process is gone the file cannot be opened and the name stays empty, which passes.
        // Comparing the name, not the mere existence of the pid, also allows for a number reused
        // by another program.
        std::getline(comm, name);
        EXPECT_NE(name, "soffice.bin") << "LibreOffice " << pid << " outlived the program";
        if (name == "soffice.bin") kill(pid, SIGKILL);  // the survivor is ours to stop
    }
}

TEST_F(CalvendaTest, WritesEveryPageInEachFormat) {
    struct Case {
        int format;
        const char* extension;
        std::string magic;
    } cases[] = {
        {IMAGE_PNG, ".png", "\x89PNG"},
        {IMAGE_JPEG, ".jpg", "\xFF\xD8\xFF"},
        {IMAGE_TIFF, ".tif", ""},  // "II*\0" or "MM\0*", checked below
        {IMAGE_BMP, ".bmp", "BM"},
        {IMAGE_GIF, ".gif", "GIF89a"},
        {7, "", "\x89PNG"},  // not a format: PNG data under the bare name
    };
    const std::wstring source = W(In("报告.docx"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The format number is part of the prefix, so the formats do not mix: the last case writes
        // "页7_1" to "页7_3", without an extension.
        const std::string prefix = Out("页" + std::to_string(c.format) + "_");
        const std::wstring wprefix = W(prefix);
        ASSERT_EQ(calvenda_->DoWordToImage(source.c_str(), L"", L"", wprefix.c_str(),
                                           static_cast<Image_Format>(c.format)),
                  CONVERSION_SUCCESS);
        for (int page = 1; page <= 3; ++page) {
            const std::string file = prefix + std::to_string(page) + c.extension;
            ASSERT_TRUE(FileExists(file)) << file;
            const std::string magic = Magic(file);
            // The length 4 is given because the signatures contain a zero byte, at which a string
            // made from the bare literal would end.
            if (c.format == IMAGE_TIFF)
                EXPECT_TRUE(magic.rfind(std::string("II*\0", 4), 0) == 0 ||
                            magic.rfind(std::string("MM\0*", 4), 0) == 0);
            else
                EXPECT_EQ(magic.substr(0, c.magic.size()), c.magic) << file;
            // TIFF is left out because stb_image cannot read it. For the others, A4 is about 8.27
            // * 96 = 794 pixels wide and Letter 8.5 * 96 = 816, both within 790 to 820.
            if (c.format != IMAGE_TIFF) {
                // A page at 96 dots per inch: A4 or Letter, about 8.3 to 8.5
                // inches wide.
                int w = 0, h = 0, n = 0;
                ASSERT_TRUE(stbi_info(file.c_str(), &w, &h, &n)) << file;
                EXPECT_GE(w, 790);
                EXPECT_LE(w, 820);
                EXPECT_GT(h, w);
            }
        }
        // The document has three pages, so a fourth file would mean an extra or wrongly numbered
        // image.
        EXPECT_FALSE(FileExists(prefix + "4" + c.extension));
    }
}

TEST_F(CalvendaTest, WritesOnlyTheSelectedPages) {
    using ImageConversion = ConversionStatus (CCalvenda::*)(const wchar_t*, const wchar_t*, const wchar_t*,
                                                            const wchar_t*, Image_Format);
    // An empty selection means all pages. In "2,0" the page that does not exist is passed over,
    // and the reversed "4-2" gives the whole document. A selection that matches no page, "9",
    // fails as an application error, unlike a missing password, which is a document error.
    struct Case {
        ImageConversion convert;
        const char* source;
        const char* password;
        const wchar_t* pages;
        ConversionStatus status;
        // Files carry the page's number in the document, not a running count: "2-3" writes _2 and
        // _3, and no _1.
        std::vector<int> written;
    } cases[] = {
        {&CCalvenda::DoWordToImage, "报告.docx", "", L"2-3", CONVERSION_SUCCESS, {2, 3}},
        {&CCalvenda::DoWordToImage, "报告.docx", "", L"2,0", CONVERSION_SUCCESS, {2}},
        {&CCalvenda::DoWordToImage, "报告.docx", "", L"4-2", CONVERSION_SUCCESS, {1, 2, 3}},
        {&CCalvenda::DoWordToImage, "报告.docx", "", L"9", CONVERSION_APP_FAILED, {}},
        {&CCalvenda::DoWordToImage, "保密.docx", "口令9", L"", CONVERSION_SUCCESS, {1}},
        {&CCalvenda::DoWordToImage, "保密.docx", "", L"", CONVERSION_DOC_FAILED, {}},
        // One image per sheet, the empty sheet included.
        {&CCalvenda::DoExcelToImage, "账目.xlsx", "", L"", CONVERSION_SUCCESS, {1, 2, 3}},
        {&CCalvenda::DoExcelToImage, "保密.xlsx", "口令9", L"", CONVERSION_SUCCESS, {1}},
        {&CCalvenda::DoPowerPointToImage, "演示.pptx", "", L"1,3", CONVERSION_SUCCESS, {1, 3}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " case " + std::to_string(n));
        // Each case gets its own prefix, so files of an earlier case can neither satisfy nor spoil
        // the checks of a later one.
        const std::string prefix = Out("sel" + std::to_string(n++) + "_");
        const std::wstring source = W(In(c.source)), password = W(c.password), wprefix = W(prefix);
        EXPECT_EQ(
            (calvenda_->*c.convert)(source.c_str(), password.c_str(), c.pages, wprefix.c_str(), IMAGE_PNG),
            c.status);
        // Both presence and absence are checked, up to one page past the longest document, so
        // unselected pages and surplus files are caught too.
        for (int page = 1; page <= 4; ++page) {
            const bool wanted = std::find(c.written.begin(), c.written.end(), page) != c.written.end();
            EXPECT_EQ(FileExists(prefix + std::to_string(page) + ".png"), wanted) << "page " << page;
        }
    }
}

TEST_F(CalvendaTest, GifAndBmpHoldThePageImage) {
    const std::wstring source = W(In("演示.pptx"));
    const std::string png = Out("slide_"), gif = Out("slidegif_"), bmp = Out("slidebmp_");
    // The same slide is written three times, and the PNG serves as the reference for the other
    // two.
    ASSERT_EQ(calvenda_->DoPowerPointToImage(source.c_str(), L"", L"1", W(png).c_str(), IMAGE_PNG),
              CONVERSION_SUCCESS);
    ASSERT_EQ(calvenda_->DoPowerPointToImage(source.c_str(), L"", L"1", W(gif).c_str(), IMAGE_GIF),
              CONVERSION_SUCCESS);
    ASSERT_EQ(calvenda_->DoPowerPointToImage(source.c_str(), L"", L"1", W(bmp).c_str(), IMAGE_BMP),
              CONVERSION_SUCCESS);
    int w[3], h[3], n;
    // The last argument asks for three channels whatever the file holds, so the three buffers have
    // the same layout and can be compared byte by byte. The channel count stored in n is not used.
    unsigned char* pixels[3] = {stbi_load((png + "1.png").c_str(), &w[0], &h[0], &n, 3),
                                stbi_load((gif + "1.gif").c_str(), &w[1], &h[1], &n, 3),
                                stbi_load((bmp + "1.bmp").c_str(), &w[2], &h[2], &n, 3)};
    ASSERT_TRUE(pixels[0] && pixels[1] && pixels[2]);
    EXPECT_EQ(w[1], w[0]);
    EXPECT_EQ(h[1], h[0]);
    EXPECT_EQ(w[2], w[0]);
    EXPECT_EQ(h[2], h[0]);
    // The checks above do not stop the test when they fail, and with unequal sizes the loop would
    // read past the end of the smaller image.
    if (w[1] == w[0] && h[1] == h[0] && w[2] == w[0] && h[2] == h[0]) {
        // BMP is lossless; GIF within its palette's step (51 per primary).
        size_t bmpDiff = 0, gifFar = 0, dark = 0;
        // The cast makes the whole product size_t arithmetic, so a large image cannot overflow
        // int.
        for (size_t i = 0; i < static_cast<size_t>(w[0]) * h[0] * 3; ++i) {
            bmpDiff += pixels[2][i] != pixels[0][i];
            // With levels 51 apart the nearest one is at most 25 away, for example 25 becomes 0
            // and 26 becomes 51. A limit of 40 leaves some room, yet a colour off by a whole step
            // is still counted.
            gifFar += std::abs(pixels[1][i] - pixels[0][i]) > 40;
            // Three blank white images would agree perfectly, so some dark samples must exist for
            // the comparison to mean anything.
            dark += pixels[0][i] < 128;
        }
        EXPECT_EQ(bmpDiff, 0u);
        EXPECT_EQ(gifFar, 0u);
        EXPECT_GT(dark, 0u) << "the slide's text should show";
    }
    for (auto* p : pixels) stbi_image_free(p);
}

}  // namespace
