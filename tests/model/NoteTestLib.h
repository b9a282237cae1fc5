#pragma once

// A library in a temporary folder for the model tests: a real database file, a real documents
// folder, preferences kept across reopenings, and file operations that a test can make fail.

#include "app/QtPictureScaler.h"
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

// Records the index requests that reach the indexer.
class TRecordingIndexer : public IModelIndexer {
public:
    void QueueNote(uint64_t AKey) override { Calls << "queue " + QString::number(AKey); }
    void RebuildTag(uint64_t AKey) override { Calls << "rebuild " + QString::number(AKey); }
    void DropNote(uint64_t AKey) override { Calls << "dropnote " + QString::number(AKey); }
    void DropTag(uint64_t AKey) override { Calls << "droptag " + QString::number(AKey); }
    QStringList Calls;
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
        o.Indexer = &Indexer;
        o.Thumbnails = &Pictures;
        // Keys and creators as those of the first author, whatever number the library drew.
        o.KeyStamp = VqMakeKeyStamp(1, 1);
        Lib = std::make_unique<TNoteLibrary>(o);
    }
    QString DocFolder() const { return Dir.path() + "/Library"; }
    TTagMgr& Tags() { return Lib->Tags(); }
    TNoteMgr& Notes() { return Lib->Notes(); }

    // Runs AChange inside a note-manager transaction (which also saves tags).
    template <class F>
    void Commit(F&& AChange) {
        Lib->Commit(std::forward<F>(AChange));
    }

    TNote::Ptr NewNote(const QString& ATitle, const QString& ATagLine = QString()) {
        auto n = Notes().CreateNote(nullptr, false);
        n->SetDocTitle(ATitle);
        if (!ATagLine.isEmpty())
            n->AddTagFromTagLine(ATagLine, true);
        return n;
    }
    static QStringList TagLinesOf(TNote& ANote) {
        QStringList out;
        for (const auto& nt : ANote.LiveNoteTags())
            out << (nt->IsPrimaryTag() ? "*" : "") + nt->Tag()->GetTagsLine();
        return out;
    }

    static void Touch(const QString& APath, const QByteArray& AData = "data") {
        QDir().mkpath(QFileInfo(APath).absolutePath());
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
    }

    QTemporaryDir Dir;
    TMemPrefStore Prefs;
    TTestFileOps Ops;
    TRecordingIndexer Indexer;
    TQtPictureScaler Pictures;
    std::unique_ptr<TNoteLibrary> Lib;
};
