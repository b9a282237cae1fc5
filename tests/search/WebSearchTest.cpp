// Web search addresses.

#include "search/WebEngineSvc.h"
#include "support/RecordingOpener.h"

#include <gtest/gtest.h>

using namespace VqFileTypes;

namespace {

// A fixed "now" keeps every date filter independent of the clock. Ages below are Now minus
// MaxDate, in the same units.
constexpr double Now = 45000.75;

const QString Base = QStringLiteral("http://www.google.com/search");

// File types are added in the order given, and MaxDate is set as is; zero is used below for "no
// limit".
TSearchRequest Request(QStringList AKeywords, std::initializer_list<int> ATypes, double AMaxDate) {
    TSearchRequest r;
    r.Keywords = std::move(AKeywords);
    for (int t : ATypes)
        r.AddFileType(t);
    r.MaxDate = AMaxDate;
    return r;
}

TEST(WebSearch, Addresses) {
    const TGoogleWebEngine google;
    // Every address starts with hl=fr whatever the request holds. Keywords are joined by '+' and
    // UTF-8 percent-encoded with lowercase hex, while ' ( ) * are kept. A picture type gives
    // tbm=isch and no filetype criterion, video beats ePub as tbm=vid, and ePub alone gives bks.
    // Notes, HTML and audio add nothing, but audio with RTF still gives filetype:rtf. An age of 3
    // gives qdr:w, and an age of 400 gives no filter.
    const std::vector<std::pair<TSearchRequest, QString>> cases = {
        {Request({"solar", "panel"}, {ftPDF}, Now - 3),
         "?hl=fr&q=solar+panel+filetype%3apdf&meta=&tbm=&tbs=qdr:w"},
        {Request({"solar"}, {ftPicture, ftPDF}, 0), "?hl=fr&q=solar&meta=&tbm=isch&tbs="},
        {Request({"x"}, {ftVideo, ftEPub}, 0), "?hl=fr&q=x&meta=&tbm=vid&tbs="},
        {Request({"x"}, {ftEPub}, 0), "?hl=fr&q=x&meta=&tbm=bks&tbs="},
        {Request({"x"}, {ftNote, ftHTML}, 0), "?hl=fr&q=x&meta=&tbm=&tbs="},
        {Request({"x"}, {ftAudio, ftRTF}, 0), "?hl=fr&q=x+filetype%3artf&meta=&tbm=&tbs="},
        {Request({"x"}, {}, Now - 400), "?hl=fr&q=x&meta=&tbm=&tbs="},
        {Request({}, {}, 0), "?hl=fr&q=&meta=&tbm=&tbs="},
        {Request({"café", "a&b=c", "o'k (1)*"}, {}, 0),
         "?hl=fr&q=caf%c3%a9+a%26b%3dc+o'k+(1)*&meta=&tbm=&tbs="},
        {Request({"solar panel"}, {}, 0), "?hl=fr&q=solar+panel&meta=&tbm=&tbs="},
    };
    for (const auto& [request, query] : cases)
        EXPECT_EQ(TWebEngineSvc::BuildSearchAddress(google, request, Now), Base + query);
}

TEST(WebSearch, DateFilterBoundaries) {
    // Ages map to filters: 0.05 gives hour and 0.11 gives day. The day/week edge lies between 1.1
    // and 1.2, 7 is still a week and 7.01 a month, 31 is a month and 32 a year, and 365 is a year
    // while 365.5 has no filter. A negative age (a MaxDate after now) falls in the hour bucket.
    const std::vector<std::pair<double, const char*>> cases = {
        {0.05, "qdr:h"}, {0.11, "qdr:d"}, {1.1, "qdr:d"}, {1.2, "qdr:w"}, {7, "qdr:w"},  {7.01, "qdr:m"},
        {31, "qdr:m"},   {32, "qdr:y"},   {365, "qdr:y"}, {365.5, ""},    {-2, "qdr:h"},
    };
    for (const auto& [age, expected] : cases) {
        TSearchRequest r;
        r.MaxDate = Now - age;
        EXPECT_EQ(TWebEngineSvc::BuildGoogleDateFilter(r, Now), QString::fromUtf8(expected)) << age;
    }
    // A request with its default MaxDate gives no date filter.
    EXPECT_EQ(TWebEngineSvc::BuildGoogleDateFilter(TSearchRequest{}, Now), QString());
}

// Of audio and text, the criterion comes from text. A picture with video gives no criterion at
// all, matching the tbm path above.
TEST(WebSearch, FileTypeCriterionTakesTheLowestType) {
    EXPECT_EQ(TWebEngineSvc::BuildGoogleFileTypesCriteria(Request({}, {ftAudio, ftText}, 0)),
              QStringLiteral("filetype:txt"));
    EXPECT_EQ(TWebEngineSvc::BuildGoogleFileTypesCriteria(Request({}, {ftOOWrite}, 0)),
              QStringLiteral("filetype:odf"));
    EXPECT_EQ(TWebEngineSvc::BuildGoogleFileTypesCriteria(Request({}, {ftPicture, ftVideo}, 0)), QString());
}

TEST(WebSearch, NoteSearch) {
    // Fourteen words go in. "ab" is not kept and "Solar" is lowercased, so with w0x to w8x exactly
    // ten keywords remain; w9x to w11x are dropped.
    QStringList words{"ab", "Solar"};
    for (int i = 0; i < 12; ++i)
        words << QStringLiteral("w%1x").arg(i);
    const TSearchRequest r = TWebEngineSvc::NoteSearchRequest(words, ftPDF);
    ASSERT_EQ(r.Keywords.size(), 10);
    EXPECT_EQ(r.Keywords.first(), QStringLiteral("solar"));
    EXPECT_EQ(r.Keywords.last(), QStringLiteral("w8x"));
    // A PDF note adds the filetype criterion, while a written note adds none.
    EXPECT_EQ(TWebEngineSvc::BuildSearchAddress(TGoogleWebEngine(),
                                                TWebEngineSvc::NoteSearchRequest({"sun"}, ftPDF), Now),
              Base + QStringLiteral("?hl=fr&q=sun+filetype%3apdf&meta=&tbm=&tbs="));
    // A written note: no criterion.
    EXPECT_EQ(TWebEngineSvc::BuildSearchAddress(TGoogleWebEngine(),
                                                TWebEngineSvc::NoteSearchRequest({"sun"}, ftNote), Now),
              Base + QStringLiteral("?hl=fr&q=sun&meta=&tbm=&tbs="));
}

TEST(WebSearch, OpensThroughTheOpenerAndLeavesTheRequest) {
    auto opener = std::make_shared<TRecordingOpener>();
    TWebEngineSvc svc(opener);
    const TSearchRequest r = Request({"é"}, {ftPDF}, 0);
    // The returned address is the one passed to the opener. The request is const and keeps its
    // keyword unencoded.
    const QString address = svc.SearchWithEngineSync(TGoogleWebEngine(), r);
    EXPECT_EQ(opener->Opened, QStringList({address}));
    EXPECT_EQ(address, Base + QStringLiteral("?hl=fr&q=%c3%a9+filetype%3apdf&meta=&tbm=&tbs="));
    EXPECT_EQ(r.Keywords, QStringList({"é"}));
}

} // namespace
