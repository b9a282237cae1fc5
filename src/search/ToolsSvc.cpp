/*
 * Keeps a list of search tools as "name=address" lines in a text file and turns a tool's address
 * template into an address to open. The constructor loads the file (UTF-8 or Windows-1252, blank
 * lines dropped) or creates it when missing; AddTool and DeleteTool change the list in memory and
 * save it at once, and the destructor saves it again. Names match without regard to case, and the
 * list is sorted that way after loading and after each add. PrepareSearchURLfromNote fills the
 * placeholders of the named tool's address; SearchUsingToolForNote hands the result to the
 * IAddressOpener.
 */
#include "search/ToolsSvc.h"

#include "core/LocaleMgr.h"
#include "core/TextDecode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool HasLineBreak(const QString& AText) {
    return AText.contains(QLatin1Char('\n')) || AText.contains(QLatin1Char('\r'));
}

QString InterfaceLanguage() {
    // Under a "C" locale no language is chosen; the tool still gets a code it can use.
    TLocaleMgr* mgr = TLocaleMgr::Instance();
    const QString lang = mgr ? mgr->CurrentGUILanguage() : QString();
    return lang.isEmpty() ? QStringLiteral("en") : lang;
}

} // namespace

// A null AOpener falls back to the shell opener, so FOpener is never null afterwards.
TToolsMgr::TToolsMgr(QString AToolsFilePath, std::shared_ptr<IAddressOpener> AOpener)
    : FToolsFilePath(std::move(AToolsFilePath)),
      FOpener(AOpener ? std::move(AOpener) : std::make_shared<TShellAddressOpener>()) {
    QFile file(FToolsFilePath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw EvqError("Cannot read the search tools file \"" + FToolsFilePath.toStdString() +
                           "\": " + file.errorString().toStdString());
        const QString text = VqText::DecodeUtf8OrWindows1252(file.readAll());
        // Splitting on LF and chopping a trailing CR reads both LF and CRLF files; kept lines are
        // not trimmed, so spaces around a name stay part of it.
        for (const QString& raw : text.split(QLatin1Char('\n'))) {
            QString line = raw;
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.trimmed().isEmpty())
                FSearchTools << line;
        }
        Sort();
    } else {
        // A missing file is written at once with an empty list, its folder created first.
        SaveSearchTools();
    }
}

TToolsMgr::~TToolsMgr() {
    try {
        SaveSearchTools();
    } catch (...) {
        // Nothing more can be done while shutting down; the last explicit save stands.
    }
}

// Everything before the first '='; a line with no '=' is all name. Example: "Wiki=a=b" gives
// "Wiki".
QString TToolsMgr::NameOf(const QString& ALine) {
    const qsizetype eq = ALine.indexOf(QLatin1Char('='));
    return eq < 0 ? ALine : ALine.left(eq);
}

// stable_sort keeps lines that differ only in case in their present order.
void TToolsMgr::Sort() {
    std::stable_sort(FSearchTools.begin(), FSearchTools.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

// First line whose name matches, ignoring case; -1 when none does.
qsizetype TToolsMgr::IndexOfName(const QString& AName) const {
    for (qsizetype i = 0; i < FSearchTools.size(); ++i)
        if (QString::compare(NameOf(FSearchTools[i]), AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Everything after the first '=', so an address may itself hold '='; an unknown tool or a line
// without '=' gives an empty string.
QString TToolsMgr::ToolAddress(const QString& AName) const {
    const qsizetype i = IndexOfName(AName);
    if (i < 0)
        return {};
    const QString& line = FSearchTools[i];
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// These checks keep every line readable back: NameOf cuts at the first '=', and the file holds one
// tool per line.
void TToolsMgr::AddTool(const QString& AName, const QString& AAddress) {
    if (AName.trimmed().isEmpty())
        throw EvqError("A search tool needs a name");
    if (AName.contains(QLatin1Char('=')))
        throw EvqError("The name of a search tool cannot hold \"=\"");
    if (HasLineBreak(AName) || HasLineBreak(AAddress))
        throw EvqError("A search tool cannot hold a line break");
    const QString line = AName + QLatin1Char('=') + AAddress;
    // A name already present in any case is replaced in place, so names stay unique; the line
    // takes AName's casing.
    const qsizetype i = IndexOfName(AName);
    if (i >= 0)
        FSearchTools[i] = line;
    else
        FSearchTools << line;
    Sort();
    SaveSearchTools();
}

bool TToolsMgr::DeleteTool(const QString& AName) {
    const qsizetype i = IndexOfName(AName);
    if (i < 0)
        return false;
    FSearchTools.removeAt(i);
    // No sort is needed, since removing a line leaves the rest in order.
    SaveSearchTools();
    return true;
}

// QSaveFile replaces the target only on commit, so a failed write leaves the previous file whole;
// lines are saved as UTF-8 with CRLF endings.
void TToolsMgr::SaveSearchTools() {
    const QFileInfo info(FToolsFilePath);
    QDir().mkpath(info.absolutePath());
    QSaveFile file(FToolsFilePath);
    QByteArray data;
    for (const QString& line : FSearchTools)
        data += line.toUtf8() + "\r\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw EvqError("Cannot write the search tools file \"" + FToolsFilePath.toStdString() +
                       "\": " + file.errorString().toStdString());
}

QString TToolsMgr::PrepareSearchURLfromNote(const QString& AToolName, const QString& AParam,
                                            const TToolNoteInfo* ANote) const {
    // <param> and <lang> are always filled; the note placeholders only with a note, so without one
    // "<url>" stays in the address as written.
    std::vector<std::pair<QString, QString>> values{{QStringLiteral("<param>"), AParam},
                                                    {QStringLiteral("<lang>"), InterfaceLanguage()}};
    if (ANote) {
        values.emplace_back(QStringLiteral("<url>"), ANote->InitialUrl);
        values.emplace_back(QStringLiteral("<file>"), ANote->ResourceFilePath);
        values.emplace_back(QStringLiteral("<rooturl>"), QUrl(ANote->InitialUrl).host());
    }
    // One pass over the template: a selected text that itself holds "<lang>" stays as typed.
    const QString templ = ToolAddress(AToolName);
    QString address;
    qsizetype i = 0;
    // Scans left to right; at each '<' the first matching placeholder is replaced. Example:
    // "q=<param>&hl=<lang>" with AParam "cat" under a C locale gives "q=cat&hl=en".
    while (i < templ.size()) {
        bool replaced = false;
        if (templ[i] == QLatin1Char('<')) {
            for (const auto& [placeholder, value] : values) {
                if (QStringView(templ).mid(i).startsWith(placeholder)) {
                    address += value;
                    i += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A '<' that opens no known placeholder is copied as is.
        if (!replaced)
            address += templ[i++];
    }
    return address;
}

QString TToolsMgr::SearchUsingToolForNote(const QString& AToolName, const QString& AParam,
                                          const TToolNoteInfo* ANote) {
    const QString address = PrepareSearchURLfromNote(AToolName, AParam, ANote);
    // An unknown tool gives no address; there is nothing to open.
    if (!address.isEmpty())
        FOpener->OpenAddress(address);
    return address;
}
