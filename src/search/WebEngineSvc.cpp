/*
 * Turns a search request into the address of an engine's result page and hands that address to an
 * address opener. BuildSearchAddress fills each placeholder of the engine's template once, in a
 * fixed order. The file types pick a result schema first, and only a request with types but no
 * schema gets a file-type keyword; the age limit becomes a filter. The service keeps one opener
 * for its whole life, the shell opener unless another is given. NoteSearchRequest builds the
 * request a note's web search starts from.
 */
#include "search/WebEngineSvc.h"

#include "acquisition/DownloadSvc.h"
#include "platform/Shell.h"

using namespace VqFileTypes;

namespace {

// Replaces only the first occurrence. A template that lacks the placeholder is left as it is, so
// an engine may leave out any of them.
void ReplaceOnce(QString& AText, const QString& APlaceholder, const QString& AValue) {
    const qsizetype i = AText.indexOf(APlaceholder);
    if (i >= 0)
        AText.replace(i, APlaceholder.size(), AValue);
}

} // namespace

bool TShellAddressOpener::OpenAddress(const QString& AAddress) {
    return TvqShell::OpenFile(AAddress);
}

QString TGoogleWebEngine::AddressTemplate() const {
    // The download service unwraps this engine's result links: both name the host once.
    return QStringLiteral("http://") + vqSearchEngineHost +
           QStringLiteral(
               "/search?hl=<user_language>&q=<keyword_list>&meta=<meta_list>&tbm=<schema>&tbs=<filters>");
}

TWebEngineSvc::TWebEngineSvc(std::shared_ptr<IAddressOpener> AOpener)
    : FOpener(AOpener ? std::move(AOpener) : std::make_shared<TShellAddressOpener>()) {}

QString TWebEngineSvc::SearchWithEngineSync(const TWebEngine& AEngine, const TSearchRequest& ARequest) {
    const QString address = BuildSearchAddress(AEngine, ARequest, VqNowDays());
    // The opener's result is not checked: the address is returned whether it opened or not.
    FOpener->OpenAddress(address);
    return address;
}

QString TWebEngineSvc::BuildSearchAddress(const TWebEngine& AEngine, const TSearchRequest& ARequest,
                                          double ANow) {
    // The criterion is added to a copy: the caller's request stays as it was.
    TSearchRequest req = ARequest;
    QString address = AEngine.AddressTemplate();
    ReplaceOnce(address, QStringLiteral("<meta_list>"), QString());
    // The language placeholder is always filled with "fr", whatever the interface language.
    ReplaceOnce(address, QStringLiteral("<user_language>"), QStringLiteral("fr"));
    QString schema;
    // Pictures win over video and video over e-books, so a request holding several of these types
    // gets the schema of the first one here.
    if (req.HasFileType(ftPicture))
        schema = QStringLiteral("isch");
    else if (req.HasFileType(ftVideo))
        schema = QStringLiteral("vid");
    else if (req.HasFileType(ftEPub))
        schema = QStringLiteral("bks");
    ReplaceOnce(address, QStringLiteral("<schema>"), schema);
    // A schema already narrows the search, so only a request without one gets a "filetype:"
    // keyword. The keyword goes into the copy's keywords before they are joined below.
    if (req.FileTypes != 0 && schema.isEmpty()) {
        const QString criterion = BuildGoogleFileTypesCriteria(req);
        if (!criterion.isEmpty())
            req.Keywords << criterion;
    }
    ReplaceOnce(address, QStringLiteral("<filters>"),
                req.MaxDate != 0 ? BuildGoogleDateFilter(req, ANow) : QString());
    ReplaceOnce(address, QStringLiteral("<keyword_list>"),
                req.KeywordsAsString(QStringLiteral("+"), true, false));
    return address;
}

TSearchRequest TWebEngineSvc::NoteSearchRequest(const QStringList& ASignificantWords,
                                                TResFileType AFileType) {
    TSearchRequest r;
    // Example: the words "a", "of" and "Graph" give the single keyword "graph". Short words are
    // skipped without counting, and the loop stops once 10 words are kept.
    for (const QString& w : ASignificantWords) {
        if (r.Keywords.size() == 10)
            break;
        if (w.size() > 2)
            r.Keywords << w.toLower();
    }
    r.AddFileType(AFileType);
    return r;
}

QString TWebEngineSvc::BuildGoogleDateFilter(const TSearchRequest& ARequest, double ANow) {
    if (ARequest.MaxDate == 0)
        return {};
    // The age limit in days, both values being day counts. Example: ANow 45000 and MaxDate 44997
    // give 3, which falls in the week band and yields "qdr:w". A gap of 400 matches no band and
    // yields an empty filter, and a MaxDate later than ANow gives a negative gap and so the hour
    // band.
    const double d = ANow - ARequest.MaxDate;
    char letter = 0;
    if (d < 0.1)
        letter = 'h';
    else if (d <= 1.1)
        letter = 'd';
    else if (d <= 7)
        letter = 'w';
    else if (d <= 31)
        letter = 'm';
    else if (d <= 365)
        letter = 'y';
    return letter ? QStringLiteral("qdr:") + QLatin1Char(letter) : QString();
}

QString TWebEngineSvc::BuildGoogleFileTypesCriteria(const TSearchRequest& ARequest) {
    // Types are tried in ascending order of their number, and the first one that has a case wins.
    // A set type without a case is passed over.
    for (int t = 0; t < 16; ++t) {
        if (!ARequest.HasFileType(t))
            continue;
        switch (t) {
        case ftText:
            return QStringLiteral("filetype:txt");
        case ftPDF:
            return QStringLiteral("filetype:pdf");
        case ftDOC:
            return QStringLiteral("filetype:doc");
        case ftXDOC:
            return QStringLiteral("filetype:xdoc");
        case ftOOWrite:
            return QStringLiteral("filetype:odf");
        case ftRTF:
            return QStringLiteral("filetype:rtf");
        case ftEPub:
            return QStringLiteral("filetype:epub");
        case ftAudio:
            return QStringLiteral("filetype:mp3");
        default:
            break;
        }
    }
    return {};
}
