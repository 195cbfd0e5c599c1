// CPushDB: the local user database "Usdb/ZarixSystemDB.db" under the per-user
// data root, shared by the desktop program and the service.
//
// It keeps the signed-in account (one row of UserSystemTable with its
// sign-on ticket), a schema-version table (SdkDbVision) that decides at each
// start whether the stored tables survive, and a one-row ServerTimeTable.
// The file is created 0600 in a 0700 folder; values go into statements
// through SQLite's "%q" quoting; log lines show statement templates, never
// the values (tickets and profile data stay out of the log).
//
// Thread-safe: statements are serialised by one mutex; loading by another,
// always taken before it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/sqlite/sqlitedb.h"

// One row of UserSystemTable as callers handle it (UTF-8 texts).
struct UserSystemInfo {
    std::string serviceTimeFailTimes;
    std::string heartbeatFailTimes;
    std::string serviceTime;
    std::string userID;
    std::string nickname;
    std::string tgc;
    std::string headIcon;
    std::string lastTimeServiceTime;
    std::string roleName;
    std::string userName;
    std::string companyAddr;
    std::string companyDomain;
    std::string companyEmail;
    std::string companyName;
    std::string companyNo;
    std::string companyPhone;
    int64_t companyId = 0;
};

class CPushDB {
public:
    // The schema version of this build.
    static constexpr const char* kSdkDbVision = "1.0.4.47140";

    static CPushDB& GetInstance();

    // Where the per-user data root comes from: the application context's
    // data root unless a resolver is installed (tests install their own).
    // An empty root means the database cannot be opened.
    static void SetDataRootResolver(std::function<std::wstring()> resolver);

    // Opens the file and puts its tables in place once; true when open.
    bool Load();

    // One-shot statement: rows changed, or -1 when it failed (logged with the
    // template, not the values).  An empty text answers 0.
    int ExecuteDML(const std::string& sql, const char* logText = nullptr);
    // A query standing on its first row or end; null on failure.
    std::unique_ptr<CSqliteQuery> ExecuteQuery(const std::string& sql, const char* logText = nullptr);

    bool CheckSdkDbVision();
    std::string SelectSdkDbVision();
    bool DropTable();
    void InitUserTable();

    // Inserts a row (stamping the current time in milliseconds as the last
    // ticket extension); false when the database cannot be loaded or the
    // statement failed.
    bool InstallUserSystemTable(const UserSystemInfo& info);
    // Replaces every stored row by this one in one transaction, so that the
    // other process never sees the table empty in between.
    bool ReplaceUserSystemTable(const UserSystemInfo& info);
    // Row count; -1 when the database cannot be loaded or the query failed.
    int SelectUserSystemTable();
    UserSystemInfo SelectUserSystemTable(const std::string& userId);
    UserSystemInfo SelectUserSystemTable_tgc(const std::string& tgc);
    std::string SelectUSTableProlongTime(const std::string& userId);
    bool UpdateUserSystemTable(const std::string& userId, const std::string& lastProlongLoginTime);
    bool UpdateUserSystemTable(const UserSystemInfo& info);
    // Deletes every row; false when the database has not been loaded in this
    // process or the statement failed.
    bool DeleteUserSystemTableAll();
    std::string SelectServerTimeTable();
    bool InstallServerTimeTable(const std::string& serverTime);
    void Unload();

    // For tests: forget the connection so that the next operation loads
    // again (with the resolver's current root).
    void ResetForTest();

    // Numeric comparison of dotted version texts ("1.0.10.0" > "1.0.4.47140");
    // missing parts count as 0, an empty or non-numeric text is the oldest.
    static int CompareVersions(const std::string& a, const std::string& b);

private:
    CPushDB() = default;
    bool LoadNoLock();
    static UserSystemInfo ReadRow(const CSqliteQuery& q);

    std::unique_ptr<CSqliteDB> m_db = std::make_unique<CSqliteDB>();
    bool m_loaded = false;
    std::mutex m_loadMutex;  // taken before m_mutex, never after
    std::mutex m_mutex;      // serialises statements on the connection
};
