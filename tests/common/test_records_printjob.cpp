/*
 * Checks print jobs, received files and preview rows against their JSON and query text, and the
 * answers derived from them: status number, colour, conversion result and list order. Values pass
 * from JSON text into members and back out through a record's own mapping. That mapping must
 * follow the record through copying, moving and sorting, so the tests write records out again
 * after these steps. Tables build a fresh record per case, so no case depends on the one before
 * it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "common/chinesecollation.h"
#include "common/records/printjobrecords.h"
#include "tests/common/recordtesthelpers.h"

using recordtest::Canonical;
using recordtest::ExpectRoundTrip;
using recordtest::Parse;

namespace {

// A job as the push service delivers it, with every key.
const char* kPushedJob = R"({
    "batchCount":2,"batchNo":"B-1","colorMode":"1","computerNo":"PC-9","createTime":"2024-05-01 10:00:00",
    "equipmentAlias":"前台打印机","equipmentId":1234567890123,"equipmentName":"HP-1","equipmentSn":"sn-1",
    "fileName":"报告.pdf","leafletMd5":"","oneMultiPages":"2|1","oneMultiPagesOrder":"1","orderNo":"",
    "paperDirection":"2","paperSize":"A4","printDate":"","printNo":"P-77","printUserId":"8",
    "printingCopies":3,"printingRange":"1-3,5","scaling":100,"securePrinting":"0",
    "setting":{"highPrint":2,"marginId":1,"pageFooterId":5,"pageHeaderId":4,"pageNumId":3,
               "printNo":"P-77","watermarkId":2},
    "singleDoubleSides":"double","sort":17,"status":"0","statusDesc":"","targetDocId":"doc-5",
    "traceless":"no","turn":"0","updateTime":"2024-05-01 10:00:01","userId":"8"})";

}  // namespace

// The values differ from a new job's, so an unread key shows: turn is "0" against a default of
// "1", highPrint 2 against 1 and scaling 100 against -3.
TEST(PrintJobRecords, PushedJobReadsAndWritesBack) {
    _PrintInfo job = ExpectRoundTrip<_PrintInfo>(kPushedJob);
    // Equipment ids need 64 bits: 1234567890123 is far above 2147483647, the largest signed 32-bit
    // value.
    EXPECT_EQ(job.equipmentId, 1234567890123LL);
    EXPECT_EQ(job.fileName, L"报告.pdf");
    EXPECT_EQ(job.printingCopies, 3);
    EXPECT_EQ(job.scaling, 100);
    EXPECT_EQ(job.turn, L"0");
    EXPECT_EQ(job.setting.highPrint, 2);
    EXPECT_EQ(job.setting.pageFooterId, 5);
    EXPECT_EQ(job.setting.printNo, L"P-77");
}

TEST(PrintJobRecords, DefaultJob) {
    _PrintInfo job;
    EXPECT_EQ(Canonical(job.ToJsonString()),
              Canonical(R"({"batchCount":0,"batchNo":"","colorMode":"","computerNo":"","createTime":"",
        "equipmentAlias":"","equipmentId":0,"equipmentName":"","equipmentSn":"","fileName":"","leafletMd5":"",
        "oneMultiPages":"","oneMultiPagesOrder":"","orderNo":"","paperDirection":"","paperSize":"","printDate":"",
        "printNo":"","printUserId":"","printingCopies":0,"printingRange":"","scaling":-3,"securePrinting":"",
        "setting":{"highPrint":1,"marginId":0,"pageFooterId":0,"pageHeaderId":0,"pageNumId":0,"printNo":"",
                   "watermarkId":0},
        "singleDoubleSides":"","sort":0,"status":"","statusDesc":"","targetDocId":"","traceless":"",
        "turn":"1","updateTime":"","userId":""})"));
    // computerNo comes right after statusDesc in query text.
    EXPECT_EQ(
        job.ToQueryString(),
        "createTime=&updateTime=&equipmentSn=&equipmentName=&equipmentAlias=&equipmentId=0&printNo="
        "&targetDocId=&paperSize=&printingCopies=0&singleDoubleSides=&colorMode=&securePrinting=&status="
        "&sort=0&printDate=&fileName=&statusDesc=&computerNo=&paperDirection=&traceless=&printingRange="
        "&scaling=-3&batchNo=&batchCount=0&oneMultiPages=&oneMultiPagesOrder=&leafletMd5=&orderNo="
        "&userId=&printUserId=&setting=printNo=&marginId=0&watermarkId=0&pageNumId=0&pageHeaderId=0"
        "&pageFooterId=0&highPrint=1&turn=1");
}

TEST(PrintJobRecords, NestedSettingReading) {
    struct {
        const char* json;
        bool ok;
        int64_t marginId;
        const wchar_t* printNo;  // a key read after "setting" in registration order
    } cases[] = {
        {R"({"printNo":"P","setting":{"marginId":9}})", true, 9, L"P"},
        {R"({"printNo":"P"})", true, 5, L"P"},  // absent: as it was
        {R"({"printNo":"P","setting":null})", true, 5, L"P"},
        {R"({"printNo":"P","setting":"x"})", false, 5, L"P"},  // whole read fails
        {R"({"printNo":"P","setting":[]})", false, 5, L"P"},
    };
    for (const auto& c : cases) {
        _PrintInfo job;
        // 5 is not the default of 0, so a kept value can be told from a reset one; only the first
        // case, which supplies 9, changes it.
        job.setting.marginId = 5;
        EXPECT_EQ(job.FromJson(std::string(c.json)), c.ok) << c.json;
        EXPECT_EQ(job.setting.marginId, c.marginId) << c.json;
        // printNo is "P" even where the read returns false: a failed read is not undone, and the
        // job may be left partly filled.
        EXPECT_EQ(job.printNo, c.printNo) << c.json;
    }
    // A failed nested read leaves the keys registered after it untouched.
    _PrintInfo job;
    EXPECT_FALSE(job.FromJson(std::string(R"({"setting":7,"turn":"0"})")));
    EXPECT_EQ(job.turn, L"1");
}

// The status text is read as a leading integer: a blank or sign in front is accepted, trailing
// text is dropped, no digits give 0, and values out of range stop at INT_MAX or INT_MIN. So "6x"
// is 6. Zero and negative values count as waiting, and so does an empty or unreadable status.
TEST(PrintJobRecords, StatusValues) {
    struct {
        const wchar_t* status;
        int value;
        bool waiting;
    } cases[] = {
        {L"", 0, true},
        {L"abc", 0, true},
        {L"0", 0, true},
        {L"-1", -1, true},
        {L"1", 1, false},
        {L"2", 2, false},
        {L" 3", 3, false},
        {L"6x", 6, false},
        {L"+5", 5, false},
        {L"99999999999", INT_MAX, false},
        {L"-99999999999", INT_MIN, false},
    };
    for (const auto& c : cases) {
        _PrintInfo job;
        job.status = c.status;
        EXPECT_EQ(job.StatusValue(), c.value) << c.status;
        EXPECT_EQ(job.IsWaiting(), c.waiting) << c.status;
    }
}

// "00" is not colour and "2" is, so the text counts by its number and is not compared with "0" or
// "1". traceless is matched as exact text, so "YES" does not count.
TEST(PrintJobRecords, ColourAndTracelessFlags) {
    struct {
        const wchar_t* colorMode;
        bool color;
    } cases[] = {{L"1", true}, {L"0", false}, {L"", false}, {L"00", false}, {L"2", true}, {L"x", false}};
    for (const auto& c : cases) {
        _PrintInfo job;
        job.colorMode = c.colorMode;
        EXPECT_EQ(job.IsColor(), c.color) << c.colorMode;
    }
    _PrintInfo job;
    job.traceless = L"yes";
    EXPECT_TRUE(job.IsTraceless());
    job.traceless = L"YES";
    EXPECT_FALSE(job.IsTraceless());
}

TEST(PrintJobRecords, CopiesAndMovesMapTheirOwnMembers) {
    _PrintInfo job;
    ASSERT_TRUE(job.FromJson(std::string(kPushedJob)));
    job.queueIndex = 4;

    // The copy is changed first and both jobs are written afterwards. A mapping still bound to the
    // source's members would write "P-77" for the copy as well.
    _PrintInfo copy = job;
    copy.printNo = L"COPY";
    copy.setting.marginId = 99;
    EXPECT_EQ(copy.queueIndex, 4);
    EXPECT_EQ(Parse(job.ToJsonString())["printNo"].asString(), "P-77");
    EXPECT_EQ(Parse(copy.ToJsonString())["printNo"].asString(), "COPY");
    EXPECT_EQ(Parse(copy.ToJsonString())["setting"]["marginId"].asInt64(), 99);

    _PrintInfo moved = std::move(copy);
    EXPECT_EQ(moved.queueIndex, 4);
    EXPECT_EQ(Parse(moved.ToJsonString())["printNo"].asString(), "COPY");
    EXPECT_TRUE(moved.FromJson(std::string(R"({"fileName":"新.pdf"})")));
    EXPECT_EQ(moved.fileName, L"新.pdf");

    _PrintInfo assigned;
    // Unlike move construction, the target here already has a mapping, which must go on serving
    // its own members.
    assigned = std::move(moved);
    EXPECT_EQ(Parse(assigned.ToJsonString())["fileName"].asString(), "新.pdf");
}

TEST(PrintJobRecords, ReceivedFile) {
    PrintFileData file =
        ExpectRoundTrip<PrintFileData>(R"({"convertPages":12,"createTime":"c","extName":"docx",
        "fileName":"合同.docx","fileSize":"20480","id":"77","printNo":"P-1","status":6,"targetDocId":"t-1",
        "updateTime":"u"})");
    EXPECT_EQ(file.id, L"77");
    EXPECT_EQ(file.convertPages, 12);

    // The local paths are never written nor read.
    file.sourcePath = L"/home/u/合同.docx";
    file.convertedPath = L"/tmp/c.pdf";
    Json::Value written = Parse(file.ToJsonString());
    EXPECT_FALSE(written.isMember("sourcePath"));
    EXPECT_FALSE(written.isMember("convertedPath"));
    ASSERT_TRUE(file.FromJson(std::string(R"({"sourcePath":"/x","convertedPath":"/y"})")));
    EXPECT_EQ(file.sourcePath, L"/home/u/合同.docx");
    PrintFileData copy = file;
    EXPECT_EQ(copy.convertedPath, L"/tmp/c.pdf");

    struct {
        int32_t status;
        bool converted, failed;
    } cases[] = {{6, true, false}, {4, false, true}, {5, false, true}, {0, false, false}, {3, false, false}};
    // Statuses 0 and 3 are neither converted nor failed, so the two answers are not opposites:
    // "not converted" must not be taken for a failure.
    for (const auto& c : cases) {
        PrintFileData f;
        f.status = c.status;
        EXPECT_EQ(f.IsConverted(), c.converted) << c.status;
        EXPECT_EQ(f.IsConvertFailed(), c.failed) << c.status;
    }
}

// A preview row maps no members: it writes JSON null and an empty query text, and a read reports
// success without storing the path. A true result from FromJson does not mean the row was filled.
TEST(PrintJobRecords, PreviewRowIsNeverJson) {
    FilePreviewData row;
    EXPECT_EQ(row.taskId, -1);
    EXPECT_EQ(row.state, FILE_PREVIEW_ACCEPTED);
    row.filePath = L"/a.pdf";
    row.fileSize = 5;
    EXPECT_EQ(row.ToJsonString(), "null\n");
    EXPECT_EQ(row.ToQueryString(), "");
    EXPECT_TRUE(row.FromJson(std::string(R"({"filePath":"/b.pdf","state":2})")));
    EXPECT_EQ(row.filePath, L"/a.pdf");

    ArrayStruct<FilePreviewData> rows;
    rows.push_back(row);
    ArrayStruct<FilePreviewData> copy = rows;
    EXPECT_EQ(copy[0].fileSize, 5);
}

TEST(PrintJobRecords, FileListsSortByChineseCollation) {
    // The expected order relies on a Chinese locale of the system, so the test is skipped without
    // one.
    if (!ChineseCollationAvailable()) GTEST_SKIP() << "no Chinese locale on this system";
    // By character code 不 (U+4E0D) comes before 啊 (U+554A); by reading
    // "a" comes before "bu".
    ASSERT_LT(std::wstring(L"不"), std::wstring(L"啊"));
    // The path with 不 occurs twice to check that equal paths are both kept.
    std::vector<std::wstring> paths = {L"/d/中文.pdf", L"/d/不.pdf", L"/d/啊.pdf", L"/d/不.pdf"};
    std::vector<PrintFileData> files;
    for (size_t i = 0; i < paths.size(); ++i) {
        PrintFileData f;
        f.sourcePath = paths[i];
        // fileName records the input position, which shows whether members moved together: 啊
        // stands at position 2, sorts first, and must write "2".
        f.fileName = std::to_wstring(i).c_str();
        files.push_back(f);
    }
    SortPrintFiles(files);
    std::vector<std::wstring> got;
    for (const auto& f : files) got.push_back(f.sourcePath.str());
    EXPECT_EQ(got, (std::vector<std::wstring>{L"/d/啊.pdf", L"/d/不.pdf", L"/d/不.pdf", L"/d/中文.pdf"}));
    // Sorted records still map their own members.
    EXPECT_EQ(Parse(files[0].ToJsonString())["fileName"].asString(), "2");

    ArrayStruct<FilePreviewData> rows;
    for (const wchar_t* p : {L"中", L"啊", L"不"}) {
        FilePreviewData r;
        r.filePath = p;
        rows.push_back(r);
    }
    SortFilePreviews(rows);
    EXPECT_EQ(rows[0].filePath, L"啊");
    EXPECT_EQ(rows[1].filePath, L"不");
    EXPECT_EQ(rows[2].filePath, L"中");
}
