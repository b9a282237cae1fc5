#pragma once

#include "search/WebEngineSvc.h"

#include <QString>
#include <QStringList>

#include <memory>

// What a search tool's address can take from a note.
struct TToolNoteInfo {
    QString InitialUrl;       // the note's original address or file path
    QString ResourceFilePath; // where the note's file lies
};

// The user's search tools: "name=address template" lines in "SearchTools.ini", kept sorted by
// name. Templates hold the placeholders <param> (the selected text), <lang> (the interface
// language), <url>, <file> and <rooturl> (the note's address, file and the address's host).
//
// The file is plain lines, not sectioned: read as UTF-8 (a byte-order mark is skipped), or as
// Windows-1252 when it is not valid UTF-8; written as UTF-8 through a temporary file.
class TToolsMgr {
public:
    // Loads the file when it exists, else creates it empty. Raises EvqError when it cannot be
    // created.
    explicit TToolsMgr(QString AToolsFilePath, std::shared_ptr<IAddressOpener> AOpener = nullptr);
    // Saves once more; a failure is ignored.
    ~TToolsMgr();
    TToolsMgr(const TToolsMgr&) = delete;
    TToolsMgr& operator=(const TToolsMgr&) = delete;

    const QString& ToolsFilePath() const { return FToolsFilePath; }
    // "name=address" lines, sorted.
    const QStringList& SearchTools() const { return FSearchTools; }
    QString ToolAddress(const QString& AName) const;

    // Adds a tool, or replaces the address of the tool of that name (names compare without
    // regard to case), then saves. Raises EvqError for an empty name, a name holding "=", or a
    // name or address holding a line break.
    void AddTool(const QString& AName, const QString& AAddress);
    // Removes the tool of that name, when there is one, then saves. False when there was none.
    bool DeleteTool(const QString& AName);
    // Raises EvqError when the file cannot be written; the old file then stays.
    void SaveSearchTools();

    // The tool's address with its placeholders filled; empty for an unknown tool. Without a note
    // <url>, <file> and <rooturl> stay as they are.
    QString PrepareSearchURLfromNote(const QString& AToolName, const QString& AParam,
                                     const TToolNoteInfo* ANote) const;
    // Fills the address and opens it; returns the address.
    QString SearchUsingToolForNote(const QString& AToolName, const QString& AParam,
                                   const TToolNoteInfo* ANote);

    // The name of a "name=address" line.
    static QString NameOf(const QString& ALine);

private:
    qsizetype IndexOfName(const QString& AName) const;
    void Sort();

    QString FToolsFilePath;
    QStringList FSearchTools;
    std::shared_ptr<IAddressOpener> FOpener;
};
