/*
 * Runs SQL over one SQLite connection and hands back results as a cursor. ExecQuery takes the
 * first step itself, so a loop reads the row, then calls NextRow until Eof. ExecScalar and
 * TableExists are built on ExecQuery, and failing SQLite calls surface as CSqliteException.
 */
#include "common/sqlite/sqlitedb.h"

#include <cstdarg>

int CSqliteQuery::FieldIndex(const char* name) const {
    int n = sqlite3_column_count(m_stmt);
    for (int i = 0; i < n; ++i) {
        const char* col = sqlite3_column_name(m_stmt, i);
        // The match ignores ASCII case, and the leftmost of duplicate column names wins.
        if (col && sqlite3_stricmp(col, name) == 0) return i;
    }
    return -1;
}

std::string CSqliteQuery::GetString(const char* name) const {
    if (m_eof) return std::string();
    int i = FieldIndex(name);
    if (i < 0) return std::string();
    const unsigned char* text = sqlite3_column_text(m_stmt, i);
    if (!text) return std::string();
    // The byte count is asked after the text, since the conversion to UTF-8 can change it; passing
    // it keeps embedded NULs.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(m_stmt, i)));
}

int64_t CSqliteQuery::GetInt64(const char* name) const {
    if (m_eof) return 0;
    int i = FieldIndex(name);
    if (i < 0) return 0;
    return sqlite3_column_int64(m_stmt, i);
}

int64_t CSqliteQuery::GetInt64At(int i) const {
    if (m_eof || i < 0 || i >= sqlite3_column_count(m_stmt)) return 0;
    return sqlite3_column_int64(m_stmt, i);
}

void CSqliteQuery::NextRow() {
    // Stepping a finished statement again could restart it from the first row.
    if (m_eof) return;
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) {
        m_eof = true;
    } else if (rc != SQLITE_ROW) {
        // Set before the throw, so getters called afterwards answer empty or 0.
        m_eof = true;
        throw CSqliteException(rc, sqlite3_errstr(rc));
    }
}

void CSqliteDB::Open(const std::string& path) {
    Close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The message is copied before the close frees the handle that holds it; a failed open
        // usually still yields a handle.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw CSqliteException(rc, msg);
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

void CSqliteDB::Close() {
    if (m_db) {
        // With a query still alive, close_v2 defers the real close until its statement is
        // finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void CSqliteDB::SetBusyTimeout(int ms) {
    // Kept so that a later Open applies it too.
    m_busyTimeoutMs = ms;
    if (m_db) sqlite3_busy_timeout(m_db, ms);
}

void CSqliteDB::Throw(int rc) const {
    throw CSqliteException(rc, m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
}

int CSqliteDB::ExecDML(const std::string& sql) {
    if (!m_db) throw CSqliteException(SQLITE_MISUSE, "database not open");
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Throw(rc);
    return sqlite3_changes(m_db);
}

std::unique_ptr<CSqliteQuery> CSqliteDB::ExecQuery(const std::string& sql) {
    if (!m_db) throw CSqliteException(SQLITE_MISUSE, "database not open");
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) Throw(rc);
    // Blank or comment-only SQL prepares successfully but yields no statement.
    if (!stmt) throw CSqliteException(SQLITE_MISUSE, "empty statement");
    rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // Copied first, because the finalize may change the connection's error text.
        std::string msg = sqlite3_errmsg(m_db);
        sqlite3_finalize(stmt);
        throw CSqliteException(rc, msg);
    }
    return std::make_unique<CSqliteQuery>(stmt, rc == SQLITE_DONE);
}

int64_t CSqliteDB::ExecScalar(const std::string& sql) {
    auto q = ExecQuery(sql);
    if (q->Eof()) return 0;
    return q->GetInt64At(0);
}

bool CSqliteDB::TableExists(const std::string& table) {
    std::string sql =
        SqliteFormat("select count(*) from sqlite_master where type='table' and name='%q'", table.c_str());
    return ExecScalar(sql) > 0;
}

std::string SqliteFormat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char* text = sqlite3_vmprintf(fmt, ap);
    va_end(ap);
    // A null result, as when memory runs out, becomes an empty string.
    std::string out = text ? text : "";
    sqlite3_free(text);
    return out;
}
