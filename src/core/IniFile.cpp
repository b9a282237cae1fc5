/*
 * Keeps an INI file as a list of sections, each a list of lines that are either a parsed key and
 * value or verbatim text, so comments and blank lines survive a round trip. LoadFromText builds
 * that list. The Read methods search it without regard to case. The Write, Erase and Delete
 * methods edit it in place and set FModified. ToText rebuilds the text with the line break the
 * input used. The first section has no name and holds whatever precedes the first header.
 * UpdateFile and ReloadIfChanged record the file's modification time and size after each read or
 * write, and reload only when these differ.
 */
#include "core/IniFile.h"

#include "core/Exception.h"
#include "core/TextDecode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Names compare without regard to case, so "Main" and "MAIN" reach the same section or key.
bool SameName(const QString& A, const QString& B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// A NUL counts along with CR and LF, since any of them inside a name or value would split or cut
// the written line.
bool HasLineBreak(const QString& AText) {
    return AText.contains(QLatin1Char('\n')) || AText.contains(QLatin1Char('\r')) || AText.contains(QChar(0));
}

// The profile functions drop one pair of quotes around a whole value.
QString Unquote(const QString& AValue) {
    // Only a value of at least two characters that opens and closes with the same quote sign is
    // stripped; a value opening with one kind of quote and closing with the other comes back
    // unchanged.
    if (AValue.size() >= 2) {
        const QChar first = AValue.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && AValue.back() == first)
            return AValue.mid(1, AValue.size() - 2);
    }
    return AValue;
}

} // namespace

TIniFile::TIniFile(QString AFileName) : FFileName(std::move(AFileName)) {
    QFile f(FFileName);
    // An empty file name or a file that cannot be opened loads as empty text, leaving just the
    // unnamed leading section.
    LoadFromText(!FFileName.isEmpty() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    // Records the time and size now, so a later ReloadIfChanged reacts only to changes made after
    // this read.
    RememberDiskState();
}

void TIniFile::LoadFromText(const QByteArray& AData) {
    // The unnamed section pushed first has neither name nor header, so EraseSection never removes
    // it and FSections.back() here and in WriteString always has an element.
    FSections.clear();
    FSections.push_back(TSection{});
    FModified = false;
    const QString text = VqText::DecodeUtf8OrWindows1252(AData);
    // The line break is chosen once for the whole file: a single CR LF anywhere makes every
    // written line end in CR LF.
    FLineBreak = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last element after the split; dropping it keeps ToText
    // from adding one more blank line on each round trip.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // A header needs only a leading "[" and some "]"; text after the first "]" is left out of
        // the name but kept in RawHeader, so "[Main] ; note" is named Main and written back
        // verbatim.
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            TSection s;
            s.Name = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
            s.RawHeader = line;
            FSections.push_back(std::move(s));
            continue;
        }
        TLine l;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The split is at the first "=", which may not start the line and must follow a non-blank
        // name: "a=b=c" gives key a and value b=c, while "=x", " =x" and "; a=b" stay raw lines.
        if (eq > 0 && !trimmed.startsWith(QLatin1Char(';')) && !line.left(eq).trimmed().isEmpty()) {
            l.Key = line.left(eq).trimmed();
            l.Value = line.mid(eq + 1).trimmed();
        } else {
            l.Raw = line;
        }
        // Lines before any header land in the unnamed leading section.
        FSections.back().Lines.push_back(std::move(l));
    }
}

QByteArray TIniFile::ToText() const {
    QString out;
    for (const TSection& s : FSections) {
        // Only the unnamed leading section has no header line; a section added by WriteString has
        // no RawHeader and is written as "[Name]".
        if (!s.Name.isEmpty() || !s.RawHeader.isEmpty())
            out += (s.RawHeader.isEmpty() ? QLatin1Char('[') + s.Name + QLatin1Char(']') : s.RawHeader) +
                   FLineBreak;
        for (const TLine& l : s.Lines)
            out += (l.Key.isEmpty() ? l.Raw : l.Key + QLatin1Char('=') + l.Value) + FLineBreak;
    }
    // Output is UTF-8 whatever encoding was read.
    return out.toUtf8();
}

const TIniFile::TSection* TIniFile::FindSection(const QString& AName) const {
    // The unnamed leading section is skipped, so an empty name finds only a "[]" header.
    for (const TSection& s : FSections)
        if ((!s.RawHeader.isEmpty() || !s.Name.isEmpty()) && SameName(s.Name, AName))
            return &s;
    return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(const QString& AName) {
    // The cast only removes the const that the call on a const view of this object added.
    return const_cast<TSection*>(static_cast<const TIniFile*>(this)->FindSection(AName));
}

QString TIniFile::ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) const {
    // The first matching key in the first matching section wins; later duplicates are never read.
    if (const TSection* s = FindSection(ASection))
        for (const TLine& l : s->Lines)
            if (!l.Key.isEmpty() && SameName(l.Key, AKey))
                return Unquote(l.Value);
    return ADefault;
}

void TIniFile::WriteString(const QString& ASection, const QString& AKey, const QString& AValue) {
    const QString section = ASection.trimmed();
    const QString key = AKey.trimmed();
    // Names are trimmed before checking and storing, so " Main " writes to Main; a "]" is refused
    // because reading would end the header there.
    if (section.isEmpty() || HasLineBreak(section) || section.contains(QLatin1Char(']')))
        throw EvqError("Invalid section name in an INI file:\n" + ASection.toStdString());
    // Each refused key would read back as something else: an "=" would move the split, a leading
    // "[" would make a header, a leading ";" a comment.
    if (key.isEmpty() || HasLineBreak(key) || key.contains(QLatin1Char('=')) ||
        key.startsWith(QLatin1Char('[')) || key.startsWith(QLatin1Char(';')))
        throw EvqError("Invalid key name in an INI file:\n" + AKey.toStdString());
    if (HasLineBreak(AValue))
        throw EvqError("A value in an INI file cannot hold a line break:\n" + AKey.toStdString());
    // Blanks around the value are dropped as loading would drop them, so the comparison below only
    // sees real changes.
    const QString value = AValue.trimmed();

    TSection* s = FindSection(section);
    if (!s) {
        // A blank line between sections, as editors and the profile functions leave them.
        TSection& last = FSections.back();
        // A blank separator is added only when the last section has content and does not already
        // end in a blank line; an empty unnamed section gets none, so a new file starts with its
        // header.
        if ((!last.Lines.empty() || !last.RawHeader.isEmpty()) &&
            (last.Lines.empty() || !last.Lines.back().Key.isEmpty() ||
             !last.Lines.back().Raw.trimmed().isEmpty()))
            last.Lines.push_back(TLine{});
        TSection n;
        n.Name = section;
        FSections.push_back(std::move(n));
        // s points into FSections and stays valid only until the vector grows; nothing below adds
        // a section.
        s = &FSections.back();
    }
    for (TLine& l : s->Lines)
        if (!l.Key.isEmpty() && SameName(l.Key, key)) {
            // Writing the same value again leaves FModified as it was, so IsModified reports only
            // real edits.
            if (l.Value != value) {
                l.Value = value;
                FModified = true;
            }
            return;
        }
    // After the last value, before the blank lines that end the section.
    std::size_t pos = s->Lines.size();
    // Walking back past blank raw lines places the key after the section's last content: with
    // lines "a=1" and a blank, a new "b" goes between them. A comment line stops the walk, so the
    // key follows a trailing comment.
    while (pos > 0 && s->Lines[pos - 1].Key.isEmpty() && s->Lines[pos - 1].Raw.trimmed().isEmpty())
        --pos;
    s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(pos), TLine{key, value, {}});
    FModified = true;
}

int TIniFile::ReadInteger(const QString& ASection, const QString& AKey, int ADefault) const {
    const QString v = ReadString(ASection, AKey);
    bool ok = false;
    // Decimal is tried first; "0x1F" fails it and is then read as hex, giving 31. Text that is
    // neither, or out of int range, gives ADefault.
    int n = v.toInt(&ok);
    if (!ok && v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toInt(&ok, 16);
    return ok ? n : ADefault;
}

void TIniFile::WriteInteger(const QString& ASection, const QString& AKey, int AValue) {
    WriteString(ASection, AKey, QString::number(AValue));
}

bool TIniFile::ReadBool(const QString& ASection, const QString& AKey, bool ADefault) const {
    const QString v = ReadString(ASection, AKey).trimmed();
    if (v.isEmpty())
        return ADefault;
    // Words compare without regard to case; any other integer counts by being non-zero, so "2" is
    // true, "0" false, and "yes" gives ADefault.
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n != 0 : ADefault;
}

void TIniFile::WriteBool(const QString& ASection, const QString& AKey, bool AValue) {
    // Written as 1 or 0, which both ReadBool and ReadInteger read back.
    WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& ASection) const {
    return FindSection(ASection) != nullptr;
}

bool TIniFile::ValueExists(const QString& ASection, const QString& AKey) const {
    if (const TSection* s = FindSection(ASection))
        for (const TLine& l : s->Lines)
            if (!l.Key.isEmpty() && SameName(l.Key, AKey))
                return true;
    return false;
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    // A "[]" header is listed as an empty name; the unnamed leading section is not.
    for (const TSection& s : FSections)
        if (!s.RawHeader.isEmpty() || !s.Name.isEmpty())
            out.append(s.Name);
    return out;
}

QStringList TIniFile::ReadSection(const QString& ASection) const {
    QStringList out;
    if (const TSection* s = FindSection(ASection))
        for (const TLine& l : s->Lines)
            if (!l.Key.isEmpty())
                out.append(l.Key);
    return out;
}

QStringList TIniFile::ReadSectionValues(const QString& ASection) const {
    QStringList out;
    if (const TSection* s = FindSection(ASection))
        for (const TLine& l : s->Lines)
            if (!l.Key.isEmpty())
                out.append(l.Key + QLatin1Char('=') + Unquote(l.Value));
    return out;
}

void TIniFile::EraseSection(const QString& ASection) {
    // Only the first section with this name goes; a later header with the same name then becomes
    // the one FindSection finds.
    for (auto it = FSections.begin(); it != FSections.end(); ++it)
        if ((!it->RawHeader.isEmpty() || !it->Name.isEmpty()) && SameName(it->Name, ASection)) {
            FSections.erase(it);
            FModified = true;
            return;
        }
}

void TIniFile::DeleteKey(const QString& ASection, const QString& AKey) {
    // Only the first matching key goes; a later duplicate then becomes the value ReadString
    // returns.
    if (TSection* s = FindSection(ASection))
        for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it)
            if (!it->Key.isEmpty() && SameName(it->Key, AKey)) {
                s->Lines.erase(it);
                FModified = true;
                return;
            }
}

void TIniFile::UpdateFile() {
    const QFileInfo info(FFileName);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath()))
        throw EvqError("Could not create the folder:\n" + info.absolutePath().toStdString());
    QSaveFile f(FFileName);
    const QByteArray data = ToText();
    // QSaveFile writes a temporary file and commit replaces the target only after all bytes went
    // out; on any failure the old file stays and FModified stays set.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw EvqError("Could not write the file:\n" + FFileName.toStdString());
    FModified = false;
    // Recording the file just written keeps ReloadIfChanged from reloading our own write.
    RememberDiskState();
}

void TIniFile::RememberDiskState() {
    const QFileInfo info(FFileName);
    // A missing file is recorded as a null time and size -1, so its later appearance counts as a
    // change.
    FDiskTime = info.exists() ? info.lastModified() : QDateTime();
    FDiskSize = info.exists() ? info.size() : -1;
}

void TIniFile::ReloadIfChanged() {
    if (FFileName.isEmpty())
        return;
    const QFileInfo info(FFileName);
    const QDateTime time = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    // Matching time and size count as unchanged; both must match for the reload to be skipped.
    if (time == FDiskTime && size == FDiskSize)
        return;
    QFile f(FFileName);
    // A file that vanished or cannot be opened empties the memory copy, discarding unsaved edits
    // as any reload does.
    if (f.open(QIODevice::ReadOnly))
        LoadFromText(f.readAll());
    else
        LoadFromText({});
    RememberDiskState();
}
