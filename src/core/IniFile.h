#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// An INI file with the semantics of the Windows profile functions: "[Section]" lines open
// sections, "key=value" lines (split at the first "=") hold values; section and key names are
// matched without regard to case; blanks around names and values are dropped, blanks inside
// them kept ("Database path"); no escaping of any kind. Lines that are neither (comments,
// blanks) are kept and written back as they were. CR LF and LF files are both read, and written
// back with the line ends they had. Content is UTF-8, or Windows-1252 when it is not valid UTF-8;
// it is written as UTF-8.
//
// Changes stay in memory until UpdateFile, which writes a temporary file and renames it over the
// old one: a crash never leaves a truncated file behind.
class TIniFile {
public:
    // Reads the file when it exists; a missing file is an empty one.
    explicit TIniFile(QString AFileName);

    const QString& FileName() const { return FFileName; }

    QString ReadString(const QString& ASection, const QString& AKey, const QString& ADefault = {}) const;
    // Raises EvqError for a name or value that cannot be written without changing the file's
    // structure (line breaks, a key with "=" or starting with "[" or ";").
    void WriteString(const QString& ASection, const QString& AKey, const QString& AValue);
    int ReadInteger(const QString& ASection, const QString& AKey, int ADefault = 0) const;
    void WriteInteger(const QString& ASection, const QString& AKey, int AValue);
    // "1"/"0" as written; "true"/"false" are read too.
    bool ReadBool(const QString& ASection, const QString& AKey, bool ADefault = false) const;
    void WriteBool(const QString& ASection, const QString& AKey, bool AValue);

    bool SectionExists(const QString& ASection) const;
    bool ValueExists(const QString& ASection, const QString& AKey) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& ASection) const;       // the keys, in file order
    QStringList ReadSectionValues(const QString& ASection) const; // "key=value" lines
    void EraseSection(const QString& ASection);
    void DeleteKey(const QString& ASection, const QString& AKey);

    // Writes the file (creating its folder); raises EvqError on failure, leaving the old file.
    void UpdateFile();
    // Reads the file again when it changed on disk since it was last read or written (another
    // process wrote it); unsaved changes are then lost.
    void ReloadIfChanged();
    bool IsModified() const { return FModified; }

    // For tests and for text held elsewhere.
    void LoadFromText(const QByteArray& AData);
    QByteArray ToText() const;

private:
    struct TLine {
        QString Key; // empty for lines kept verbatim
        QString Value;
        QString Raw; // the verbatim text of comment and blank lines
    };
    struct TSection {
        QString Name; // empty for the lines before the first section
        QString RawHeader;
        std::vector<TLine> Lines;
    };

    const TSection* FindSection(const QString& AName) const;
    TSection* FindSection(const QString& AName);
    void RememberDiskState();

    QString FFileName;
    std::vector<TSection> FSections;
    QString FLineBreak = QStringLiteral("\n");
    bool FModified = false;
    QDateTime FDiskTime;
    qint64 FDiskSize = -1;
};
