/*
 * Exercises CPushDB against a real SQLite file in a temporary directory. The fixture points the
 * singleton at that directory and resets it, the tests drive it through its public calls, and
 * separate SQLite connections inspect or alter the same file as another process would.
 * ResetForTest stands in for a program restart, so a following call has to open the file again.
 * Captured log text is checked both for lines that must appear and for account data that must not.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "platform/soui/core/slog.h"

namespace fs = std::filesystem;

namespace {

// Joins the lines into one string, so a test can search for a text that must be present or absent
// whatever line it is on. The level is ignored. The lock lets lines arrive from several threads.
class CaptureLog : public SOUI::ILogMgr {
public:
    void Log(int, const char*, const char* line) override {
        std::lock_guard<std::mutex> lock(m);
        text += line;
        text += '\n';
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(m);
        return text;
    }

private:
    std::mutex m;
    std::string text;
};

// Runs SQL on the database file through a connection of its own, as the
// other process would.
int64_t Scalar(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Waits up to five seconds for a lock held by CPushDB's own connection, where SQLite would
    // otherwise answer SQLITE_BUSY at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    // Stays -1 when the statement cannot be prepared or yields no row, which keeps a failure apart
    // from a count of 0.
    int64_t v = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    // Finalizing comes before closing, because sqlite3_close refuses a connection with an open
    // statement. A null statement, left by a failed prepare, is accepted.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // sqlite3_exec runs several statements split by semicolons, which one schema case relies on. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

class PushDBTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs and different tests out of each other's
        // directories.
        root = fs::path(testing::TempDir()) / ("pushdb-" + std::to_string(getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        dbPath = (root / "Usdb" / "ZarixSystemDB.db").string();
        std::wstring w = Utf8ToWide(root.string() + "/");
        // The path is captured by value because the resolver stays installed after SetUp has
        // returned.
        CPushDB::SetDataRootResolver([w] { return w; });
        // The singleton outlives each test, so it is reset once the new root is in place;
        // otherwise state from the previous test could carry over.
        CPushDB::GetInstance().ResetForTest();
        SOUI::SetLogManager(&log);
    }
    void TearDown() override {
        // The log manager is a member of the fixture, so its pointer is withdrawn before the
        // fixture is destroyed.
        SOUI::SetLogManager(nullptr);
        CPushDB::GetInstance().ResetForTest();
        fs::remove_all(root);
    }
    static UserSystemInfo Sample(const std::string& id, const std::string& tgc) {
        UserSystemInfo i;
        i.userID = id;
        i.tgc = tgc;
        i.nickname = "O'Brien \"nick\"";
        i.userName = "user'; drop table UserSystemTable; --";
        i.companyName = "公司";
        // This is 2^53 + 1, which a double cannot hold: a detour through floating point would
        // return 9007199254740992.
        i.companyId = 9007199254740993LL;
        return i;
    }

    fs::path root;
    std::string dbPath;
    CaptureLog log;
};

}  // namespace

TEST_F(PushDBTest, FirstStartCreatesPrivateFileAndTables) {
    CPushDB& db = CPushDB::GetInstance();
    // No Load comes first: the query itself opens and creates the database. 0 means open and
    // empty, while a database that cannot be opened gives -1.
    EXPECT_EQ(db.SelectUserSystemTable(), 0);
    EXPECT_TRUE(db.SelectUserSystemTable_tgc("").userID.empty());
    struct stat st;
    ASSERT_EQ(stat((root / "Usdb").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving just the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(dbPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Scalar(dbPath,
                     "select count(*) from SdkDbVision where sdkDbVision='1.0.4.47140' and "
                     "sdkDbVisionNew='1.0.4.47140'"),
              1);
    EXPECT_EQ(
        Scalar(dbPath, "select count(*) from sqlite_master where type='table' and name='ServerTimeTable'"),
        1);
}

TEST_F(PushDBTest, StoresAndReadsTheAccountWithQuotesUnchanged) {
    CPushDB& db = CPushDB::GetInstance();
    ASSERT_TRUE(db.InstallUserSystemTable(Sample("u'1", "TGT-secret-ticket")));
    UserSystemInfo r = db.SelectUserSystemTable_tgc("");
    EXPECT_EQ(r.userID, "u'1");
    EXPECT_EQ(r.tgc, "TGT-secret-ticket");
    EXPECT_EQ(r.nickname, "O'Brien \"nick\"");
    EXPECT_EQ(r.userName, "user'; drop table UserSystemTable; --");
    EXPECT_EQ(r.companyName, "公司");
    EXPECT_EQ(r.companyId, 9007199254740993LL);
    EXPECT_EQ(db.SelectUserSystemTable_tgc("TGT-secret-ticket").userID, "u'1");
    // A ticket that no row holds: an empty record, the ticket not echoed.
    UserSystemInfo other = db.SelectUserSystemTable_tgc("TGT-other");
    EXPECT_TRUE(other.userID.empty());
    EXPECT_TRUE(other.tgc.empty());
    std::string prolong = db.SelectUSTableProlongTime("u'1");
    // Sample sets no time, so the insert supplies it. Thirteen characters is the length of a
    // present-day Unix time in milliseconds, like the value written next.
    EXPECT_EQ(prolong.size(), 13u);
    EXPECT_TRUE(db.UpdateUserSystemTable("u'1", "1700000000000"));
    EXPECT_EQ(db.SelectUSTableProlongTime("u'1"), "1700000000000");

    UserSystemInfo changed = Sample("u'1", "TGT-new");
    changed.nickname = "new";
    EXPECT_TRUE(db.UpdateUserSystemTable(changed));
    EXPECT_EQ(db.SelectUserSystemTable("u'1").nickname, "new");
    // The update finds its row by user id, so an unknown id changes nothing and reports false.
    EXPECT_FALSE(db.UpdateUserSystemTable(Sample("nobody", "x")));

    // A restart of the program keeps the account.
    db.ResetForTest();
    EXPECT_EQ(db.SelectUserSystemTable_tgc("").tgc, "TGT-new");
    // Neither the ticket nor profile data reach the log.
    EXPECT_EQ(log.Text().find("TGT-"), std::string::npos);
    EXPECT_EQ(log.Text().find("O'Brien"), std::string::npos);
    // Shows that the capture was working, without which the two absence checks above would pass on
    // an empty log.
    EXPECT_NE(log.Text().find("Open DB Success"), std::string::npos);
}

TEST_F(PushDBTest, SchemaVersionDecidesWhetherTablesSurvive) {
    struct {
        const char* setup;  // run on the file after a first start with one account
        bool kept;
    } cases[] = {
        {"update SdkDbVision set sdkDbVisionNew='1.0.4.47140'", true},
        {"update SdkDbVision set sdkDbVisionNew='1.0.5'", true},
        {"update SdkDbVision set sdkDbVisionNew='2.0'", true},
        {"update SdkDbVision set sdkDbVisionNew='1.0.10.0'", true},  // newer by number
        {"update SdkDbVision set sdkDbVisionNew='1.0.3.99999'", false},
        {"update SdkDbVision set sdkDbVisionNew='1.0.4.4714'", false},
        {"update SdkDbVision set sdkDbVisionNew=''", false},
        {"update SdkDbVision set sdkDbVisionNew=NULL", false},
        {"delete from SdkDbVision", false},
        {"drop table SdkDbVision", false},
        {"drop table SdkDbVision; create table SdkDbVision(id integer, sdkDbVision text)", false},
    };
    for (const auto& c : cases) {
        CPushDB& db = CPushDB::GetInstance();
        db.ResetForTest();
        fs::remove_all(root / "Usdb");
        ASSERT_TRUE(db.InstallUserSystemTable(Sample("u1", "TGT-1")));
        // The store lets go of the file before the edit, so the next select opens it anew and
        // judges the edited version.
        db.ResetForTest();
        Exec(dbPath, c.setup);
        EXPECT_EQ(db.SelectUserSystemTable(), c.kept ? 1 : 0) << c.setup;
        // Whatever the setup did to the version table, opening leaves it with exactly one row.
        EXPECT_EQ(Scalar(dbPath, "select count(*) from SdkDbVision"), 1) << c.setup;
    }
}

TEST_F(PushDBTest, UnusableDatabaseFailsEveryOperationAndIsLeftAlone) {
    fs::create_directories(root / "Usdb");
    { std::ofstream(dbPath) << std::string(4096, 'x'); }
    CPushDB& db = CPushDB::GetInstance();
    EXPECT_FALSE(db.Load());
    EXPECT_EQ(db.SelectUserSystemTable(), -1);
    EXPECT_FALSE(db.InstallUserSystemTable(Sample("u", "t")));
    EXPECT_TRUE(db.SelectUserSystemTable_tgc("").userID.empty());
    EXPECT_TRUE(db.SelectUserSystemTable_tgc("TGT-x").tgc.empty()) << "not open: an empty record";
    EXPECT_FALSE(db.DeleteUserSystemTableAll());
    // The unchanged size shows that the unreadable file was not replaced by a fresh database. The
    // 26 expected in the log is SQLITE_NOTADB, since the filler lacks SQLite's header.
    EXPECT_EQ(fs::file_size(dbPath), 4096u);
    EXPECT_NE(log.Text().find("Open DB err  Err=[26]"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("SelectUserSystemTable() DB not open"), std::string::npos);

    // An empty data root touches nothing.
    CPushDB::SetDataRootResolver([] { return std::wstring(); });
    db.ResetForTest();
    fs::remove_all(root / "Usdb");
    EXPECT_EQ(db.SelectUserSystemTable(), -1);
    EXPECT_FALSE(fs::exists(root / "Usdb"));
}

TEST_F(PushDBTest, FailedWritesAreReportedAndDeleteNeedsALoadedDatabase) {
    CPushDB& db = CPushDB::GetInstance();
    // Unlike the selects and inserts, the delete does not open the database on its own.
    EXPECT_FALSE(db.DeleteUserSystemTableAll()) << "nothing loaded in this process yet";
    ASSERT_TRUE(db.Load());
    ASSERT_TRUE(db.InstallUserSystemTable(Sample("u", "t")));
    EXPECT_TRUE(db.DeleteUserSystemTableAll());
    EXPECT_EQ(db.SelectUserSystemTable(), 0);
    // The other process drops the table under us: writes now fail and say so.
    Exec(dbPath, "drop table UserSystemTable");
    EXPECT_FALSE(db.InstallUserSystemTable(Sample("u", "t")));
    EXPECT_FALSE(db.UpdateUserSystemTable("u", "1"));
    EXPECT_FALSE(db.DeleteUserSystemTableAll());
    EXPECT_FALSE(db.ReplaceUserSystemTable(Sample("u", "t")));

    EXPECT_TRUE(db.InstallServerTimeTable("a"));
    EXPECT_TRUE(db.InstallServerTimeTable("b"));
    EXPECT_EQ(db.SelectServerTimeTable(), "b");
    // The second install replaced the first value instead of adding a row.
    EXPECT_EQ(Scalar(dbPath, "select count(*) from ServerTimeTable"), 1);
}

TEST_F(PushDBTest, ReplacingTheAccountNeverShowsAnEmptyTableToTheOtherProcess) {
    CPushDB& db = CPushDB::GetInstance();
    ASSERT_TRUE(db.InstallUserSystemTable(Sample("u0", "t0")));
    ASSERT_TRUE(db.InstallUserSystemTable(Sample("u0b", "t0b")));
    std::atomic<bool> done{false};
    std::atomic<int> emptySeen{0}, reads{0};
    // Reads through its own connection, so it sees committed states only. Were the delete and the
    // insert committed separately, a count of 0 could show up between them.
    std::thread reader([&] {
        sqlite3* other = nullptr;
        sqlite3_open(dbPath.c_str(), &other);
        sqlite3_busy_timeout(other, 5000);
        while (!done) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(other, "select count(*) from UserSystemTable", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW) {
                if (sqlite3_column_int(st, 0) == 0) ++emptySeen;
                ++reads;
            }
            // Ends the read on each pass, which releases its lock for the writer and lets the next
            // pass see the newest commit.
            sqlite3_finalize(st);
        }
        sqlite3_close(other);
    });
    for (int k = 0; k < 200; ++k)
        ASSERT_TRUE(db.ReplaceUserSystemTable(Sample("u" + std::to_string(k), "t")));
    done = true;
    reader.join();
    // Without a single successful read, the zero in emptySeen would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(emptySeen.load(), 0);
    EXPECT_EQ(db.SelectUserSystemTable(), 1);
    // The loop ends at k = 199, and the two accounts installed at the start are gone as well.
    EXPECT_EQ(db.SelectUserSystemTable_tgc("").userID, "u199");
}

// Missing trailing parts count as 0, so 1.0.4 equals 1.0.4.0. A malformed text ranks below a valid
// one as a whole: reading the gap in 1..2 as 0 would give 1.0.2, above 1.0, yet -1 is expected.
TEST(PushDBVersions, NumericComparison) {
    struct {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"1.0.4.47140", "1.0.4.47140", 0},
        {"1.0.10.0", "1.0.4.47140", 1},
        {"1.0.4.4714", "1.0.4.47140", -1},
        {"2.0", "1.0.4.47140", 1},
        {"1.0.4", "1.0.4.0", 0},
        {"", "1.0", -1},
        {"x.1", "1.0", -1},
        {"1..2", "1.0", -1},
        {"", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CPushDB::CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}
