#pragma once

// A connection that only one thread ever uses can do without the lock SQLite otherwise takes
// around every call on it: for a writer that steps through millions of rows, a tenth of its
// time. While a TSQLiteOneThreadScope lives on a thread, the connections that thread opens are
// of that kind, and the thread must then keep them, and their statements, to itself.
//
//   TSQLiteDAL dal;
//   { TSQLiteOneThreadScope oneThread; dal.SetDatabaseName(path); }

class TSQLiteOneThreadScope {
public:
    TSQLiteOneThreadScope();
    ~TSQLiteOneThreadScope();
    TSQLiteOneThreadScope(const TSQLiteOneThreadScope&) = delete;
    TSQLiteOneThreadScope& operator=(const TSQLiteOneThreadScope&) = delete;
    // True while a scope lives on the calling thread.
    static bool Active();

private:
    bool FOuter;
};
