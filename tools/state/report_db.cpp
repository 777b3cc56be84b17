#include "state/report_db.h"

#include "output/report_table.h"
#include "state/state_store.h"

#include <sqlite3.h>

namespace scalelink::tool {

std::string ReportTable(const std::string& report)
{
    std::string name;
    for (char c : report) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (word)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

ReportDatabase::~ReportDatabase() { sqlite3_close(db_); }

bool ReportDatabase::Exec(const std::string& sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = std::string("sales database: ") + (message != nullptr ? message : "error");
    sqlite3_free(message);
    return false;
}

bool ReportDatabase::Open(const std::string& path, std::string& error)
{
    if (!MakeParentDirectories(path, error)) return false;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open the sales database \"" + path + "\": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        return false;
    }
    sqlite3_busy_timeout(db_, 10000);
    return Exec("PRAGMA journal_mode=WAL", error);
}

bool ReportDatabase::EnsureColumns(const std::string& table, size_t fields, std::string& error)
{
    if (!Exec("CREATE TABLE IF NOT EXISTS " + table +
                  "(scale TEXT NOT NULL, address TEXT NOT NULL, collected_at TEXT NOT NULL, line TEXT NOT NULL,"
                  " PRIMARY KEY(scale, line))",
              error))
        return false;
    size_t have = 0;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, ("PRAGMA table_info(" + table + ")").c_str(), -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW) ++have;
    sqlite3_finalize(s);
    for (size_t i = have >= 4 ? have - 4 : 0; i < fields; ++i)
        if (!Exec("ALTER TABLE " + table + " ADD COLUMN field_" + std::to_string(i + 1) + " TEXT", error)) return false;
    return true;
}

bool ReportDatabase::Add(const std::string& report, const std::string& scale, const std::string& address,
                         const std::vector<std::string>& lines, size_t& added, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    added = 0;
    const std::string table = ReportTable(report);
    size_t fields = 0;
    std::vector<std::vector<std::string>> split;
    for (const std::string& l : lines) {
        split.push_back(SplitFields(l));
        fields = std::max(fields, split.back().size());
    }
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    bool ok = EnsureColumns(table, fields, error);
    const std::string now = UtcNow();
    for (size_t i = 0; ok && i < lines.size(); ++i) {
        std::string sql = "INSERT OR IGNORE INTO " + table + "(scale, address, collected_at, line";
        std::string values = "?1, ?2, ?3, ?4";
        for (size_t f = 0; f < split[i].size(); ++f) {
            sql += ", field_" + std::to_string(f + 1);
            values += ", ?" + std::to_string(f + 5);
        }
        sql += ") VALUES (" + values + ")";
        sqlite3_stmt* s = nullptr;
        ok = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_text(s, 1, scale.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, address.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, now.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 4, lines[i].c_str(), -1, SQLITE_TRANSIENT);
            for (size_t f = 0; f < split[i].size(); ++f)
                sqlite3_bind_text(s, static_cast<int>(f + 5), split[i][f].c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(s) == SQLITE_DONE;
            added += static_cast<size_t>(sqlite3_changes(db_));
        }
        if (!ok) error = std::string("sales database: ") + sqlite3_errmsg(db_);
        sqlite3_finalize(s);
    }
    if (!ok) {
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

}  // namespace scalelink::tool
