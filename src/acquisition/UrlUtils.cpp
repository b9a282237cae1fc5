/*
 * Turns addresses into the form they are stored under, and file names into ones the file system
 * accepts and no file in a folder has yet. VqAddressHost builds on VqNormalizeAddress;
 * VqUniqueFileName passes a name through VqSafeFileName and then VqKeyedFileName, which uses
 * VqCutUtf8 to stay within 255 bytes of UTF-8.
 */
#include "acquisition/UrlUtils.h"

#include "acquisition/DownloadSvc.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace {

bool HasScheme(const QString& AText, const char* AScheme) {
    return AText.startsWith(QLatin1String(AScheme), Qt::CaseInsensitive);
}

bool IsWebOrFtp(const QString& AText) {
    return HasScheme(AText, "http://") || HasScheme(AText, "https://") || HasScheme(AText, "ftp://");
}

} // namespace

QString VqNormalizeAddress(const QString& AAddress) {
    QString a = AAddress.trimmed();
    // Nested quotes are peeled one pair per pass, with blanks trimmed each time: "'a b'" becomes a
    // b; a quote at only one end stays.
    while (a.size() >= 2 && ((a.startsWith(QLatin1Char('"')) && a.endsWith(QLatin1Char('"'))) ||
                             (a.startsWith(QLatin1Char('\'')) && a.endsWith(QLatin1Char('\'')))))
        a = a.mid(1, a.size() - 2).trimmed();
    if (a.isEmpty())
        return a;
    // A file: text that QUrl cannot read as a local file is returned as it is, without going
    // through ValidateURL.
    if (HasScheme(a, "file:")) {
        const QUrl u(a);
        if (u.isValid() && u.isLocalFile())
            return QDir::cleanPath(u.toLocalFile());
        return a;
    }
    a = TDownloadSvc::ValidateURL(a);
    if (!IsWebOrFtp(a))
        return a;
    QUrl u(a, QUrl::TolerantMode);
    // Without a host the text is returned as ValidateURL left it, with its case untouched.
    if (!u.isValid() || u.host().isEmpty())
        return a;
    u.setScheme(u.scheme().toLower());
    u.setHost(u.host().toLower());
    if (u.path().isEmpty())
        u.setPath(QStringLiteral("/"));
    return u.toString(QUrl::FullyEncoded);
}

QString VqCleanWebAddress(const QString& AAddress) {
    if (!HasScheme(AAddress, "http://") && !HasScheme(AAddress, "https://"))
        return AAddress;
    QUrl u(AAddress, QUrl::TolerantMode);
    if (!u.isValid())
        return AAddress;
    u.setFragment(QString());
    if (u.hasQuery()) {
        QUrlQuery q(u);
        const auto items = q.queryItems(QUrl::FullyEncoded);
        QUrlQuery kept;
        // Only keys that start with utm_, in any case, are dropped; the other parameters keep
        // their order.
        for (const auto& [k, v] : items)
            if (!k.startsWith(QLatin1String("utm_"), Qt::CaseInsensitive))
                kept.addQueryItem(k, v);
        if (kept.isEmpty())
            u.setQuery(QString());
        else
            u.setQuery(kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return u.toString(QUrl::FullyEncoded);
}

QString VqAddressHost(const QString& AAddress) {
    const QString a = VqNormalizeAddress(AAddress);
    if (!IsWebOrFtp(a))
        return {};
    return QUrl(a).host().toLower();
}

QString VqSafeFileName(const QString& AName) {
    // Only the last path component counts.
    QString n = AName;
    // Both separators count on every system: a\b/c.txt leaves c.txt.
    const qsizetype cut = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        n = n.mid(cut + 1);
    static const QString bad = QStringLiteral("<>:\"/\\|?*");
    for (QChar& c : n)
        if (c.unicode() < 0x20 || bad.contains(c))
            c = QLatin1Char('_');
    n = n.trimmed();
    bool onlyDots = true;
    for (QChar c : n)
        onlyDots = onlyDots && c == QLatin1Char('.');
    // A name made only of dots would mean the folder itself or its parent: "." becomes "__", ".."
    // becomes "___", and an empty name becomes "_".
    if (n.isEmpty() || onlyDots)
        n = QStringLiteral("_") + n.replace(QLatin1Char('.'), QLatin1Char('_'));
    return n;
}

namespace {

qsizetype Utf8Length(const QString& AText) {
    return AText.toUtf8().size();
}

} // namespace

QString VqKeyedFileName(const QString& AFileName, const QString& AKey) {
    constexpr qsizetype maxBytes = 255;
    const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a leading dot with the base: ".profile" has no extension, while "a.tar.gz" has
    // ".gz".
    QString base = dot > 0 ? AFileName.left(dot) : AFileName;
    QString ext = dot > 0 ? AFileName.mid(dot) : QString();
    const QString suffix = AKey.isEmpty() ? QString() : QLatin1Char('_') + AKey;
    // An extension that leaves no room for any of the base name is not worth keeping.
    if (Utf8Length(suffix + ext) >= maxBytes)
        ext.clear();
    // Example: key 7 with ".txt" gives "_7.txt", 6 bytes, leaving 249 bytes for the base name.
    qsizetype room = maxBytes - Utf8Length(suffix + ext);
    if (Utf8Length(base) > room)
        base = VqCutUtf8(base, room);
    return base + suffix + ext;
}

QString VqCutUtf8(const QString& AText, qsizetype AMaxBytes) {
    if (Utf8Length(AText) <= AMaxBytes)
        return AText;
    QString cut;
    qsizetype used = 0;
    for (qsizetype i = 0; i < AText.size();) {
        // A surrogate pair is measured and kept as one character; a high surrogate at the very end
        // counts alone.
        const qsizetype n = AText.at(i).isHighSurrogate() && i + 1 < AText.size() ? 2 : 1;
        const qsizetype bytes = Utf8Length(AText.mid(i, n));
        // Stops at the first character that would pass the limit, so the result is the longest
        // prefix that fits.
        if (used + bytes > AMaxBytes)
            break;
        cut += AText.mid(i, n);
        used += bytes;
        i += n;
    }
    return cut;
}

QString VqUniqueFileName(const QString& AFolder, const QString& AFileName, uint64_t AKey) {
    // Keying with an empty key only fits the safe name into 255 bytes of UTF-8.
    const QString name = VqKeyedFileName(VqSafeFileName(AFileName), QString());
    const QDir dir(AFolder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const QString key = AKey != 0 ? QString::number(AKey) : QString();
    QString candidate = key.isEmpty() ? name : VqKeyedFileName(name, key);
    // candidate == name forces at least one numbered try when there is no key: with a.txt taken
    // the first try is a_2.txt; with key 42 and a_42.txt also taken, a_42_2.txt.
    for (int i = 2; candidate == name || QFileInfo::exists(dir.filePath(candidate)); ++i)
        candidate = VqKeyedFileName(name, key.isEmpty() ? QString::number(i)
                                                        : key + QLatin1Char('_') + QString::number(i));
    return candidate;
}
