// A thin wrapper over one SQLite connection: open, one-shot statements,
// queries positioned on their first row, scalars and table presence.
// Failures raise CSqliteException with SQLite's result code and message.
// A connection object is used by one thread at a time; the caller locks.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class CSqliteException : public std::runtime_error {
public:
    CSqliteException(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

// A query standing on its current row (or at its end).  Owns the statement.
class CSqliteQuery {
public:
    explicit CSqliteQuery(sqlite3_stmt* stmt, bool atEnd) : m_stmt(stmt), m_eof(atEnd) {}
    ~CSqliteQuery() { sqlite3_finalize(m_stmt); }
    CSqliteQuery(const CSqliteQuery&) = delete;
    CSqliteQuery& operator=(const CSqliteQuery&) = delete;

    bool Eof() const { return m_eof; }
    // Index of the named column, -1 when the result has no such column.
    int FieldIndex(const char* name) const;
    // Text of the named column; empty for NULL, a missing column or at end.
    std::string GetString(const char* name) const;
    // Integer of the named column; 0 for NULL, a missing column or at end.
    int64_t GetInt64(const char* name) const;
    int64_t GetInt64At(int column) const;
    void NextRow();

private:
    sqlite3_stmt* m_stmt;
    bool m_eof;
};

class CSqliteDB {
public:
    CSqliteDB() = default;
    ~CSqliteDB() { Close(); }
    CSqliteDB(const CSqliteDB&) = delete;
    CSqliteDB& operator=(const CSqliteDB&) = delete;

    // Opens (creating when missing) the file at a UTF-8 path, read-write.
    void Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    void SetBusyTimeout(int ms);

    // Runs one or more statements; answers the rows changed by the last one.
    int ExecDML(const std::string& sql);
    // Prepares and steps once; the query stands on its first row or end.
    std::unique_ptr<CSqliteQuery> ExecQuery(const std::string& sql);
    // The first column of the first row as an integer; 0 when there is none.
    int64_t ExecScalar(const std::string& sql);
    bool TableExists(const std::string& table);

private:
    [[noreturn]] void Throw(int rc) const;

    sqlite3* m_db = nullptr;
    int m_busyTimeoutMs = 60000;
};

// SQLite's own formatting ("%q" doubles single quotes, "%Q" quotes or NULL).
std::string SqliteFormat(const char* fmt, ...);
