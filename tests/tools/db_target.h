// Where a test keeps a state store or a sales database: an SQLite file in
// its temporary folder, or, when SCALELINK_TEST_POSTGRESQL names the
// throwaway PostgreSQL server that the test command starts (a URI of its
// database postgres), a database of the test's own made there. The same
// tests run on both; Sql() picks a statement's form for the backend in use.
#pragma once

#include "state/sql_backend.h"
#include "tool_process.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace scalelink::test {

// The server's URI, or empty for SQLite.
inline std::string PostgresServer()
{
    const char* uri = std::getenv("SCALELINK_TEST_POSTGRESQL");
    return uri != nullptr ? uri : "";
}

inline bool OnPostgres() { return !PostgresServer().empty(); }

// The statement for SQLite or for PostgreSQL.
inline std::string Sql(const std::string& sqlite, const std::string& postgresql)
{
    return OnPostgres() ? postgresql : sqlite;
}

inline std::string DbTarget(const std::string& name)
{
    const std::string server = PostgresServer();
    if (server.empty()) return TempPath(name);
    static int serial = 0;
    std::string database = "t" + std::to_string(getpid()) + "_" + std::to_string(++serial) + "_";
    for (char c : name) database += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
    std::string error;
    const auto admin = tool::SqlBackend::Open(server, "test server", error);
    EXPECT_NE(admin, nullptr) << error;
    if (admin != nullptr) {
        EXPECT_TRUE(admin->Exec("CREATE DATABASE " + database, error)) << error;
    }
    const size_t at = server.find("/postgres");
    EXPECT_NE(at, std::string::npos) << server;
    return server.substr(0, at) + "/" + database + server.substr(at + 9);
}

// The rows of a query, each row's columns joined by "|" (NULL as "").
inline std::vector<std::string> DbQuery(const std::string& target, const std::string& sql)
{
    std::vector<std::string> out;
    std::string error;
    const auto db = tool::SqlBackend::Open(target, "test database", error);
    if (db == nullptr) {
        ADD_FAILURE() << error;
        return out;
    }
    std::vector<tool::SqlRow> rows;
    if (!db->Run(sql, {}, &rows, error)) {
        ADD_FAILURE() << error << ": " << sql;
        return out;
    }
    for (const tool::SqlRow& r : rows) {
        std::string row;
        for (size_t i = 0; i < r.size(); ++i) row += (i ? "|" : "") + r[i].AsText();
        out.push_back(row);
    }
    return out;
}

inline void DbExec(const std::string& target, const std::string& sql)
{
    std::string error;
    const auto db = tool::SqlBackend::Open(target, "test database", error);
    ASSERT_NE(db, nullptr) << error;
    EXPECT_TRUE(db->Exec(sql, error)) << error << ": " << sql;
}

// Text as the database keeps it (on a server, UTF-8).
inline std::string DbStoredText(const std::string& target, const std::string& text)
{
    std::string error;
    const auto db = tool::SqlBackend::Open(target, "test database", error);
    EXPECT_NE(db, nullptr) << error;
    return db != nullptr ? db->StoredText(text) : text;
}

// The tables of the database; none for a file that is not there.
inline std::vector<std::string> DbTables(const std::string& target)
{
    return DbQuery(target, Sql("select name from sqlite_master where type = 'table' order by name",
                               "select table_name from information_schema.tables where table_schema = "
                               "current_schema() order by 1"));
}

// Removes an SQLite file and its journal (a server's database is thrown
// away with the server).
inline void RemoveDb(const std::string& target)
{
    if (OnPostgres()) return;
    for (const std::string& p : {target, target + "-wal", target + "-shm"}) std::remove(p.c_str());
}

}  // namespace scalelink::test
