/*
 * Writes a note as an HTML page in its library folder: a head of metadata, a style sheet from the
 * note's paragraph styles, the body and an optional table of its links. SetNote must come first;
 * BuildPage and GenerateHTML raise EvqError without it. Every building block appends to
 * FStringBuilder, and note text passes through AppendHTML to be escaped. FNestedLevel is shared
 * state: GenerateBody recurses into expanded grouped notes and GenerateReferenceTable raises it,
 * which shifts headings down and widens margins. ChooseIcon runs while the head is built and fills
 * the icon name and bytes that GenerateHTML then writes beside the page.
 */
#include "sharing/HTMLExp.h"

#include "sharing/PictureScaler.h"

#include "core/Exception.h"
#include "core/LocaleMgr.h"
#include "model/NoteCT.h"
#include "model/NoteDO.h"
#include "model/NoteLinkDO.h"
#include "persistence/NumText.h"
#include "richtext/RichText.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

// Every line end the exporter writes is CR LF.
const QString CCrLf = QStringLiteral("\r\n");
const QString CNbsp = QStringLiteral("&nbsp;");
const QString CGenerator = QStringLiteral("Tallwyn Notes - Your personal knownledge base");
// Comments are marked with a dotted bottom border through an inline style on their span.
const QString CCommentStyle = QStringLiteral("border-bottom-style:dotted;border-width:1px;");
const QString CLogoResource = QStringLiteral(":/sharing/tallwyn_icon.png");
// Icons are square, 32 pixels a side. A note picture of exactly that size is copied without
// scaling.
constexpr int CIconSize = 32;

// Characters a page must not carry: C0 controls other than tab, CR and LF, DEL and C1 controls.
constexpr bool IsDroppedControl(char16_t AChar) {
    // Example: U+0007 and U+0085 are dropped, while tab, CR and LF are kept. U+00A0 lies above the
    // C1 range and is kept.
    return (AChar < 0x20 && AChar != u'\t' && AChar != u'\r' && AChar != u'\n') ||
           (AChar >= 0x7F && AChar <= 0x9F);
}

// Appends AText to AOut in one pass, slices of unchanged characters at a time. With AEscape, "&",
// "<", ">" (and '"' with AQuote) become character references and the controls a page must not
// carry are dropped. With AFormat, each line end (CR LF, CR or LF) becomes "<br>" CR LF and runs
// of spaces stay visible: groups of 7, then of 5, 3 and 2 spaces taken from the left become as
// many "&nbsp;". What each pass leaves of a run lies at its right end, so a run of r spaces keeps
// its last one exactly when ((r % 7) % 5 % 3) % 2 is 1. Escaping touches neither spaces nor line
// ends, so doing both in one pass gives what escaping and then formatting would.
void AppendHTML(QString& AOut, QStringView AText, bool AEscape, bool AQuote, bool AFormat) {
    const QChar* d = AText.data();
    const qsizetype n = AText.size();
    // Unchanged characters are not copied one by one: flush copies the whole slice from plain up
    // to a given end before anything replaced is written.
    qsizetype plain = 0; // start of the pending slice of unchanged characters
    auto flush = [&](qsizetype AEnd) {
        if (AEnd > plain)
            AOut.append(d + plain, AEnd - plain);
    };
    // What each character below U+00A0 asks for; every other character is copied.
    enum : quint8 { kPlain, kLineEnd, kSpace, kReference, kQuote, kControl };
    // Built at compile time. Characters from U+00A0 up need no entry, since none of them is
    // replaced or dropped.
    static constexpr auto kinds = [] {
        std::array<quint8, 0xA0> k{};
        for (int c = 0; c < 0xA0; ++c)
            k[c] = IsDroppedControl(char16_t(c)) ? kControl : kPlain;
        k[u'\r'] = k[u'\n'] = kLineEnd;
        k[u' '] = kSpace;
        k[u'&'] = k[u'<'] = k[u'>'] = kReference;
        k[u'"'] = kQuote;
        return k;
    }();
    // Maps a character's class to what this call does with it. A class whose option is off counts
    // as plain, so with AEscape alone spaces and line ends are copied, and with AFormat alone "&"
    // and controls are copied.
    auto kindOf = [&](char16_t AChar) -> quint8 {
        const quint8 k = AChar < 0xA0 ? kinds[AChar] : quint8(kPlain);
        if ((k == kLineEnd || k == kSpace) && !AFormat)
            return kPlain;
        if ((k == kReference || k == kControl) && !AEscape)
            return kPlain;
        if (k == kQuote)
            return AEscape && AQuote ? quint8(kReference) : quint8(kPlain);
        return k;
    };
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = d[i].unicode();
        const quint8 kind = kindOf(c);
        if (kind == kPlain) {
            ++i;
            continue;
        }
        if (kind == kSpace) {
            // Scans the run. With AEscape, controls between spaces are skipped over but not
            // counted, so they are dropped and the spaces around them join one run. Without
            // AEscape a control counts as plain and ends the run.
            qsizetype j = i, run = 0;
            for (; j < n; ++j) {
                const quint8 k = kindOf(d[j].unicode());
                if (k == kSpace)
                    ++run;
                else if (k != kControl)
                    break;
            }
            // A single space with nothing dropped after it needs no change, so it stays part of
            // the pending slice.
            if (run == 1 && j == i + 1) { // a lone space stays in the slice
                ++i;
                continue;
            }
            flush(i);
            // Example: a run of 8 gives 8 % 7 = 1, which survives each later step, so it becomes 7
            // "&nbsp;" and a final space. A run of 9 gives 2, then 2, 2 and 0, so it becomes 9
            // "&nbsp;".
            const qsizetype single = (((run % 7) % 5) % 3) % 2;
            for (qsizetype k = 0; k < run - single; ++k)
                AOut += CNbsp;
            if (single)
                AOut += QLatin1Char(' ');
            i = plain = j;
            continue;
        }
        flush(i);
        if (kind == kLineEnd) {
            // CR LF counts as one line end and gives one "<br>"; a lone CR or a lone LF gives one
            // each.
            i += (c == u'\r' && i + 1 < n && d[i + 1].unicode() == u'\n') ? 2 : 1;
            AOut += QLatin1String("<br>\r\n");
        } else {
            if (kind == kReference)
                AOut += c == u'&'   ? QLatin1String("&amp;")
                        : c == u'<' ? QLatin1String("&lt;")
                        : c == u'>' ? QLatin1String("&gt;")
                                    : QLatin1String("&quot;");
            ++i; // a control character is dropped
        }
        // The slice of unchanged characters restarts after what was replaced.
        plain = i;
    }
    flush(n);
}

bool IsAsciiLetter(QChar AChar) {
    const char16_t c = AChar.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiDigit(QChar AChar) {
    return AChar.unicode() >= u'0' && AChar.unicode() <= u'9';
}

// A font family as a CSS value: nothing that could end the declaration, the rule or the style
// element.
QString CssFamily(const QString& AFamily) {
    // Example: the family "Arial;}body{" becomes "Arialbody", so it cannot close the declaration
    // or the rule.
    QString out;
    for (const QChar ch : AFamily)
        if (!IsDroppedControl(ch.unicode()) && ch.unicode() >= 0x20 &&
            !QStringLiteral(";{}<>&\"'\\").contains(ch))
            out += ch;
    return out;
}

// A size in pixels truncated to an integer; sizes read from a body may be anything.
int TruncPx(float ASize) {
    // A non-finite size becomes 0, and other sizes are clamped to ±10000 before truncation so the
    // cast stays in range. For instance, 12.9 gives 12 and -3.5 gives -3.
    if (!std::isfinite(ASize))
        return 0;
    return int(std::clamp(ASize, -10000.0f, 10000.0f));
}

QString Hex6(quint32 AColor) {
    static const char digits[] = "0123456789ABCDEF";
    QString out(6, Qt::Uninitialized);
    // Takes the low 24 bits as six uppercase hex digits, most significant first, and ignores the
    // higher bits. Example: 0x12FF8000 gives "FF8000".
    for (int i = 0; i < 6; ++i)
        out[i] = QLatin1Char(digits[(AColor >> (20 - 4 * i)) & 0xF]);
    return out;
}

// The calendar day of a day count (the fraction is the time of day); no time zone is involved.
QDate DateOfDays(double ADays) {
    static const QDate epoch(1899, 12, 30);
    // Day 0 is 1899-12-30 and the fraction is dropped toward zero, so 1.75 gives 1899-12-31. A
    // non-finite or far-off count gives an invalid date.
    return std::isfinite(ADays) && std::abs(ADays) < 1e7 ? epoch.addDays(qint64(ADays)) : QDate();
}

} // namespace

// --- environment ---------------------------------------------------------------------------------

THTMLExpEnv THTMLExpEnv::FromSystem(IPictureScaler* AScaler) {
    THTMLExpEnv env;
    TLocaleMgr* lm = TLocaleMgr::Instance();
    // Without a locale manager the language stays empty and falls back to "en" below.
    env.GUILanguage = lm ? lm->CurrentGUILanguage() : QString();
    // A system that names no language (the C locale) gets the program's own texts, which are
    // English: a page must not say lang="".
    if (env.GUILanguage.isEmpty())
        env.GUILanguage = QStringLiteral("en");
    env.Now = [] {
        return QDateTime::currentDateTime();
    };
    env.Scaler = AScaler;
    return env;
}

// --- text helpers --------------------------------------------------------------------------------

QString THTMLExp::EscapeText(const QString& AText) {
    QString out;
    // Escapes "&", "<" and ">" but not quotes, and leaves spaces and line ends as they are; the
    // result is meant for element content.
    AppendHTML(out, AText, true, false, false);
    return out;
}

QString THTMLExp::EscapeAttribute(const QString& AText) {
    QString out;
    // Also escapes the double quote, so the value can sit inside a double-quoted attribute.
    AppendHTML(out, AText, true, true, false);
    return out;
}

QString THTMLExp::FormatHTMLText(const QString& AText) {
    QString out;
    // Formats without escaping, so markup already in AText stays markup.
    AppendHTML(out, AText, false, false, true);
    return out;
}

QString THTMLExp::SafeHref(const QString& AAddress) {
    // Browsers drop tabs and line ends anywhere in an address and blanks around it; look at the
    // address as they will.
    QString a;
    a.reserve(AAddress.size());
    for (const QChar ch : AAddress)
        if (ch.unicode() != u'\t' && ch.unicode() != u'\r' && ch.unicode() != u'\n' &&
            !IsDroppedControl(ch.unicode()))
            a += ch;
    // Tabs, line ends and other controls are removed before the scheme is checked, so
    // "jav\tascript:" is judged as "javascript:" and refused.
    a = a.trimmed();
    if (a.isEmpty())
        return {};

    // A drive letter such as "C:" or "C:\dir" would otherwise read as a one-letter scheme, so it
    // is treated as a local path.
    const bool drive = a.size() >= 2 && IsAsciiLetter(a.at(0)) && a.at(1) == QLatin1Char(':') &&
                       (a.size() == 2 || a.at(2) == QLatin1Char('\\') || a.at(2) == QLatin1Char('/'));
    if (!drive) {
        // A scheme: a letter, then letters, digits, "+", "-", ".", up to a ":" that comes before
        // any "/", "?" or "#".
        qsizetype colon = -1;
        if (IsAsciiLetter(a.at(0)))
            for (qsizetype i = 1; i < a.size(); ++i) {
                const QChar c = a.at(i);
                if (c == QLatin1Char(':')) {
                    colon = i;
                    break;
                }
                if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
                    c != QLatin1Char('.'))
                    break;
            }
        // A one-letter scheme also counts here, for example "x:foo", because no slash follows its
        // colon; like any scheme outside the list, it is refused.
        if (colon > 0) {
            const QString scheme = a.left(colon).toLower();
            static const QStringList allowed = {QStringLiteral("http"), QStringLiteral("https"),
                                                QStringLiteral("ftp"), QStringLiteral("mailto"),
                                                QStringLiteral("file")};
            // An allowed address is returned whole, with its scheme in the case it was given. Any
            // other scheme gives an empty string, which callers take as no link.
            return allowed.contains(scheme) ? a : QString();
        }
    }
    // A local path: characters that would end the address or turn the rest into a query or a
    // fragment are percent-encoded ("%" first, so an existing "%20" stays a file name).
    QString out;
    out.reserve(a.size() + 8);
    for (const QChar ch : a) {
        switch (ch.unicode()) {
        case u'%':
            out += QLatin1String("%25");
            break;
        case u' ':
            out += QLatin1String("%20");
            break;
        case u'#':
            out += QLatin1String("%23");
            break;
        case u'?':
            out += QLatin1String("%3F");
            break;
        case u'"':
            out += QLatin1String("%22");
            break;
        case u'\'':
            out += QLatin1String("%27");
            break;
        default:
            // Other whitespace, such as a no-break space, is percent-encoded from its UTF-8 bytes.
            if (ch.isSpace())
                out += QString::fromLatin1(QUrl::toPercentEncoding(QString(ch)));
            else
                out += ch;
        }
    }
    return out;
}

QString THTMLExp::CssName(const QString& AName) {
    // Every character except ASCII letters, digits, "_" and "-" becomes "_", one for one, so "Note
    // 1.a" gives "Note_1_a". Distinct names can therefore give the same class.
    QString out = AName;
    for (QChar& ch : out)
        if (!IsAsciiLetter(ch) && !IsAsciiDigit(ch) && ch != QLatin1Char('_') && ch != QLatin1Char('-'))
            ch = QLatin1Char('_');
    return out;
}

// --- the exporter --------------------------------------------------------------------------------

THTMLExp::THTMLExp(THTMLExpEnv AEnv) : FEnv(std::move(AEnv)) {
    // A missing clock is replaced, so FEnv.Now can always be called.
    if (!FEnv.Now)
        FEnv.Now = [] {
            return QDateTime::currentDateTime();
        };
}

THTMLExp::~THTMLExp() = default;

void THTMLExp::SetNote(TNote* ANote) {
    if (!ANote)
        throw EvqError("No note to export");
    const QString folder = ANote->LibraryFolder();
    if (folder.isEmpty())
        throw EvqError("The note has no library folder");
    // The rich text is built before any member changes. If the note has no folder or building
    // raises, the exporter keeps its previous note.
    auto doc = ANote->BuildRichText(true);
    FNote = ANote;
    FRichText = std::move(doc);
    FFolder = folder;
    // This path holds only until GenerateHTML derives it again from the checked folder.
    FFilePath = folder + QLatin1Char('/') + VqUIntToText(ANote->Key()) + QStringLiteral(".html");
    // Only the first two letters of the document language are kept, lowercased, so "fr-CA" gives
    // "fr". An empty language falls back to the interface language.
    FLang = ANote->DocLang().left(2).toLower();
    if (FLang.isEmpty())
        FLang = FEnv.GUILanguage.toLower();
}

void THTMLExp::SetNestedMaxDepth(int ADepth) {
    // Depths outside 0 to vqHTMLExpMaxDepth are clamped. A depth of 0 turns off expansion of
    // grouped notes, since ExpandedNote needs the current level to be below it.
    FNestedMaxDepth = std::clamp(ADepth, 0, vqHTMLExpMaxDepth);
}

void THTMLExp::GenerateHTML() {
    if (!FNote || !FRichText)
        throw EvqError("No note to export");
    // The library folder, created when missing; the model's file operations do not say why a
    // folder could not be made, so ask the file system again for its reason.
    FFolder = FNote->LibraryFolderCheck();
    FFilePath = FFolder + QLatin1Char('/') + VqUIntToText(FNote->Key()) + QStringLiteral(".html");
    if (!QFileInfo(FFolder).isDir()) {
        std::error_code ec;
        // The error code serves only the message; whether the folder exists afterwards is what
        // decides success.
        std::filesystem::create_directories(QFile::encodeName(FFolder).toStdString(), ec);
        if (!QFileInfo(FFolder).isDir())
            throw EvqError("Cannot create the folder " + FFolder.toStdString() + ": " +
                           (ec ? ec.message() : std::string("unknown error")));
    }
    // The whole page is built in memory before anything is written, so a failure while building
    // leaves no files behind.
    BuildPage();
    // The icon first, so that a page never names an icon that is not there. An icon that is
    // already there with the same bytes (the logo beside every page of a folder) is kept.
    const QString iconPath = FFolder + QLatin1Char('/') + FIconName;
    QFile existing(iconPath);
    // Sizes are compared before any bytes are read, so a file of a different size is rejected
    // without reading it.
    const bool same = QFileInfo(iconPath).isFile() && existing.size() == FIconData.size() &&
                      existing.open(QIODevice::ReadOnly) && existing.readAll() == FIconData;
    if (!same)
        SaveFile(iconPath, FIconData);
    // The page is written after the icon, in UTF-8, as the meta tag in its head declares.
    SaveFile(FFilePath, FStringBuilder.toUtf8());
    // A resource's LINK_URL names its content; only a written note is pointed at its page.
    if (!FNote->IsResource())
        FNote->SetLinkUrl(vqLibraryRefPrefix + QFileInfo(FFilePath).fileName());
}

void THTMLExp::BuildPage() {
    if (!FNote || !FRichText)
        throw EvqError("No note to export");
    // BuildPage may run more than once: the buffer and the nesting level restart each time.
    FStringBuilder.clear();
    FStringBuilder.reserve(FNote->DocBody().size() + 8192);
    FNestedLevel = 0;
    OpenTag(QStringLiteral("html"));
    // lang is the two-letter language SetNote chose.
    AddAttribute(QStringLiteral("lang"), FLang);
    CloseTag();
    CRLF();
    AddRawText(QStringLiteral("<head>"));
    CRLF();
    GenerateHeader();
    GenerateStyles();
    AddRawText(QStringLiteral("</head>"));
    CRLF();
    AddRawText(QStringLiteral("<body>"));
    // The top-level note and its rich text; nested notes reach GenerateBody through recursion.
    GenerateBody(*FNote, *FRichText);
    GenerateReferenceTable();
    AddRawText(QStringLiteral("</body>"));
    CRLF();
    AddRawText(QStringLiteral("</html>"));
    CRLF();
}

void THTMLExp::SaveFile(const QString& APath, const QByteArray& AData) const {
    // Written beside the old file and renamed over it, so a failure leaves the old one whole.
    QSaveFile f(APath);
    // A short write also counts as a failure. QSaveFile discards its temporary file when commit is
    // never reached.
    if (!f.open(QIODevice::WriteOnly) || f.write(AData) != AData.size() || !f.commit())
        throw EvqError("Cannot write the file " + APath.toStdString() + ": " + f.errorString().toStdString());
}

// --- building blocks -----------------------------------------------------------------------------

void THTMLExp::OpenTag(const QString& AName) {
    FStringBuilder += QLatin1Char('<');
    FStringBuilder += AName;
}

void THTMLExp::AddAttribute(const QString& AName, const QString& AValue) {
    FStringBuilder += QLatin1Char(' ');
    FStringBuilder += AName;
    FStringBuilder += QLatin1String("=\"");
    // Attribute values are escaped with quotes but not formatted, so a line break in a value stays
    // a raw line break.
    AppendHTML(FStringBuilder, AValue, true, true, false);
    FStringBuilder += QLatin1Char('"');
}

void THTMLExp::CloseTag() {
    FStringBuilder += QLatin1Char('>');
}

void THTMLExp::AddTag(const QString& AName) {
    OpenTag(AName);
    CloseTag();
}

void THTMLExp::AddClosingTag(const QString& AName) {
    FStringBuilder += QLatin1String("</");
    FStringBuilder += AName;
    FStringBuilder += QLatin1Char('>');
}

void THTMLExp::CRLF() {
    FStringBuilder += CCrLf;
}

void THTMLExp::AddRawText(const QString& AText) {
    FStringBuilder += AText;
}

void THTMLExp::AddTitle(const QString& AText) {
    AddTag(QStringLiteral("title"));
    AddRawText(EscapeText(AText));
    AddClosingTag(QStringLiteral("title"));
    CRLF();
}

void THTMLExp::AddMetaContent(const QString& AName, const QString& AContent) {
    OpenTag(QStringLiteral("meta"));
    AddAttribute(QStringLiteral("name"), AName);
    AddAttribute(QStringLiteral("content"), AContent);
    AddRawText(QStringLiteral(" />"));
    CRLF();
}

void THTMLExp::OpenParagraph(const QString& ATag, const QString& AClass, const QString& AStyle) {
    OpenTag(ATag);
    if (!AClass.isEmpty())
        AddAttribute(QStringLiteral("class"), AClass);
    if (!AStyle.isEmpty())
        AddAttribute(QStringLiteral("style"), AStyle);
    CloseTag();
    CRLF();
}

void THTMLExp::AddParagraph(const QString& ATag, const QString& AClass, const QString& AText,
                            const QString& AStyle) {
    OpenParagraph(ATag, AClass, AStyle);
    // AText goes through AddFormattedText, so an empty text still gives a paragraph holding one
    // "&nbsp;".
    AddFormattedText(AText);
    CRLF();
    AddClosingTag(ATag);
    CRLF();
}

void THTMLExp::AddFormattedText(const QString& AText, const QString& ATag, const QString& ATarget,
                                const QString& AStyle) {
    QString tag = ATag;
    QString target = ATarget;
    // Only "a" targets are screened as addresses. A span's target becomes its title attribute,
    // which is escaped but not checked.
    if (tag == QLatin1String("a") && !target.isEmpty()) {
        target = SafeHref(target);
        if (target.isEmpty())
            tag.clear(); // an address of an unsafe kind stays text
    }
    if (!tag.isEmpty()) {
        OpenTag(tag);
        if (!AStyle.isEmpty())
            AddAttribute(QStringLiteral("style"), AStyle);
        if (!target.isEmpty()) {
            if (tag == QLatin1String("a"))
                AddAttribute(QStringLiteral("href"), target);
            else if (tag == QLatin1String("span"))
                AddAttribute(QStringLiteral("title"), target);
        }
        CloseTag();
    }
    // When escaping leaves nothing, as for an empty text or one made only of controls, a "&nbsp;"
    // keeps the element from collapsing.
    const qsizetype before = FStringBuilder.size();
    AppendHTML(FStringBuilder, AText, true, false, true);
    if (FStringBuilder.size() == before)
        AddRawText(CNbsp);
    if (!tag.isEmpty())
        AddClosingTag(tag);
}

void THTMLExp::AddNoteReference(const QString& ALabel, const QString& AAnchor, const QString& ATitle) {
    OpenTag(QStringLiteral("a"));
    // The href points to an anchor on the same page: the id the reference table gives each entry.
    if (!AAnchor.isEmpty())
        AddAttribute(QStringLiteral("href"), QLatin1Char('#') + AAnchor);
    if (!ATitle.isEmpty())
        AddAttribute(QStringLiteral("title"), ATitle);
    AddAttribute(QStringLiteral("class"), QStringLiteral("noteref"));
    CloseTag();
    AddRawText(EscapeText(ALabel));
    AddClosingTag(QStringLiteral("a"));
}

// --- head ----------------------------------------------------------------------------------------

void THTMLExp::GenerateHeader() {
    // The keywords meta joins the note's tag keywords, the text of its paragraph of the Keywords
    // content type, and the second paragraph when that paragraph's style is "N1", each after a
    // space.
    AddTitle(FNote->DocTitle());

    TNoteMgr* mgr = FNote->Mgr();
    // A note without a manager, or a library without the Keywords content type, stops the export,
    // even when the note has no keywords.
    auto keywordsType = mgr ? mgr->TagMgr().TagContentOf(QStringLiteral("Keywords")) : nullptr;
    if (!keywordsType)
        throw EvqError(vqMsgContentTypeNotFound);
    QString keywords = FNote->TagsKeywords();
    if (const TvqRTPara* p = FRichText->GetParaByContentType(keywordsType->Key()))
        keywords += QLatin1Char(' ') + p->GetText();
    if (FRichText->ParaCount() >= 2 && FRichText->GetPara(1)->StyleName() == QLatin1String("N1"))
        keywords += QLatin1Char(' ') + FRichText->GetPara(1)->GetText();
    AddMetaContent(QStringLiteral("keywords"), keywords);

    // The description is the comment attached at the first position of the first paragraph, when
    // there is one.
    if (FRichText->ParaCount() > 0)
        if (const TvqRTMeta* m = FRichText->GetPara(0)->MetaAtPos(0, smtComment))
            AddMetaContent(QStringLiteral("Description"), m->FText);

    const QString author = FNote->GetAuthorName();
    AddMetaContent(QStringLiteral("author"), author);
    AddMetaContent(QStringLiteral("publisher"), author);
    // The year comes from FEnv.Now, so a fixed clock gives a fixed page.
    AddMetaContent(QStringLiteral("copyright"), QStringLiteral("© ") +
                                                    QString::number(FEnv.Now().date().year()) +
                                                    QLatin1Char(' ') + author);
    AddMetaContent(QStringLiteral("language"), FLang);

    OpenTag(QStringLiteral("meta"));
    AddAttribute(QStringLiteral("http-equiv"), QStringLiteral("Content-Type"));
    AddAttribute(QStringLiteral("content"), QStringLiteral("text/html; charset=UTF-8"));
    CloseTag();
    CRLF();
    // No product address is known: the tagline stands alone.
    AddMetaContent(QStringLiteral("generator"), CGenerator);

    // ChooseIcon must run before the link elements name FIconName. It also sets the bytes that
    // GenerateHTML saves afterwards.
    ChooseIcon();
    for (const QString& rel : {QStringLiteral("icon"), QStringLiteral("shortcut icon")}) {
        OpenTag(QStringLiteral("link"));
        AddAttribute(QStringLiteral("rel"), rel);
        AddAttribute(QStringLiteral("type"), QStringLiteral("image/png"));
        AddAttribute(QStringLiteral("href"), FIconName);
        CloseTag();
        CRLF();
    }
    AddMetaContent(QStringLiteral("identifier-url"), QStringLiteral("./"));
    AddMetaContent(QStringLiteral("robots"), QStringLiteral("index, follow"));
}

void THTMLExp::ChooseIcon() {
    // The note's picture as a 32 x 32 PNG: copied when it is one already, else scaled. A note
    // without a picture, or whose picture cannot be read, shows the program's logo.
    const QByteArray picture = FNote->BitmapStream();
    QByteArray png;
    if (!picture.isEmpty()) {
        int w = 0, h = 0;
        // A PNG already 32 by 32 is kept byte for byte. Any other picture needs a scaler, and
        // without one, or when scaling returns nothing, the logo is used.
        if (VqPngSize(picture, w, h) && w == CIconSize && h == CIconSize)
            png = picture;
        else if (FEnv.Scaler)
            png = FEnv.Scaler->SquarePng(picture, CIconSize);
    }
    if (!png.isEmpty()) {
        // A note's own icon is named after its key, so notes in one folder do not overwrite each
        // other's icons, while every page without a picture shares the logo file.
        FIconName = VqUIntToText(FNote->Key()) + QStringLiteral("_icon.png");
        FIconData = png;
        return;
    }
    // The logo is read once per process from the program's resources. An empty read stays empty,
    // so every later call raises as well.
    static const QByteArray logo = [] {
        QFile f(CLogoResource);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    if (logo.isEmpty())
        throw EvqError("The program's logo is missing");
    FIconName = vqHTMLLogoFileName;
    FIconData = logo;
}

void THTMLExp::AddStyleRule(const TvqRTStyle& AStyle) {
    // Appended piece by piece: every page carries a dozen of these rules.
    QString& o = FStringBuilder;
    auto line = [&o](QLatin1StringView AText) {
        o += AText;
        o += CCrLf;
    };
    // The class name goes through CssName and the family through CssFamily, so neither can end the
    // rule early.
    o += QLatin1Char('.') + CssName(AStyle.StyleName) + QLatin1String(" {\r\n");
    o += QLatin1String("font-family:") + CssFamily(AStyle.Font.Family) + QLatin1String(";\r\n");
    o += QLatin1String("font-size:") + QString::number(TruncPx(AStyle.Font.Size)) + QLatin1String("px;\r\n");
    o += QLatin1String("color:#") + Hex6(AStyle.Color) + QLatin1String(";\r\n");
    // Bold gives weight 700, anything else 400. Italic takes precedence over underline, and only
    // one font-style line is written.
    line((AStyle.Font.Style & vqFontStyleBit(fsBold)) ? QLatin1StringView("font-weight:700;")
                                                      : QLatin1StringView("font-weight:400;"));
    if (AStyle.Font.Style & vqFontStyleBit(fsItalic))
        line(QLatin1StringView("font-style:italic;"));
    else if (AStyle.Font.Style & vqFontStyleBit(fsUnderline))
        line(QLatin1StringView("font-style:underline;"));
    else
        line(QLatin1StringView("font-style:normal;"));
    // The indent becomes a pixel margin only when it is positive.
    if (AStyle.Indent > 0)
        o += QLatin1String("margin-left:") + QString::number(AStyle.Indent) + QLatin1String("px;\r\n");
    // Other alignments write no text-align, leaving the browser's default.
    switch (AStyle.Align) {
    case taCenter:
        line(QLatin1StringView("text-align:center;"));
        break;
    case taLeading:
        line((FExpOptions & heoJustifyLeftAlign) ? QLatin1StringView("text-align:justify;")
                                                 : QLatin1StringView("text-align:left;"));
        break;
    case taTrailing:
        line(QLatin1StringView("text-align:right;"));
        break;
    default:
        break;
    }
    // A back color of 0 writes no background rule.
    if (AStyle.BackColor != 0)
        o += QLatin1String("background-color:#") + Hex6(AStyle.BackColor) + QLatin1String(";\r\n");
    line(QLatin1StringView("margin-bottom:6px;"));
    if (AStyle.Separator == pssDot)
        line(QLatin1StringView("border-bottom-style:dotted;border-width:1px;"));
    else if (AStyle.Separator == pssDash)
        line(QLatin1StringView("border-bottom-style:solid;border-width:1px;"));
    line(QLatin1StringView("}"));
}

void THTMLExp::GenerateStyles() {
    AddRawText(QStringLiteral("<style type=\"text/css\">"));
    CRLF();
    const TvqRTStylesMgr& styles = FRichText->StyleMgr();
    for (const auto& s : styles.Styles())
        AddStyleRule(*s);
    // The headings of expanded notes.
    if (const auto h2 = styles.StyleByName(QStringLiteral("H2")))
        for (int k = 1; k <= 4; ++k) {
            TvqRTStyle copy;
            copy.Clone(*h2);
            copy.StyleName = QLatin1Char('H') + QString::number(2 + k);
            copy.Font.Size = h2->Font.Size - float(k);
            AddStyleRule(copy);
        }
    // Fixed rules: SP, noteref and illustration are classes written by GenerateBody and
    // AddNoteReference.
    static const char* const fixed[] = {
        ".SP {font-size:0px;}",
        "p {margin-top: 6px;}",
        "li {list-style-position:outside;}",
        "body {margin:40px 40px 40px 40px};",
        ".comment {border-bottom-style:dotted;border-width:1px;}",
        ".noteref {font-color:#FF5000;font-size:12px;}",
        ".illustration {display:block;margin-left:auto;margin-right:auto;}",
    };
    for (const char* rule : fixed) {
        AddRawText(QString::fromLatin1(rule));
        CRLF();
    }
    AddRawText(QStringLiteral("</style>"));
    CRLF();
}

// --- body ----------------------------------------------------------------------------------------

QString THTMLExp::ParaHTMLStyle(const TvqRTPara& APara) const {
    // A paragraph with a visible checkbox is a list item whatever its style, and GenerateBody
    // wraps it in a list.
    if (APara.CheckboxVisible())
        return QStringLiteral("li");
    const QString name = APara.StyleName();
    // Only "H" and a digit names a heading element: a style name read from a body must not write
    // markup of its own.
    if (name.size() == 2 && name.at(0) == QLatin1Char('H') && IsAsciiDigit(name.at(1))) {
        if (FNestedLevel == 0)
            return name;
        // Nested notes shift headings down two levels per nesting level: H1 in a note expanded
        // once becomes H3, and H2 at level 2 becomes H6.
        return QLatin1Char('H') + QString::number(name.at(1).unicode() - u'0' + 2 * FNestedLevel);
    }
    if (name == QLatin1String("C1"))
        return QStringLiteral("blockquote");
    return QStringLiteral("p");
}

QString THTMLExp::ParaCSSStyle(const TvqRTPara* APara) const {
    // The left margin grows by 40 pixels per nesting level. A null paragraph gets only the margin.
    QString css = QStringLiteral("margin-left:") + QString::number(40 * FNestedLevel) + QStringLiteral("px;");
    if (!APara)
        return css;
    const auto& style = APara->Style();
    const bool bold = style && (style->Font.Style & vqFontStyleBit(fsBold));
    // The bold headings of an expanded note would outweigh the page's own.
    const bool nestedHeading = FNestedLevel > 0 && APara->StyleName().startsWith(QLatin1Char('H'));
    // Example: a bold paragraph marked pcwImportant weighs 800, and ticked off as a checkbox item
    // it drops to 600. A bold heading inside an expanded note starts from 400 instead.
    int weight = bold && !nestedHeading ? 700 : 400;
    if (APara->IndexWeight() == pcwImportant)
        weight += 100;
    else if (APara->IndexWeight() == pcwCritical)
        weight += 200;
    const bool ticked = APara->CheckboxVisible() && APara->IsChecked();
    if (ticked)
        weight -= 200;
    css += QStringLiteral("font-weight:") + QString::number(weight) + QLatin1Char(';');
    if (APara->CheckboxVisible())
        css += ticked ? QStringLiteral("list-style-type:disc;") : QStringLiteral("list-style-type:circle;");
    return css;
}

TNote* THTMLExp::ExpandedNote(const TvqRTPara& APara) const {
    // Expansion needs all four conditions: a grouped paragraph, the expansion option, a level
    // still below FNestedMaxDepth, and a nonzero note key.
    if (!APara.IsGrouped() || !(FExpOptions & heoExpandGroupedContent) || FNestedLevel >= FNestedMaxDepth ||
        APara.ExtendedContent() == 0)
        return nullptr;
    TNoteMgr* mgr = FNote->Mgr();
    auto sub = mgr ? mgr->Note(APara.ExtendedContent()) : nullptr;
    // A grouped paragraph whose note is gone is written as it stands.
    return sub && !sub->IsDeleted() ? sub.get() : nullptr;
}

QString THTMLExp::PageOf(TNote& ANote) const {
    // The path of another note's page, whether or not that page has been written.
    return ANote.LibraryFolder() + QLatin1Char('/') + VqUIntToText(ANote.Key()) + QStringLiteral(".html");
}

void THTMLExp::AddParaContent(const TvqRTPara& APara) {
    // Only comment, link and URL metadata split the text into chunks; other metadata stays inside
    // plain chunks.
    const auto chunks =
        APara.GetTextMetaChunks(TvqRTMetaTypes((1u << smtComment) | (1u << smtLink) | (1u << smtURL)));
    // A paragraph without text still writes a "&nbsp;", so the element keeps its height.
    if (chunks.isEmpty()) {
        AddRawText(CNbsp);
        return;
    }
    TNoteMgr* mgr = FNote->Mgr();
    for (const TvqRTTextChunk& c : chunks) {
        if (!c.Meta) {
            AddFormattedText(c.Text);
            continue;
        }
        switch (c.Meta->FMetaType) {
        case smtComment:
            AddFormattedText(c.Text, QStringLiteral("span"), c.Meta->FText, CCommentStyle);
            break;
        case smtLink: {
            bool ok = false;
            // A link's text holds the other note's key. A text that is not a number, or a note
            // that is gone, gives an empty target, so the chunk gets an "a" element without href.
            const quint64 key = c.Meta->FText.trimmed().toULongLong(&ok);
            auto other = ok && mgr ? mgr->Note(key) : nullptr;
            AddFormattedText(c.Text, QStringLiteral("a"),
                             other && !other->IsDeleted() ? PageOf(*other) : QString());
            break;
        }
        case smtURL:
            // The address is screened by SafeHref inside AddFormattedText, and a refused address
            // leaves the chunk as plain text.
            AddFormattedText(c.Text, QStringLiteral("a"), c.Meta->FText);
            break;
        default:
            AddFormattedText(c.Text);
        }
    }
}

void THTMLExp::GenerateBody(TNote& ANote, TvqRichText& ADoc) {
    TNoteMgr* mgr = FNote->Mgr();
    const int count = ADoc.ParaCount();
    bool inList = false;
    for (int i = 0; i < count; ++i) {
        const TvqRTPara& p = *ADoc.GetPara(i);
        // A grouped paragraph whose note can be expanded is replaced by that note's body, one
        // level deeper. The paragraph itself is not written.
        if (TNote* sub = ExpandedNote(p)) {
            // Building the rich text may load the sub-note's body. A body that was not loaded
            // before is released again, even when building failed.
            const bool wasLoaded = sub->BodyLoaded();
            std::unique_ptr<TvqRichText> subDoc;
            try {
                subDoc = sub->BuildRichText(true);
            } catch (const std::exception&) {
                // An unreadable body is not expanded: the paragraph is written as it stands.
            }
            if (!wasLoaded)
                sub->ReleaseBody();
            if (subDoc) {
                ++FNestedLevel;
                GenerateBody(*sub, *subDoc);
                --FNestedLevel;
                continue;
            }
        }

        const bool item = p.CheckboxVisible();
        // A list opens at the first item of a run and closes at the run's end, so consecutive
        // checkbox paragraphs share one <ul>.
        if (!item && inList) {
            AddRawText(QStringLiteral("</ul>"));
            CRLF();
            inList = false;
        }
        if (item && !inList) {
            AddRawText(QStringLiteral("<ul>"));
            inList = true;
        }
        const QString element = ParaHTMLStyle(p);
        QString cls;
        // Empty paragraphs take class SP, whose font size is 0. Headings take their element name
        // as class, matching the H rules, and other paragraphs take their style name made
        // CSS-safe.
        if (!p.HasText())
            cls = QStringLiteral("SP");
        else if (element.startsWith(QLatin1Char('H')))
            cls = element;
        else
            cls = CssName(p.StyleName());
        OpenParagraph(element, cls, ParaCSSStyle(&p));
        AddParaContent(p);

        // With used references on, a paragraph pointing at a linked note gets "(n)", which links
        // to that note's entry in the reference table. Here n is the link's sequence number seen
        // from the note being written, which for an expanded body is the sub-note.
        if ((FExpOptions & heoIncludeUsedReferences) && p.ExtendedContent() != 0 && mgr) {
            auto other = mgr->Note(p.ExtendedContent());
            bool outgoing = false;
            if (other && !other->IsDeleted())
                if (auto link = ANote.NoteLinkMutual(other->Key(), outgoing)) {
                    const int n = outgoing ? link->SeqNumTo() : link->SeqNumFrom();
                    AddRawText(QStringLiteral(" "));
                    AddNoteReference(QLatin1Char('(') + QString::number(n) + QLatin1Char(')'),
                                     QStringLiteral("noteref_") + VqUIntToText(other->Key()),
                                     other->DisplayName());
                }
        }

        AddClosingTag(element);
        CRLF();
        if (item) {
            // The list ends with the last item in a row; a grouped item that is expanded next
            // ends it too, so an expanded body never lands inside a list.
            const TvqRTPara* next = i + 1 < count ? ADoc.GetPara(i + 1) : nullptr;
            if (!next || !next->CheckboxVisible() || ExpandedNote(*next)) {
                AddRawText(QStringLiteral("</ul>"));
                CRLF();
                inList = false;
            }
        }

        // Only the first paragraph of a body can carry the illustration. This includes nested
        // bodies, because i restarts at 0 in each call.
        if (i == 0 && (FExpOptions & heoIncludeIllustrationImage) && p.ExtendedContent() != 0 && mgr) {
            auto picture = mgr->Note(p.ExtendedContent());
            if (picture && !picture->IsDeleted() && picture->ResourceFileType() == TNote::ftPicture) {
                // The picture's file path goes through SafeHref, and a path it refuses writes no
                // picture at all.
                const QString src = SafeHref(picture->ResourceFilePath());
                if (!src.isEmpty()) {
                    OpenTag(QStringLiteral("a"));
                    AddAttribute(QStringLiteral("href"), src);
                    AddAttribute(QStringLiteral("target"), QStringLiteral("_blank"));
                    CloseTag();
                    CRLF();
                    OpenTag(QStringLiteral("img"));
                    AddAttribute(QStringLiteral("class"), QStringLiteral("illustration"));
                    AddAttribute(QStringLiteral("src"), src);
                    AddAttribute(QStringLiteral("title"), picture->DisplayName());
                    // Only the height is set; the browser scales the width to match.
                    AddAttribute(QStringLiteral("height"), QString::number(FImageHeight));
                    CloseTag();
                    CRLF();
                    AddClosingTag(QStringLiteral("a"));
                    CRLF();
                }
            }
        }
    }
    if (inList) {
        AddRawText(QStringLiteral("</ul>"));
        CRLF();
    }
}

// --- references ----------------------------------------------------------------------------------

QString THTMLExp::NoteURL(TNote& AOther) const {
    // A written note points at its HTML page. A resource points at its file or its original web
    // address, and any other origin gives no address.
    if (!AOther.IsResource())
        return PageOf(AOther);
    switch (AOther.ResourceOriginLocation()) {
    case rpFileSystem:
        return AOther.ResourceFilePath();
    case rpHTTP:
    case rpFTP:
        return AOther.LinkInitialUrl();
    default:
        return {};
    }
}

void THTMLExp::GenerateReferenceTable() {
    // Without either reference option no table is written, not even its heading.
    if (!(FExpOptions & (heoIncludeAllReferences | heoIncludeUsedReferences)))
        return;
    // An empty N0 paragraph separates the body from the table.
    AddParagraph(QStringLiteral("p"), QStringLiteral("N0"), QString());
    AddParagraph(QStringLiteral("H2"), QStringLiteral("H2"), t(QStringLiteral("References")));

    // Labels in the order first met, so that every export of a note gives the same page.
    std::vector<std::pair<QString, std::vector<TNoteLink::Ptr>>> groups;
    // Groups are found by a linear search over the labels, so the groups keep the order in which
    // their labels were first met.
    auto add = [&groups](const QString& ALabel, const TNoteLink::Ptr& ALink) {
        for (auto& [label, links] : groups)
            if (label == ALabel) {
                links.push_back(ALink);
                return;
            }
        groups.push_back({ALabel, {ALink}});
    };
    auto outgoing = FNote->LiveLinksTo();
    // Outgoing links come first, ordered by their sequence number on this side, then incoming ones
    // by theirs. Stable sorting keeps links with equal numbers in the order the note gave them.
    std::stable_sort(outgoing.begin(), outgoing.end(),
                     [](const auto& a, const auto& b) { return a->SeqNumTo() < b->SeqNumTo(); });
    for (const auto& l : outgoing)
        add(l->TypeNameWithDirection(0), l);
    auto incoming = FNote->LiveLinksFrom();
    std::stable_sort(incoming.begin(), incoming.end(),
                     [](const auto& a, const auto& b) { return a->SeqNumFrom() < b->SeqNumFrom(); });
    for (const auto& l : incoming)
        add(l->TypeNameWithDirection(1), l);

    // Dates are written in the long format of the page's language, so "fr" gives French month
    // names.
    const QLocale locale(FLang);
    ++FNestedLevel;
    for (const auto& [label, links] : groups) {
        AddParagraph(QStringLiteral("H3"), QStringLiteral("H3"), label);
        AddRawText(QStringLiteral("<ul>"));
        for (const auto& l : links) {
            auto other = FNote->NoteLinkOther(*l);
            // Links whose other note is missing or deleted are left out, so a label may head an
            // empty list.
            if (!other || other->IsDeleted())
                continue;
            const QString key = VqUIntToText(other->Key());
            OpenTag(QStringLiteral("li"));
            AddAttribute(QStringLiteral("class"), QStringLiteral("N0"));
            CloseTag();
            OpenTag(QStringLiteral("a"));
            AddAttribute(QStringLiteral("style"), QStringLiteral("noteref"));
            // This id is what each "(n)" reference in the body links to, through "#noteref_" and
            // the key.
            AddAttribute(QStringLiteral("id"), QStringLiteral("noteref_") + key);
            CloseTag();
            AddRawText(QLatin1Char('(') + QString::number(FNote->NoteLinkRefNum(*l)) + QStringLiteral("). "));
            AddClosingTag(QStringLiteral("a"));
            const QString href = SafeHref(NoteURL(*other));
            if (!href.isEmpty()) {
                OpenTag(QStringLiteral("a"));
                AddAttribute(QStringLiteral("href"), href);
                if (other->IsResource())
                    AddAttribute(QStringLiteral("target"), QStringLiteral("_blank"));
                CloseTag();
                AddRawText(EscapeText(other->DisplayName()));
                AddClosingTag(QStringLiteral("a"));
            } else {
                AddRawText(EscapeText(other->DisplayName()));
            }
            // Each entry ends with the author and the creation date. An invalid date is written as
            // an empty string.
            AddRawText(QStringLiteral(". ") + EscapeText(other->GetAuthorName()) + QStringLiteral(", ") +
                       EscapeText(locale.toString(DateOfDays(other->DocCreatedOn()), QLocale::LongFormat)) +
                       QLatin1Char('.'));
            AddRawText(QStringLiteral("</li>"));
        }
        AddRawText(QStringLiteral("</ul>"));
    }
    --FNestedLevel;
}
