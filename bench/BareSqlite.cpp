// The history's floor on the command line: a bare program on libsqlite3's C API that opens the
// file it is given, inserts one row and commits, with the journal mode and synchronous setting
// of the station's history file (WAL, FULL), and exits.
#include <sqlite3.h>

#include <cstdio>

namespace {

bool Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "BareSqlite: %s: %s\n", sql, error != nullptr ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: BareSqlite FILE\n", stderr);
        return 2;
    }
    sqlite3* db = nullptr;
    const bool ok =
        sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
            SQLITE_OK &&
        Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, "PRAGMA synchronous=FULL") &&
        Exec(db, "CREATE TABLE IF NOT EXISTS press (id INTEGER PRIMARY KEY, at TEXT, line TEXT)") &&
        Exec(db, "BEGIN") &&
        Exec(db, "INSERT INTO press (at, line) VALUES (datetime('now'), '数字安全锁编号')") &&
        Exec(db, "COMMIT");
    sqlite3_close(db);
    return ok ? 0 : 1;
}
