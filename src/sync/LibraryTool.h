#pragma once

// What the library tool does before and around the move of the documents library, without a
// window: the checks (each failing one gives its message), the automatic backup, and the move
// with its progress. vqnotes-cli "library move" and the tool's view share it.
//
//   TLibraryTool tool(notes, &backups);
//   tool.IsSynchronised = [&] { return sync.IsNodeSynchronized(); };
//   QString current = config.DocFolder(), msg;
//   if (!tool.Move(current, newFolder, true, msg, progress)) show(TLibraryTool::ErrorText(msg));

#include <QString>

#include <functional>

class TNoteMgr;
class TBackupMgr;

// Whether the parser service still has resources to parse (they may be writing into the library).
class IvqParserJobs {
public:
    virtual ~IvqParserJobs() = default;
    virtual bool HasJobs() const = 0;
};

class TLibraryTool {
public:
    // ABackups may be null when no automatic backup is ever asked for.
    TLibraryTool(TNoteMgr& ANotes, TBackupMgr* ABackups);

    // The checks, in order; an empty text when the move may start. ACurrent loses one trailing
    // separator. The texts are the untranslated messages.
    QString Check(QString& ACurrent, const QString& ANew) const;
    // The optional backup, the checks, then the move. AProgress gets "Updating document %d on %d"
    // formatted and translated. False with AMessage (untranslated) when anything failed.
    bool Move(QString ACurrent, const QString& ANew, bool ABackupFirst, QString& AMessage,
              const std::function<void(int AIndex, int ACount, const QString& AText)>& AProgress = {});

    // A message as the tool shows it: the translated "Error", ": " and the translated message.
    static QString ErrorText(const QString& AMessage);
    // The last name of a folder, trailing separators ignored.
    static QString LastName(const QString& AFolder);

    std::function<bool()> IsSynchronised = [] {
        return false;
    };
    const IvqParserJobs* ParserJobs = nullptr; // none: no parser, no jobs

private:
    TNoteMgr& FNotes;
    TBackupMgr* FBackups;
};
