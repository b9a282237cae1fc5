/*
 * Downloads a web resource through TDownloadConnexion and stores it in the library folder.
 * Download fetches into a temporary file, tells a file from a page by its content type, follows
 * one meta refresh, and then names the copy from Content-Disposition, the URL's last path element
 * or the host, adding an extension when the name has none. Files are committed as received; pages
 * are decoded to text, get their declared charset rewritten to utf-8 and are saved as UTF-8.
 * FConnexion keeps the last connexion, so GetUpdatedIndicator can reuse its headers, and FPageURL
 * keeps its effective address for DownloadIcon.
 */
#include "acquisition/HTTPDownloadSvc.h"

#include "acquisition/CurlConnexion.h"
#include "acquisition/FileParserHTML.h"
#include "acquisition/UrlUtils.h"
#include "core/DayCount.h"
#include "core/TextDecode.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QUrl>

#include <curl/curl.h>

namespace {

// Only a value wrapped in double quotes is unquoted and has its escaped quotes and backslashes
// undone; other text is just trimmed.
QString Unquoted(QString AText) {
    AText = AText.trimmed();
    if (AText.size() >= 2 && AText.startsWith(QLatin1Char('"')) && AText.endsWith(QLatin1Char('"'))) {
        AText = AText.mid(1, AText.size() - 2);
        AText.replace(QLatin1String("\\\""), QLatin1String("\""));
        AText.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    }
    return AText;
}

// The parameters of a header value, split on ";" outside quotes.
QStringList HeaderParams(const QString& AValue) {
    // A backslash inside quotes carries the next character with it, so an escaped quote does not
    // end the quoted part. Example: attachment; filename="a;b.pdf" gives "attachment" and
    // filename="a;b.pdf", quotes kept for Unquoted.
    QStringList out;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const QChar c = AValue.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char('\\') && quoted && i + 1 < AValue.size()) {
            cur += c;
            cur += AValue.at(++i);
            continue;
        }
        if (c == QLatin1Char(';') && !quoted) {
            out << cur.trimmed();
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur.trimmed();
    return out;
}

QString HeaderParam(const QString& AValue, const char* AName) {
    // The first parameter whose name matches, ignoring case, wins. A piece with no "=" or one
    // starting with "=" is skipped, and "filename" does not match "filename*".
    for (const QString& p : HeaderParams(AValue)) {
        const qsizetype eq = p.indexOf(QLatin1Char('='));
        if (eq > 0 && p.left(eq).trimmed().compare(QLatin1String(AName), Qt::CaseInsensitive) == 0)
            return Unquoted(p.mid(eq + 1));
    }
    return {};
}

// Only the last element of a name a server gives is kept: "../../.bashrc" must not leave the
// library folder.
QString PlainBaseName(const QString& AName) {
    // Example: "../../.bashrc" gives ".bashrc", and "dir\.." gives an empty name, which makes the
    // caller fall back to another source.
    QString n = AName;
    const qsizetype cut = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        n = n.mid(cut + 1);
    n = n.trimmed();
    if (n == QLatin1String(".") || n == QLatin1String(".."))
        return {};
    return n;
}

bool IsWebScheme(const QUrl& AUrl) {
    return AUrl.scheme() == QLatin1String("http") || AUrl.scheme() == QLatin1String("https");
}

QString HostWithPort(const QUrl& AUrl) {
    // port() is -1 when the URL names no port, and then the host stands alone.
    return AUrl.port() >= 0 ? AUrl.host() + QLatin1Char(':') + QString::number(AUrl.port()) : AUrl.host();
}

} // namespace

QString THTTPDownloadSvc::ContentDispositionName(const QString& AHeader) {
    // The extended form is tried first. For filename*=UTF-8''a%20b.txt the three parts are
    // "UTF-8", "" and "a%20b.txt", which decode to "a b.txt". A value that is missing, that does
    // not split into three parts, or whose charset cannot be decoded falls back to the plain
    // filename parameter.
    const QString extended = HeaderParam(AHeader, "filename*");
    // charset'language'percent-encoded-bytes
    const QStringList parts = extended.split(QLatin1Char('\''));
    if (parts.size() == 3) {
        const QByteArray bytes = QByteArray::fromPercentEncoding(parts[2].toLatin1());
        const QString charset = parts[0].toLower();
        QString name;
        if (charset == QLatin1String("utf-8") || charset.isEmpty())
            name = QString::fromUtf8(bytes);
        else if (!VqText::DecodeCharset(bytes, charset, name))
            name.clear();
        if (!PlainBaseName(name).isEmpty())
            return PlainBaseName(name);
    }
    return PlainBaseName(HeaderParam(AHeader, "filename"));
}

QString THTTPDownloadSvc::DecodePage(const QByteArray& ABytes, const QString& AHeaderCharset) {
    // A byte order mark decides first, then the charset from the Content-Type header. When that
    // charset is missing or cannot be decoded, the bytes go to TFileParserHTML::DecodeHTML.
    if (QStringConverter::encodingForData(ABytes))
        return VqText::DecodeWithByteOrderMark(ABytes);
    QString text;
    if (!AHeaderCharset.isEmpty() && VqText::DecodeCharset(ABytes, AHeaderCharset, text))
        return text;
    return TFileParserHTML::DecodeHTML(ABytes);
}

QString THTTPDownloadSvc::DeclareUtf8(const QString& APage) {
    // Only the head is searched: the text up to "<body", or the first 8192 characters when no
    // "<body" is found.
    qsizetype headEnd = APage.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    if (headEnd < 0)
        headEnd = std::min<qsizetype>(APage.size(), 8192);
    QString page = APage;
    static const QRegularExpression meta(
        QStringLiteral("<meta\\b[^>]*?charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9._:\\-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression xml(QStringLiteral("^\\s*<\\?xml[^>]*?encoding\\s*=\\s*[\"']([^\"']+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Replaced from the end so that the first offset stays valid.
    const QRegularExpressionMatch m = meta.match(QStringView(page).left(headEnd));
    // The rewrite matches the UTF-8 bytes that Download writes: <meta charset="ISO-8859-1">
    // becomes <meta charset="utf-8">. The XML pattern is anchored at the start, so only a leading
    // declaration is changed.
    if (m.hasMatch())
        page.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("utf-8"));
    const QRegularExpressionMatch x = xml.match(QStringView(page).left(headEnd));
    if (x.hasMatch())
        page.replace(x.capturedStart(1), x.capturedLength(1), QStringLiteral("utf-8"));
    return page;
}

QString THTTPDownloadSvc::RefreshTarget(const QString& APage, const QString& ABaseURL) {
    TFileParserHTML parser(QString(), TFileParserOptions{});
    parser.SetContentString(APage);
    parser.ParseHeader();
    const QString content =
        parser.GetTagForAttributeValue(QStringLiteral("meta"), QStringLiteral("http-equiv"),
                                       QStringLiteral("content"), QStringLiteral("refresh"));
    const qsizetype at = content.indexOf(QLatin1String("url="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString target = content.mid(at + 4).trimmed();
    if (target.size() >= 2 && (target.startsWith(QLatin1Char('\'')) || target.startsWith(QLatin1Char('"'))) &&
        target.endsWith(target.front()))
        target = target.mid(1, target.size() - 2).trimmed();
    if (target.isEmpty())
        return {};
    // A relative target is resolved the way a browser resolves it, against the page's own
    // address after redirects.
    const QUrl resolved = QUrl(ABaseURL).resolved(QUrl(target));
    if (!resolved.isValid() || !IsWebScheme(resolved))
        return {};
    return resolved.toString(QUrl::FullyEncoded);
}

void THTTPDownloadSvc::ReadIndicator(const TDownloadConnexion& AConnexion, double& AModDatetime,
                                     QString& AIndicator) {
    // Both outputs are reset first, so a missing or unparsable Last-Modified leaves the date at 0,
    // and a response without any of the four headers leaves the indicator empty.
    AModDatetime = 0;
    AIndicator.clear();
    const QString lastModified = AConnexion.Header("last-modified");
    if (!lastModified.isEmpty()) {
        const time_t when = curl_getdate(lastModified.toLatin1().constData(), nullptr);
        if (when > 0)
            AModDatetime = VqDateTimeToDays(QDateTime::fromSecsSinceEpoch(qint64(when)));
    }
    // The first non-empty header in this order becomes the indicator, so a server without
    // Last-Modified is still compared by its ETag, then Content-MD5, then size.
    for (const char* name : {"last-modified", "etag", "content-md5", "content-length"}) {
        AIndicator = AConnexion.Header(name);
        if (!AIndicator.isEmpty())
            return;
    }
}

bool THTTPDownloadSvc::GetUpdatedIndicator(const QString& AAddress, double& AModDatetime,
                                           QString& AIndicator) {
    // The headers of this object's own download answer, unless that download was refused.
    if (FConnexion && FConnexion->HasResponse() && FConnexion->Status() < 400) {
        ReadIndicator(*FConnexion, AModDatetime, AIndicator);
        return true;
    }
    const QString address = AAddress.isEmpty() ? FURL : AAddress;
    TDownloadConnexion connexion(FLimits);
    // The body limit still applies here, although a HEAD request brings no body.
    bool ok = connexion.Perform(address, {}, FLimits.MaxBytes, TDownloadConnexion::cmHead);
    // Some servers refuse HEAD: a GET ended after its headers tells the same.
    if (!ok && (connexion.Status() == 405 || connexion.Status() == 501))
        ok = connexion.Perform(address, {}, FLimits.MaxBytes, TDownloadConnexion::cmHeadersOnly);
    if (!ok)
        return Fail(connexion.Error());
    ReadIndicator(connexion, AModDatetime, AIndicator);
    FError.clear();
    return true;
}

// Files are bounded by MaxBytes through Perform; pages are bounded by the smaller MaxPageBytes in
// the sink. Returning false from the sink stops the transfer, and pageTooLarge tells that cause
// apart from a connexion error. Example: with MaxPageBytes of 2 MiB and 2 MiB already written, a
// further 1-byte chunk stops it.
bool THTTPDownloadSvc::Fetch(const QString& AURL, TDownloadTempFile& ATemp) {
    if (!ATemp.IsOpen())
        return Fail(QStringLiteral("The library folder cannot be written: ") + FTargetFolder);
    int isPage = -1; // known once the first bytes come, the headers being in by then
    bool pageTooLarge = false;
    const TDownloadConnexion::TSink sink = [&](const char* AData, qint64 ASize) {
        if (isPage < 0)
            isPage = IsFile(FConnexion->ContentType()) ? 0 : 1;
        if (isPage == 1 && ATemp.Size() + ASize > FLimits.MaxPageBytes) {
            pageTooLarge = true;
            return false;
        }
        return ATemp.Write(AData, ASize);
    };
    if (FConnexion->Perform(AURL, sink, FLimits.MaxBytes))
        return true;
    if (pageTooLarge)
        return Fail(QStringLiteral("The web page is larger than %1 bytes").arg(FLimits.MaxPageBytes));
    return Fail(FConnexion->Error());
}

bool THTTPDownloadSvc::Download() {
    FResult.DownloadedFilePath.clear();
    FError.clear();
    // A new connexion for each download, so headers and the effective address never come from an
    // earlier run.
    FConnexion = std::make_unique<TDownloadConnexion>(FLimits);
    auto temp = std::make_unique<TDownloadTempFile>(FTargetFolder);
    if (!Fetch(FURL, *temp))
        return false;
    QString contentType = FConnexion->ContentType();
    bool isFile = IsFile(contentType);
    QString text;
    if (!isFile) {
        text = DecodePage(temp->ReadAll(), HeaderParam(contentType, "charset"));
        // One level of refresh: the page that a refresh leads to is saved instead.
        const QString refresh = RefreshTarget(text, FConnexion->EffectiveURL());
        // The refresh reuses FConnexion, so every header read after this point belongs to the
        // refresh target. Assigning a new temporary file releases the first page, and a refresh
        // found in the second page is not followed.
        if (!refresh.isEmpty()) {
            temp = std::make_unique<TDownloadTempFile>(FTargetFolder);
            if (!Fetch(refresh, *temp))
                return false;
            contentType = FConnexion->ContentType();
            isFile = IsFile(contentType);
            if (!isFile)
                text = DecodePage(temp->ReadAll(), HeaderParam(contentType, "charset"));
        }
    }
    // FPageURL is the address after redirects, which DownloadIcon and the file name are based on.
    FPageURL = FConnexion->EffectiveURL();
    ReadIndicator(*FConnexion, FResult.ModDatetime, FResult.ModIndicator);
    FResult.IsFile = isFile;

    const QUrl address(FPageURL);
    QString name = ContentDispositionName(FConnexion->Header("content-disposition"));
    if (name.isEmpty())
        name = PlainBaseName(address.fileName());
    if (name.isEmpty())
        name = address.host() + QStringLiteral(".html");
    name = VqSafeFileName(name);
    // The dot search starts after the first character, so ".profile" counts as having no
    // extension. A name without one gets the extension that ExtensionForContentType gives for the
    // final content type, or ".html" when it gives none.
    if (!name.mid(1).contains(QLatin1Char('.'))) {
        QString ext = ExtensionForContentType(contentType);
        if (ext.isEmpty())
            ext = QStringLiteral(".html");
        name += ext;
    }
    const QString target = FindUniqueFileName(FTargetFolder + QLatin1Char('/') + name, FUniqueID);

    QString error;
    if (isFile) {
        if (!temp->Commit(target, &error))
            return Fail(QStringLiteral("The library copy cannot be written: ") + error);
    } else {
        // A page is written again from its decoded text, with the charset declaration rewritten,
        // so the saved bytes and the declaration agree.
        temp.reset();
        TDownloadTempFile page(FTargetFolder);
        const QByteArray utf8 = DeclareUtf8(text).toUtf8();
        if (!page.IsOpen() || !page.Write(utf8.constData(), utf8.size()) || !page.Commit(target, &error))
            return Fail(QStringLiteral("The library copy cannot be written: ") + error);
    }
    FResult.DownloadedFilePath = target;
    // A file's icon comes from the saved copy; a page's icon comes from its link tags through
    // DownloadIcon.
    if (isFile)
        FileIconInfos(target, FResult.IconCode, FResult.IconStream);
    else
        DownloadIcon();
    return true;
}

void THTTPDownloadSvc::DownloadIcon() {
    const QUrl page(FPageURL.isEmpty() ? FURL : FPageURL);
    // IconCode is the host of the requested URL even when no icon is fetched, including for files
    // and failed downloads.
    FResult.IconCode = QUrl(FURL).host();
    if (FResult.IsFile || FResult.DownloadedFilePath.isEmpty())
        return;
    TFileParserHTML parser(FResult.DownloadedFilePath, TFileParserOptions{});
    parser.ParseHeader();
    QString href;
    // These rel values are tried in order, and link type="image/x-icon" is tried after them.
    for (const char* rel : {"shortcut icon", "icon", "shortcut", "image/x-icon"}) {
        href = parser
                   .GetTagForAttributeValue(QStringLiteral("link"), QStringLiteral("rel"),
                                            QStringLiteral("href"), QLatin1String(rel))
                   .trimmed();
        if (!href.isEmpty())
            break;
    }
    if (href.isEmpty())
        href = parser
                   .GetTagForAttributeValue(QStringLiteral("link"), QStringLiteral("type"),
                                            QStringLiteral("href"), QStringLiteral("image/x-icon"))
                   .trimmed();
    if (href.isEmpty())
        return;
    if (!href.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
        if (href.startsWith(QLatin1String("//"))) {
            href = page.scheme() + QLatin1Char(':') + href;
        } else {
            while (href.startsWith(QLatin1Char('/')))
                href.remove(0, 1);
            href = page.scheme() + QStringLiteral("://") + HostWithPort(page) + QLatin1Char('/') + href;
        }
    }
    if (href.endsWith(QLatin1Char('/')))
        href.chop(1);
    TDownloadConnexion connexion(FLimits);
    QByteArray icon;
    const TDownloadConnexion::TSink sink = [&icon](const char* AData, qint64 ASize) {
        icon.append(AData, ASize);
        return true;
    };
    // The icon is kept only after a successful transfer within MaxIconBytes that has an image
    // content type and a non-empty body. Otherwise IconStream keeps its earlier value.
    if (connexion.Perform(href, sink, FLimits.MaxIconBytes) &&
        connexion.ContentType().trimmed().startsWith(QLatin1String("image/"), Qt::CaseInsensitive) &&
        !icon.isEmpty())
        FResult.IconStream = icon;
}
