/*
 * Keeps one SQLite connection to the local user database and runs the account, schema-version and
 * server-time statements on it. The account and server-time operations make sure the database is
 * loaded first, except the delete of all accounts, which works only on one that is already loaded.
 * Loading finds the data root, creates the folder and file if needed, drops outdated tables and
 * then creates what is missing, so the version check has to come before table creation. Values are
 * formatted into SQL templates, and the template goes along as separate log text. The shared state
 * is the connection, guarded by m_mutex, and the loaded flag, guarded by m_loadMutex, which is
 * taken first when both are held.
 */
#include "common/sqlite/pushdb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "platform/fsutil/fsutil.h"
#include "platform/soui/core/slog.h"

namespace {

// 60000 ms is one minute: a statement that finds the file locked by another connection waits up to
// this long before it fails as busy.
constexpr int kBusyTimeoutMs = 60000;

std::mutex g_resolverMutex;
// Guarded by g_resolverMutex. While it is empty, LoadNoLock asks the application context for the
// data root instead.
std::function<std::wstring()> g_resolver;

const char* const kCreateSdkDbVision =
    "CREATE TABLE IF NOT EXISTS SdkDbVision(id integer primary key autoincrement,\t\t  create_time not null "
    "default "
    "(datetime(CURRENT_TIMESTAMP,'localtime')),sdkDbVision text,sdkDbVisionNew text);";
const char* const kCreateUserSystemTable =
    "CREATE TABLE IF NOT EXISTS UserSystemTable(id integer primary key autoincrement,\t\t  create_time not "
    "null default "
    "(datetime(CURRENT_TIMESTAMP,'localtime')), \t\t  serviceTimeFailTimes text,heartbeatFailTimes "
    "text,serviceTime "
    "text,\t\t  userID text,nickname text,tgc text,headIcon text,lastTimeServiceTime "
    "text,lastProlongLoginTime "
    "text,roleName text,userName text,companyId integer,companyAddr text,companyDomain text,companyEmail "
    "text,companyName text,companyNo text,companyPhone text);";
const char* const kCreateServerTimeTable =
    "CREATE TABLE \"ServerTimeTable\" (\n\t\t\"id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT "
    "NULL,\n\t\t\"ServerTime\"  "
    "TEXT);";
// The 18 placeholders follow the column list, not the member order of UserSystemInfo, so a new
// column needs a change here and at the same position in InsertStatement. companyId is written as
// a quoted number, which the column's integer affinity turns back into an integer. %q doubles
// single quotes: O'Neil is stored intact because the statement carries O''Neil.
const char* const kInsertUser =
    "insert into "
    "UserSystemTable(serviceTimeFailTimes,heartbeatFailTimes,serviceTime,userID,nickname,tgc,headIcon,"
    "lastTimeServiceTime,roleName,userName,companyId,companyName,companyNo,companyPhone,companyEmail,"
    "companyAddr,"
    "companyDomain,lastProlongLoginTime) \t\t\t\t "
    "values('%q','%q','%q','%q','%q','%q','%q','%q','%q','%q','%lld','%q','%q','%q','%q','%q','%q','%q');";
// userID comes last because it is the key in the where clause. lastProlongLoginTime is left out,
// so a profile update keeps the stored extension time.
const char* const kUpdateUser =
    "update UserSystemTable set "
    "serviceTimeFailTimes='%q',heartbeatFailTimes='%q',serviceTime='%q',nickname='%q',\t\t\t\t "
    "tgc='%q',headIcon='%q',lastTimeServiceTime='%q',roleName='%q',userName='%q',companyId='%lld',"
    "companyName='%q',"
    "companyNo='%q',companyPhone='%q',companyEmail='%q',companyAddr='%q',companyDomain='%q' where "
    "userID='%q';";

// Milliseconds since the system clock's epoch as decimal text; the column it fills,
// lastProlongLoginTime, is a text column.
std::string NowMillisText() {
    using namespace std::chrono;
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// The argument order must match kInsertUser exactly, since the variable arguments are paired with
// placeholders by position only. companyId is cast to long long because int64_t may be a different
// type, while %lld expects long long. The last argument is the current time, not a member of the
// record.
std::string InsertStatement(const UserSystemInfo& i) {
    return SqliteFormat(kInsertUser, i.serviceTimeFailTimes.c_str(), i.heartbeatFailTimes.c_str(),
                        i.serviceTime.c_str(), i.userID.c_str(), i.nickname.c_str(), i.tgc.c_str(),
                        i.headIcon.c_str(), i.lastTimeServiceTime.c_str(), i.roleName.c_str(),
                        i.userName.c_str(), static_cast<long long>(i.companyId), i.companyName.c_str(),
                        i.companyNo.c_str(), i.companyPhone.c_str(), i.companyEmail.c_str(),
                        i.companyAddr.c_str(), i.companyDomain.c_str(), NowMillisText().c_str());
}

}  // namespace

CPushDB& CPushDB::GetInstance() {
    // Allocated on the heap and not deleted, so no destructor closes the connection during static
    // destruction, and code running late in process exit can still use the object. The language
    // makes the first initialisation thread-safe.
    static CPushDB* instance = new CPushDB();  // kept until the process ends
    return *instance;
}

void CPushDB::SetDataRootResolver(std::function<std::wstring()> resolver) {
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

int CPushDB::CompareVersions(const std::string& a, const std::string& b) {
    auto parse = [](const std::string& s, std::vector<long long>& out) {
        if (s.empty()) return false;
        size_t i = 0;
        // The bound includes s.size() so that a trailing dot is noticed: for "1." the second round
        // starts at i = 2, finds an empty part and rejects the text.
        while (i <= s.size()) {
            size_t dot = s.find('.', i);
            std::string part = s.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
            long long value = 0;
            const char* end = part.data() + part.size();
            // Digits only (no sign, no blanks), at most 12 of them.
            if (part.empty() || part.size() > 12 ||
                part.find_first_not_of("0123456789") != std::string::npos ||
                std::from_chars(part.data(), end, value).ptr != end)
                return false;
            out.push_back(value);
            if (dot == std::string::npos) break;
            i = dot + 1;
        }
        return true;
    };
    std::vector<long long> va, vb;
    bool okA = parse(a, va), okB = parse(b, vb);
    // If both failed the result is 0; otherwise the one that parsed is the newer. The lists may be
    // half filled after a failed parse, so they must not be compared.
    if (!okA || !okB) return okA == okB ? 0 : (okA ? 1 : -1);
    size_t n = std::max(va.size(), vb.size());
    for (size_t k = 0; k < n; ++k) {
        long long x = k < va.size() ? va[k] : 0, y = k < vb.size() ? vb[k] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Runs one statement under m_mutex and turns exceptions into -1. The mutex is not recursive, so a
// method already holding m_mutex must call m_db directly. Callers that format user values into sql
// must pass the template as logText, because without it the full statement text is logged.
int CPushDB::ExecuteDML(const std::string& sql, const char* logText) {
    if (sql.empty()) return 0;
    const char* shown = logText ? logText : sql.c_str();
    // Taken before the lock, so the logged time includes waiting for other threads' statements.
    auto start = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays -1 if ExecDML throws, which lets callers tell a failure from a statement that changed
    // 0 rows.
    int result = -1;
    try {
        result = m_db->ExecDML(sql);
    } catch (const CSqliteException& e) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "ExecuteDML fail sql=[%s],err=[%d],msg=[%s]", shown, e.Code(), e.what());
    } catch (const std::exception&) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "ExecuteDML fail sql=[%s]", shown);
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    ZLOG(SOUI::LOG_LEVEL_INFO, "GetChanelPanelTableStruct : Write DB sql = [%s] time = [%d]", shown,
         static_cast<int>(ms));
    return result;
}

// Follows the locking and logging rules of ExecuteDML. Null means failure or an empty text, while
// a query without rows is a non-null object at its end, so callers test the pointer before calling
// Eof. The caller owns the result.
std::unique_ptr<CSqliteQuery> CPushDB::ExecuteQuery(const std::string& sql, const char* logText) {
    if (sql.empty()) return nullptr;
    const char* shown = logText ? logText : sql.c_str();
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        return m_db->ExecQuery(sql);
    } catch (const CSqliteException& e) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "ExecuteQuery fail sql=[%s],err=[%d],msg=[%s]", shown, e.Code(), e.what());
    } catch (const std::exception&) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "ExecuteQuery fail sql=[%s]", shown);
    }
    return nullptr;
}

bool CPushDB::Load() {
    std::lock_guard<std::mutex> lock(m_loadMutex);
    return LoadNoLock();
}

// Expects m_loadMutex to be held. m_loaded is set only after the open and the table setup have
// both gone through, so after a failure the next call starts again from the resolver. The nested
// ExecuteDML and ExecuteQuery calls take m_mutex, which gives the lock order load mutex first,
// then statement mutex.
bool CPushDB::LoadNoLock() {
    if (m_loaded) return true;
    std::wstring root;
    {
        std::lock_guard<std::mutex> lock(g_resolverMutex);
        // The resolver runs with g_resolverMutex held, so it must not call SetDataRootResolver,
        // which would lock the same mutex again.
        root = g_resolver ? g_resolver() : CAppContext::GetInstance().GetDataRootDir();
    }
    if (root.empty()) return false;
    std::string folder = WideToUtf8(root);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/Usdb";
    if (!platform::MakeFolderTree(folder)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "Open DB err  Err=[%d],msg=[%s]", errno,
             "cannot create the database folder");
        return false;
    }
    std::string path = folder + "/ZarixSystemDB.db";
    bool ok = false;
    try {
        struct stat st;
        // An existing file may hold tables of an older schema, so it goes through the version
        // check first; InitUserTable then recreates whatever the check dropped. In the other
        // branch there is nothing to check, and the tables are created directly.
        if (stat(path.c_str(), &st) == 0) {
            m_db->Open(path);
            m_db->SetBusyTimeout(kBusyTimeoutMs);
            CheckSdkDbVision();
            InitUserTable();
        } else {
            // Creating the file here, before SQLite opens it, fixes its mode at 0600 instead of
            // leaving it to SQLite's default. O_EXCL makes the call fail if the name has appeared
            // since the stat, for instance because the other process was quicker. That error is
            // only logged, and the open below still decides whether loading succeeds.
            int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
            // errno is saved at once, because later calls may overwrite it before it is logged.
            int err = fd < 0 ? errno : 0;
            if (fd >= 0) close(fd);
            ZLOG(SOUI::LOG_LEVEL_INFO, "ServiceWorkerThread CreateLimitedAccessFileByAdmin err = [%d]", err);
            m_db->Open(path);
            m_db->SetBusyTimeout(kBusyTimeoutMs);
            InitUserTable();
        }
        ok = true;
    } catch (const CSqliteException& e) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "Open DB err  Err=[%d],msg=[%s]", e.Code(), e.what());
    } catch (const std::exception&) {
    }
    if (!ok) {
        // Closes a connection that may be open but only partly set up, so that a retry begins from
        // a closed one.
        m_db->Close();
        return false;
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "Open DB Success");
    m_loaded = true;
    return true;
}

// Drops all three tables in each of three cases: no version table, a version table without the
// sdkDbVisionNew column, or a stored version older than kSdkDbVision. It creates nothing itself
// and returns true either way; InitUserTable must follow. Dropping also discards the stored
// account, so raising kSdkDbVision removes the sign-in data of existing users at the next load.
bool CPushDB::CheckSdkDbVision() {
    // Table and column presence run directly on the connection: their
    // errors fail the load.
    if (m_db->ExecScalar("select count(*) from sqlite_master where type='table' and name='SdkDbVision'") <=
        0) {
        DropTable();
        ZLOG(SOUI::LOG_LEVEL_WARN, "CPushDB::CheckSdkDbVision() SdkDbVision table not Exists DropTable()");
        return true;
    }
    // sqlite_master keeps the text of the CREATE statement, so searching it for the column name
    // shows whether the table has that column. The check has to precede SelectSdkDbVision, whose
    // select names the column.
    if (m_db->ExecScalar(
            "select count(*) from sqlite_master where name='SdkDbVision' and sql like '%sdkDbVisionNew%'") <=
        0) {
        DropTable();
        ZLOG(SOUI::LOG_LEVEL_WARN, "CPushDB::CheckSdkDbVision() sdkDbVisionNew field not Exists DropTable()");
        return true;
    }
    std::string stored = SelectSdkDbVision();
    if (CompareVersions(stored, kSdkDbVision) < 0) {
        DropTable();
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "CPushDB::CheckSdkDbVision() SDK_DB_VISION=%s  sSdkDbVision=%s DropTable()", kSdkDbVision,
             stored.c_str());
    }
    return true;
}

std::string CPushDB::SelectSdkDbVision() {
    const char* sql = "select sdkDbVisionNew from SdkDbVision;";
    ZLOG(SOUI::LOG_LEVEL_INFO, "CPushDB::SelectSdkDbVision() SQL = [%s]", sql);
    auto q = ExecuteQuery(sql);
    if (!q) return std::string();
    if (q->Eof()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CPushDB::SelectSdkDbVision() empty");
        return std::string();
    }
    return q->GetString("sdkDbVisionNew");
}

// A failed drop is logged and the remaining tables are still tried. IF EXISTS makes a missing
// table no error.
bool CPushDB::DropTable() {
    const char* drops[] = {"DROP TABLE IF EXISTS SdkDbVision;", "DROP TABLE IF EXISTS UserSystemTable;",
                           "DROP TABLE IF EXISTS ServerTimeTable;"};
    for (const char* sql : drops) {
        if (ExecuteDML(sql) < 0) ZLOG(SOUI::LOG_LEVEL_WARN, "CPushDB::DropTable() Error %s", sql);
    }
    return true;
}

// Creates the missing tables and leaves existing ones with their rows, so it can run at every
// load. Failures of the create statements are logged rather than thrown.
void CPushDB::InitUserTable() {
    // Must be read before the create statement, since afterwards the table would be found in both
    // cases. It limits the version row to a newly made table, so restarts do not add further rows.
    bool existed = m_db->TableExists("SdkDbVision");
    int res = ExecuteDML(kCreateSdkDbVision);
    if (!existed) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "CPushDB::InitUserTable()  isSdkDbVisionExist false");
        if (m_db->TableExists("SdkDbVision")) {
            // Both columns get the same version, but SelectSdkDbVision reads only sdkDbVisionNew.
            std::string insert =
                SqliteFormat("insert into SdkDbVision(sdkDbVision,sdkDbVisionNew) values('%q','%q');",
                             kSdkDbVision, kSdkDbVision);
            ZLOG(SOUI::LOG_LEVEL_INFO, "CPushDB::InitUserTable()  insertSdkDbVision SQL = [%s]",
                 insert.c_str());
            int ins = ExecuteDML(insert);
            if (ins != 1)
                ZLOG(SOUI::LOG_LEVEL_WARN, "CPushDB::InitUserTable()  insertSdkDbVision Error res=%d", ins);
        }
    }
    // The initialisers run in the order written, so the create statements are executed while this
    // array is being built; the loop below only reports on them.
    struct {
        const char* table;
        int result;
    } created[] = {
        {"SdkDbVision", res},
        {"UserSystemTable", ExecuteDML(kCreateUserSystemTable)},
        // The statement has no IF NOT EXISTS clause: it is run
        // only when the table is missing, so that every start
        // after the first logs no failed statement.
        {"ServerTimeTable", m_db->TableExists("ServerTimeTable") ? 0 : ExecuteDML(kCreateServerTimeTable)}};
    for (const auto& c : created) {
        if (c.result >= 0) continue;
        // A create can fail although the table is there, for example when the other process makes
        // ServerTimeTable between the existence test and the statement. That is logged as
        // information, and only a table still missing gets a warning.
        if (m_db->TableExists(c.table)) {
            ZLOG(SOUI::LOG_LEVEL_INFO, "%s tableExists res=%d", c.table, c.result);
        } else {
            ZLOG(SOUI::LOG_LEVEL_WARN, "Create %s Error res=%d", c.table, c.result);
        }
    }
}

// Reads by column name, so the column order of "select *" does not matter. lastProlongLoginTime
// has no member in the record; SelectUSTableProlongTime fetches it separately. The query must
// stand on a row, which callers ensure by testing Eof first.
UserSystemInfo CPushDB::ReadRow(const CSqliteQuery& q) {
    UserSystemInfo r;
    r.serviceTimeFailTimes = q.GetString("serviceTimeFailTimes");
    r.heartbeatFailTimes = q.GetString("heartbeatFailTimes");
    r.serviceTime = q.GetString("serviceTime");
    r.userID = q.GetString("userID");
    r.nickname = q.GetString("nickname");
    r.tgc = q.GetString("tgc");
    r.headIcon = q.GetString("headIcon");
    r.lastTimeServiceTime = q.GetString("lastTimeServiceTime");
    r.roleName = q.GetString("roleName");
    r.userName = q.GetString("userName");
    r.companyAddr = q.GetString("companyAddr");
    r.companyDomain = q.GetString("companyDomain");
    r.companyEmail = q.GetString("companyEmail");
    r.companyName = q.GetString("companyName");
    r.companyNo = q.GetString("companyNo");
    r.companyPhone = q.GetString("companyPhone");
    r.companyId = q.GetInt64("companyId");
    return r;
}

// Adds a row without looking for an existing one. The table has no unique constraint on userID, so
// a second call for the same user leaves two rows; ReplaceUserSystemTable is the way to keep just
// one.
bool CPushDB::InstallUserSystemTable(const UserSystemInfo& info) {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "InstallUserSystemTable( UserSystemInfo info ) DB Not Open");
        return false;
    }
    std::string sql = InsertStatement(info);
    ZLOG(SOUI::LOG_LEVEL_INFO, " CPushDB::InstallUserSystemTable(UserSystemInfo info) SQL = [%s]",
         kInsertUser);
    return ExecuteDML(sql, kInsertUser) >= 0;
}

bool CPushDB::ReplaceUserSystemTable(const UserSystemInfo& info) {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "InstallUserSystemTable( UserSystemInfo info ) DB Not Open");
        return false;
    }
    std::string insert = InsertStatement(info);
    // Taken after Load, which may need both mutexes, and held over the whole transaction so that
    // no other thread's statement on this connection slips into it. For the same reason the
    // statements go to m_db directly: ExecuteDML would lock m_mutex a second time.
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        // IMMEDIATE takes SQLite's write lock here rather than at the delete, so waiting for
        // another writer happens before anything has changed. It stands outside the inner try
        // because a failed BEGIN leaves no transaction to roll back.
        m_db->ExecDML("BEGIN IMMEDIATE;");
        try {
            m_db->ExecDML("delete from UserSystemTable");
            m_db->ExecDML(insert);
            m_db->ExecDML("COMMIT;");
        } catch (...) {
            // Without the rollback the connection would stay inside the transaction and the next
            // BEGIN would fail. An SQLite error from the rollback itself is swallowed so that the
            // original exception is the one rethrown and logged.
            try {
                m_db->ExecDML("ROLLBACK;");
            } catch (const CSqliteException&) {
            }
            throw;
        }
    } catch (const CSqliteException& e) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "ExecuteDML fail sql=[%s],err=[%d],msg=[%s]", kInsertUser, e.Code(),
             e.what());
        return false;
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "CPushDB::ReplaceUserSystemTable(UserSystemInfo info) SQL = [%s]",
         kInsertUser);
    return true;
}

int CPushDB::SelectUserSystemTable() {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "SelectUserSystemTable() DB not open");
        return -1;
    }
    auto q = ExecuteQuery("select count(*) from UserSystemTable;");
    if (!q) return -1;
    // No Eof test is needed, because count(*) yields one row even for an empty table.
    return static_cast<int>(q->GetInt64At(0));
}

// An unknown user, a failed query and a failed load all give a default record with empty texts and
// companyId 0. UpdateUserSystemTable relies on this when it tests the ticket.
UserSystemInfo CPushDB::SelectUserSystemTable(const std::string& userId) {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "SelectUserSystemTable(string userId) DB not open");
        return UserSystemInfo();
    }
    const char* tmpl = "select * from UserSystemTable where userID='%q';";
    ZLOG(SOUI::LOG_LEVEL_INFO, "SelectUserSystemTable(string userId) SQL = [%s]", tmpl);
    auto q = ExecuteQuery(SqliteFormat(tmpl, userId.c_str()), tmpl);
    if (!q || q->Eof()) return UserSystemInfo();
    UserSystemInfo r = ReadRow(*q);
    r.userID = userId;
    return r;
}

// An empty ticket means no filter: the first row the select returns is used, which suits a table
// holding a single account. A non-empty ticket must match exactly.
UserSystemInfo CPushDB::SelectUserSystemTable_tgc(const std::string& tgc) {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "SelectUserSystemTable_tgc(string tgc) DB not open");
        return UserSystemInfo();
    }
    const char* tmpl =
        tgc.empty() ? "select * from UserSystemTable;" : "select * from UserSystemTable where tgc='%q';";
    ZLOG(SOUI::LOG_LEVEL_INFO, "SelectUserSystemTable_tgc(string myTgc) SQL = [%s]", tmpl);
    auto q = ExecuteQuery(tgc.empty() ? std::string(tmpl) : SqliteFormat(tmpl, tgc.c_str()), tmpl);
    // No row: an empty record, without the ticket asked for.
    if (!q || q->Eof()) return UserSystemInfo();
    UserSystemInfo r = ReadRow(*q);
    if (!tgc.empty()) r.tgc = tgc;
    return r;
}

std::string CPushDB::SelectUSTableProlongTime(const std::string& userId) {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CPushDB::SelectUSTableProlongTime(string userId) DB not open");
        return std::string();
    }
    const char* tmpl = "select lastProlongLoginTime from UserSystemTable where userID='%q';";
    try {
        ZLOG(SOUI::LOG_LEVEL_INFO, "CPushDB::SelectUSTableProlongTime(string userId) SQL = [%s]", tmpl);
        auto q = ExecuteQuery(SqliteFormat(tmpl, userId.c_str()), tmpl);
        if (!q || q->Eof()) return std::string();
        return q->GetString("lastProlongLoginTime");
    } catch (const std::exception&) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CPushDB::SelectUSTableProlongTime(string userId) error");
        return std::string();
    }
}

// Success means the statement ran, not that a row matched: for an unknown userId ExecuteDML gives
// 0 and the result is still true.
bool CPushDB::UpdateUserSystemTable(const std::string& userId, const std::string& lastProlongLoginTime) {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "CPushDB::UpdateUserSystemTable(string userId,string lastProlongLoginTime) DB not open");
        return false;
    }
    const char* tmpl = "update UserSystemTable set lastProlongLoginTime='%q' where userID='%q';";
    ZLOG(SOUI::LOG_LEVEL_WARN,
         "CPushDB::UpdateUserSystemTable(string userId,string lastProlongLoginTime) SQL = [%s]", tmpl);
    return ExecuteDML(SqliteFormat(tmpl, lastProlongLoginTime.c_str(), userId.c_str()), tmpl) >= 0;
}

bool CPushDB::UpdateUserSystemTable(const UserSystemInfo& i) {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "UpdateUserSystemTable( UserInfo info ) DB not open");
        return false;
    }
    // An update matching no row would count as success with 0 changes, so the row is looked up
    // first. The result is false when the user is not stored or the stored ticket is empty; such
    // an account cannot be filled in through this method.
    if (SelectUserSystemTable(i.userID).tgc.empty()) return false;
    std::string sql = SqliteFormat(
        kUpdateUser, i.serviceTimeFailTimes.c_str(), i.heartbeatFailTimes.c_str(), i.serviceTime.c_str(),
        i.nickname.c_str(), i.tgc.c_str(), i.headIcon.c_str(), i.lastTimeServiceTime.c_str(),
        i.roleName.c_str(), i.userName.c_str(), static_cast<long long>(i.companyId), i.companyName.c_str(),
        i.companyNo.c_str(), i.companyPhone.c_str(), i.companyEmail.c_str(), i.companyAddr.c_str(),
        i.companyDomain.c_str(), i.userID.c_str());
    ZLOG(SOUI::LOG_LEVEL_INFO, " CPushDB::UpdateUserSystemTable(UserSystemInfo info) SQL = [%s]",
         kUpdateUser);
    return ExecuteDML(sql, kUpdateUser) >= 0;
}

// Does not call Load, so signing out never creates or opens a database just to empty it. Deleting
// from an already empty table changes 0 rows and still returns true.
bool CPushDB::DeleteUserSystemTableAll() {
    {
        std::lock_guard<std::mutex> lock(m_loadMutex);
        if (!m_loaded) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "DeleteUserSystemTableAll() DB not open");
            return false;
        }
    }
    const char* sql = "delete from UserSystemTable";
    ZLOG(SOUI::LOG_LEVEL_INFO, "DeleteUserSystemTableAll SQL = [%s]", sql);
    return ExecuteDML(sql) >= 0;
}

// An empty text stands for no stored time as well as for a failed load or query.
std::string CPushDB::SelectServerTimeTable() {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "SelectServerTimeTable() DB Not Open");
        return std::string();
    }
    auto q = ExecuteQuery("select * from ServerTimeTable;");
    if (!q || q->Eof()) return std::string();
    return q->GetString("ServerTime");
}

bool CPushDB::InstallServerTimeTable(const std::string& serverTime) {
    if (!Load()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "InstallServerTimeTable() DB Not Open");
        return false;
    }
    const char* tmpl = "replace into ServerTimeTable(id,ServerTime) values('1','%q');";
    // The fixed id 1 makes each call overwrite the same row, which keeps the table at one row.
    // SQLite does not count the row removed by REPLACE, so the first call and later ones both
    // report 1 change.
    return ExecuteDML(SqliteFormat(tmpl, serverTime.c_str()), tmpl) == 1;
}

void CPushDB::Unload() {
    ZLOG(SOUI::LOG_LEVEL_INFO, "Unload DB");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_db->Close();
}

void CPushDB::ResetForTest() {
    // Both mutexes are taken in the same order as during loading; the reverse order could deadlock
    // with a thread inside Load. Holding both changes the connection and the flag together.
    std::lock_guard<std::mutex> loadLock(m_loadMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_db->Close();
    m_loaded = false;
}
