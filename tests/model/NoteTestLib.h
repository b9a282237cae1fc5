#pragma once

// A library in a temporary folder for the model tests: a real database file, a real documents
// folder, preferences kept across reopenings, and file operations that a test can make fail.

#include "model/NoteLibrary.h"

#include "core/FileOps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& AText, std::ostream* AOut) {
    *AOut << '"' << AText.toStdString() << '"';
}

// The real file system; renames can be refused (as across file systems) and copies made to fail.
class TTestFileOps : public TLocalFileOps {
public:
    bool Rename(const QString& AFrom, const QString& ATo) override {
        return !FailRename && TLocalFileOps::Rename(AFrom, ATo);
    }
    bool CopyFile(const QString& AFrom, const QString& ATo) override {
        return !FailCopy && TLocalFileOps::CopyFile(AFrom, ATo);
    }
    bool FailRename = false;
    bool FailCopy = false;
};

class TModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Open();
    }
    void TearDown() override { Lib.reset(); }

    void Open() {
        Lib.reset();
        TNoteLibraryOptions o;
        o.DBPath = Dir.filePath("vqmnotes.db");
        o.DocFolder = DocFolder();
        o.Prefs = &Prefs;
        o.FileOps = &Ops;
        Lib = std::make_unique<TNoteLibrary>(o);
    }
    QString DocFolder() const { return Dir.path() + "/Library"; }
    TTagMgr& Tags() { return *Lib->Tags; }
    TNoteMgr& Notes() { return *Lib->Notes; }

    // Runs AChange inside a note-manager transaction (which also saves tags).
    template <class F>
    void Commit(F&& AChange) {
        Notes().StartTransaction();
        try {
            AChange();
            Notes().SaveTransaction();
        } catch (...) {
            Notes().RollbackTransaction();
            throw;
        }
    }

    static void Touch(const QString& APath, const QByteArray& AData = "data") {
        QDir().mkpath(QFileInfo(APath).absolutePath());
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
    }

    QTemporaryDir Dir;
    TMemModelPrefs Prefs;
    TTestFileOps Ops;
    std::unique_ptr<TNoteLibrary> Lib;
};
