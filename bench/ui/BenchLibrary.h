#pragma once

// A library made by vqnotes-cli gen in a temporary folder and opened by the program's start-up,
// for the benchmarks of the views. Raises a fatal error when it cannot be made.

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class TNoteMgr;
class TSuperCT;
class TTagMgr;

class TBenchGenLibrary {
public:
    // AGenArgs: what follows "gen" ("--notes", "1000", "--tags", "10000", ...).
    explicit TBenchGenLibrary(const QStringList& AGenArgs);
    ~TBenchGenLibrary();

    TTagMgr* Tags = nullptr;
    TNoteMgr* Notes = nullptr;

private:
    QTemporaryDir FDir;
    QTemporaryDir FRuntime;
    std::unique_ptr<TSuperCT> FSuper;
};

// The main of a view benchmark: an application on the offscreen platform unless another is
// asked for, the benchmarks, then AFree (the library goes before the application).
int VqRunViewBenchmarks(int AArgc, char** AArgv, const std::function<void()>& AFree);
