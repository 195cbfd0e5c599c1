// The INI engine: the reading rules the settings files rely on, edits that
// keep the rest of the file, refused names, and writers on many threads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "common/inifile.h"
#include "common/textencoding.h"
#include "tests/common/coretesthelpers.h"

using coretest::ReadBytes;
using coretest::TempDir;

namespace {

// Lines end in CRLF, so an expected value would carry a stray carriage return if the reader cut
// lines at the newline alone. The rows and the key list in ReadsByThePrivateProfileRules depend on
// this text and have to change with it.
const char kSample[] =
    "top=outside any section\r\n"
    "; a comment = not a key\r\n"
    "[Config]\r\n"
    "  Log_Level = 3  \r\n"
    "quoted=\"  spaced value  \"\r\n"
    "single='x'\r\n"
    "half=\"open\r\n"
    "empty=\r\n"
    "novalue\r\n"
    "# hash=comment\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "[ Spaced Section ]\r\n"
    "k=v\r\n"
    "[config]\r\n"
    "later=ignored, the first section of a name wins\r\n";

TEST(IniFile, ReadsByThePrivateProfileRules) {
    TempDir dir;
    std::wstring path = Utf8ToWide(dir.Write("a.ini", kSample));
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"Config", L"log_level", L"3"},  // names without case, value trimmed
        {L"CONFIG", L"LOG_LEVEL", L"3"},
        {L"Config", L"quoted", L"  spaced value  "},  // quotes removed, inside kept
        {L"Config", L"single", L"x"},
        {L"Config", L"half", L"\"open"},  // no matching pair: kept
        {L"Config", L"empty", L""},
        {L"Config", L"novalue", L""},   // a line without "=" is a key
        {L"Config", L"dup", L"first"},  // the first key of a name wins
        {L"Spaced Section", L"k", L"v"},
        {L"Config", L"later", L"<def>"},  // only the first [config] counts
        {L"Config", L"top", L"<def>"},    // before any section: nowhere
        {L"Config", L"; a comment", L"<def>"},
        {L"Config", L"# hash", L"<def>"},
        {L"Missing", L"k", L"<def>"},
        {L"Config", L"missing", L"<def>"},
    };
    // The default is a text that no key holds, so a key that is present but empty, such as
    // "novalue", gives "" and can be told from a missing one, which gives "<def>".
    for (const Case& c : cases) {
        EXPECT_EQ(CIniFile::GetString(path, c.section, c.key, L"<def>"), c.expected)
            << c.section << "/" << c.key;
    }
    // A file that does not exist reads like a missing key and is no error.
    EXPECT_EQ(CIniFile::GetString(Utf8ToWide(dir / "none.ini"), L"Config", L"k", L"<def>"), L"<def>");
    // Names come in file order with the file's spelling. "DUP" is listed although GetString
    // returns the value of "dup" for it, and "later" is not, since it stands under the second
    // [config].
    EXPECT_EQ(CIniFile::GetKeyNames(path, L"config"),
              (std::vector<std::wstring>{L"Log_Level", L"quoted", L"single", L"half", L"empty", L"novalue",
                                         L"dup", L"DUP"}));
}

TEST(IniFile, ReadsIntegers) {
    TempDir dir;
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"12", 12},
        {" -3 ", -3},
        {"+4", 4},
        {"0x1F", 31},
        {"7up", 7},
        {"abc", 0},
        {"", 99},  // empty: the default
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    // Each row rewrites the same n.ini, so the read has to see the new contents and not those of
    // the row before.
    for (const Case& c : cases) {
        std::wstring path = Utf8ToWide(dir.Write("n.ini", std::string("[s]\nn=") + c.value + "\n"));
        EXPECT_EQ(CIniFile::GetInt(path, L"s", L"n", 99), c.expected) << c.value;
    }
    // n.ini still holds the last row, so the section is there and just the key is missing. Missing
    // and empty both give the default, while text without a number, "abc", gives 0.
    EXPECT_EQ(CIniFile::GetInt(Utf8ToWide(dir / "n.ini"), L"s", L"missing", 99), 99);
}

TEST(IniFile, ReadsFilesWithByteOrderMarks) {
    TempDir dir;
    // FF FE is the little-endian mark of UTF-16, so the bytes after it have to be in that order
    // too.
    std::string utf16 = "\xFF\xFE" + WideToUtf16Bytes(L"[Setting]\r\nName=打印\r\n", false);
    EXPECT_EQ(CIniFile::GetString(Utf8ToWide(dir.Write("u16.ini", utf16)), L"Setting", L"Name"), L"打印");
    // The last hex escape ends at the bracket because that is no hex digit; a text starting with
    // 0-9 or a-f would be drawn into it. A mark left in place would stand before "[Setting]" and
    // hide the section.
    std::string utf8 = "\xEF\xBB\xBF[Setting]\nName=打印\n";
    EXPECT_EQ(CIniFile::GetString(Utf8ToWide(dir.Write("u8.ini", utf8)), L"setting", L"name"), L"打印");
}

TEST(IniFile, WritesKeepTheRestOfTheFile) {
    TempDir dir;
    std::wstring path = Utf8ToWide(dir.Write("w.ini",
                                             "; settings\n"
                                             "[One]\n"
                                             "Alpha = 1\n"
                                             "\n"
                                             "[Two]\n"
                                             "b=2\n"));
    // The key keeps its spelling but the line is written anew: "Alpha = 1" becomes "Alpha=10",
    // without the spaces round the sign.
    EXPECT_TRUE(CIniFile::WriteString(path, L"one", L"ALPHA", L"10"));  // in place, spelling kept
    EXPECT_TRUE(CIniFile::WriteString(path, L"One", L"gamma", L"3"));   // end of its section
    EXPECT_TRUE(CIniFile::WriteString(path, L"Three", L"c", L" x "));   // new section at the end
    EXPECT_EQ(ReadBytes(dir / "w.ini"),
              "; settings\n"
              "[One]\n"
              "Alpha=10\n"
              "gamma=3\n"
              "\n"
              "[Two]\n"
              "b=2\n"
              "\n"
              "[Three]\n"
              "c= x \n");
    // The file holds "c= x " with its spaces, and reading trims them; outer spaces survive a read
    // just inside quotes, as "quoted" in kSample shows.
    EXPECT_EQ(CIniFile::GetString(path, L"Three", L"c"), L"x");

    EXPECT_TRUE(CIniFile::DeleteKey(path, L"ONE", L"gamma"));
    // The heading, its keys and the blank line after them go together, so one blank line is left
    // between [One] and [Three].
    EXPECT_TRUE(CIniFile::DeleteSection(path, L"two"));
    EXPECT_EQ(ReadBytes(dir / "w.ini"),
              "; settings\n"
              "[One]\n"
              "Alpha=10\n"
              "\n"
              "[Three]\n"
              "c= x \n");
}

TEST(IniFile, CreatesPrivateFilesAndLeavesMissingOnesAlone) {
    TempDir dir;
    std::wstring path = Utf8ToWide(dir / "new.ini");
    EXPECT_TRUE(CIniFile::DeleteKey(path, L"s", L"k"));  // nothing to delete
    EXPECT_TRUE(CIniFile::DeleteSection(path, L"s"));
    // Deleting from a missing file succeeds, but must not leave an empty file behind.
    EXPECT_FALSE(coretest::Exists(dir / "new.ini"));

    ASSERT_TRUE(CIniFile::WriteString(path, L"s", L"k", L"v"));
    EXPECT_EQ(ReadBytes(dir / "new.ini"), "[s]\nk=v\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.ini").c_str(), &st), 0);
    // The mask drops the file type bits. Settings are for their owner alone; an ordinary create
    // with mode 0666 under umask 022 would give 0644.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A missing folder is not created, and the caller learns it from the result.
    EXPECT_FALSE(CIniFile::WriteString(Utf8ToWide(dir / "no/such/folder.ini"), L"s", L"k", L"v"));
}

TEST(IniFile, RefusesNamesAndValuesThatBreakTheLines) {
    TempDir dir;
    std::wstring path = Utf8ToWide(dir.Write("r.ini", "[s]\nk=v\n"));
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    } cases[] = {
        {L"a]b", L"k", L"v"}, {L"a\nb", L"k", L"v"},        {L"", L"k", L"v"},
        {L"s", L"a=b", L"v"}, {L"s", L"[x", L"v"},          {L"s", L";x", L"v"},
        {L"s", L"", L"v"},    {L"s", L"k", L"line\nbreak"}, {L"s", L"k", L"cr\rhere"},
    };
    // Written out, such names would change the shape of the file: "[x" would look like a heading,
    // ";x" like a comment, and a break in a value would start a line of its own. The comparison
    // below shows that a refusal leaves the file as it was.
    for (const Case& c : cases) EXPECT_FALSE(CIniFile::WriteString(path, c.section, c.key, c.value)) << c.key;
    EXPECT_EQ(ReadBytes(dir / "r.ini"), "[s]\nk=v\n");
}

TEST(IniFile, WritersOnManyThreadsLoseNothing) {
    TempDir dir;
    std::wstring path = Utf8ToWide(dir / "t.ini");
    constexpr int kThreads = 6, kKeys = 30;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value since the loop goes on changing it; the path can
        // be a reference because the threads are joined before it goes away. Each edit carries the
        // rest of the file along, so two edits that overlapped could drop each other's keys.
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k)
                CIniFile::WriteString(path, L"T" + std::to_wstring(t), L"k" + std::to_wstring(k),
                                      std::to_wstring(k));
        });
    }
    for (auto& th : threads) th.join();
    // Each thread wrote its own section, 180 keys in all. GetKeyNames lists repeated names too, so
    // a count below 30 means a lost key and one above it a key added twice.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(CIniFile::GetKeyNames(path, L"T" + std::to_wstring(t)).size(), static_cast<size_t>(kKeys))
            << t;
}

}  // namespace
