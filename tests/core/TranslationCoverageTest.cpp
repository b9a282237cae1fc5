// Every text the sources hand to the translation function has a French entry. The texts are
// read from the sources themselves: string literals given to t() and to the functions that
// translate their text argument, and the table entries marked with VQ_TR. A text built at run
// time (a variable, a concatenation) is not seen; such texts must come from a marked table.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// The functions whose text arguments are translated.
const QStringList Sinks = {QStringLiteral("t"),
                           QStringLiteral("VQ_TR"),
                           QStringLiteral("SplashMessage"),
                           QStringLiteral("ShowMessage"),
                           QStringLiteral("AskConfirm"),
                           QStringLiteral("ShowInfo"),
                           QStringLiteral("ShowInfoSys"),
                           QStringLiteral("AskInputString"),
                           QStringLiteral("AskSaveFileName"),
                           QStringLiteral("SetControlHint"),
                           QStringLiteral("EHunspellError")};

// The bytes of a C++ string literal's body (escapes resolved), from just after its opening quote;
// AAt ends after the closing quote.
QByteArray ReadLiteral(const QByteArray& ASrc, qsizetype& AAt) {
    QByteArray out;
    while (AAt < ASrc.size() && ASrc[AAt] != '"') {
        char c = ASrc[AAt++];
        if (c != '\\' || AAt >= ASrc.size()) {
            out += c;
            continue;
        }
        c = ASrc[AAt++];
        if (c == 'x') {
            int v = 0, digits = 0;
            while (AAt < ASrc.size() && std::isxdigit(static_cast<unsigned char>(ASrc[AAt])) && digits < 2) {
                v = v * 16 + QByteArray(1, ASrc[AAt++]).toInt(nullptr, 16);
                ++digits;
            }
            out += char(v);
        } else if (c == 'u') {
            // A universal character name: the sources' own way to write a non-ASCII character.
            int v = 0, digits = 0;
            while (AAt < ASrc.size() && std::isxdigit(static_cast<unsigned char>(ASrc[AAt])) && digits < 4) {
                v = v * 16 + QByteArray(1, ASrc[AAt++]).toInt(nullptr, 16);
                ++digits;
            }
            out += QString(QChar(char16_t(v))).toUtf8();
        } else {
            switch (c) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += c;
                break;
            }
        }
    }
    ++AAt;
    return out;
}

// The texts among the arguments of the call whose opening parenthesis is at AOpen: each run of
// adjacent literals (joined, as the compiler joins them) is one text.
QStringList TextsOfCall(const QByteArray& ASrc, qsizetype AOpen) {
    QStringList texts;
    QByteArray current;
    bool inText = false;
    int depth = 0;
    for (qsizetype i = AOpen; i < ASrc.size();) {
        const char c = ASrc[i];
        if (c == '"') {
            ++i;
            current += ReadLiteral(ASrc, i);
            inText = true;
            continue;
        }
        if (c == '\'') { // a character literal: skip it whole
            i += ASrc[i + 1] == '\\' ? 4 : 3;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)) && inText) {
            // QStringLiteral("a" "b"): the run ends at the first token that is not a literal.
            texts << QString::fromUtf8(current);
            current.clear();
            inText = false;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            break;
        ++i;
    }
    if (inText)
        texts << QString::fromUtf8(current);
    return texts;
}

QByteArray WithoutComments(const QByteArray& ASrc) {
    QByteArray out;
    out.reserve(ASrc.size());
    for (qsizetype i = 0; i < ASrc.size(); ++i) {
        if (ASrc[i] == '"') { // a literal is copied whole: "//" may be part of an address
            const qsizetype start = i++;
            while (i < ASrc.size() && ASrc[i] != '"')
                i += ASrc[i] == '\\' ? 2 : 1;
            out += ASrc.mid(start, i - start + 1);
            continue;
        }
        if (ASrc[i] == '\'' && i + 2 < ASrc.size()) {
            const qsizetype len = ASrc[i + 1] == '\\' ? 4 : 3;
            out += ASrc.mid(i, len);
            i += len - 1;
            continue;
        }
        if (ASrc[i] == '/' && i + 1 < ASrc.size() && ASrc[i + 1] == '/') {
            while (i < ASrc.size() && ASrc[i] != '\n')
                ++i;
            out += '\n';
            continue;
        }
        out += ASrc[i];
    }
    return out;
}

QHash<QString, QString> TranslatedTexts() {
    QHash<QString, QString> out; // text -> where it was found
    const QRegularExpression call(QStringLiteral("(?<![\\w.:>])(") + Sinks.join(QLatin1Char('|')) +
                                  QStringLiteral(")\\s*\\("));
    QDirIterator it(QStringLiteral(VQ_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray src = WithoutComments(f.readAll());
        const QString text = QString::fromLatin1(src); // byte offsets stay valid
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            if (match.captured(1) == QLatin1String("VQ_TR") &&
                text.mid(match.capturedStart() - 8, 8).contains(QLatin1String("define")))
                continue; // the macro's own definition
            for (const QString& s : TextsOfCall(src, match.capturedEnd() - 1))
                if (!s.isEmpty())
                    out.insert(s, path.mid(path.indexOf(QLatin1String("/src/")) + 1));
        }
    }
    return out;
}

TEST(TranslationCoverage, EveryTranslatedTextHasAFrenchEntry) {
    const QHash<QString, QString> texts = TranslatedTexts();
    // The texts known to be translated are found, so the reading of the sources works.
    ASSERT_TRUE(texts.contains(QStringLiteral("Welcome to Tallwyn Notes!")));
    ASSERT_TRUE(texts.contains(QStringLiteral("_Unclassified"))); // a table marked VQ_TR
    ASSERT_TRUE(texts.contains(QStringLiteral("Failed to synchronize.\u00A4Your shared folder may be "
                                              "still updating.\u00A4Wait until the folder is updated?")));

    QFile f(QStringLiteral(VQ_SOURCE_DIR "/resources/locale/fr.lng"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QSet<QString> keys;
    for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            keys.insert(line.left(eq));
    }
    QStringList missing;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        // A text with "=" can not be a key of the dictionary; it is shown as written.
        if (!keys.contains(it.key()) && !it.key().contains(QLatin1Char('=')))
            missing << it.value() + QStringLiteral(": ") + it.key();
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "texts without a French entry:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

} // namespace
