// Reads rows of a SQLite database file as text, for tests that check what a writer stored.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace klvn::test
{
/// Every row of the query as texts (null columns empty); empty when the file cannot be read.
inline std::vector<std::vector<std::string>> sqliteRows(const std::filesystem::path& file,
                                                        const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
    {
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
            {
                const auto* text = sqlite3_column_text(statement, c);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(std::move(row));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}
} // namespace klvn::test
