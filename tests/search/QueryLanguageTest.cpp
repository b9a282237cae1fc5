// Reading queries and putting them together: the query language, the search view's composition
// and the SQL texts the worker runs.

#include "SearchFakes.h"
#include "search/SearchQueryVM.h"
#include "search/SearchRequest.h"
#include "search/SearchSvc.h"

#include <gtest/gtest.h>

using namespace VqFileTypes;

namespace {

// Fixed clock handed to BuildSearchRequest so that age results are exact. age=7 is expected to
// give MaxDate Now - 7, which shows that the clock counts days.
constexpr double Now = 45000.5;

using TKeys = std::vector<std::uint64_t>;

// Builds the file-type bitmask the parser is expected to fill. Each type number t sets bit 1 << t,
// so Bits({0, 3}) is 9. Only types below 16 fit in the 16 bits.
std::uint16_t Bits(std::initializer_list<int> ATypes) {
    std::uint16_t b = 0;
    for (int t : ATypes)
        b = std::uint16_t(b | (1u << t));
    return b;
}

// One query text and the checks to run on its parsed request. The lambda lets each case assert
// only the fields it is about.
struct TParseCase {
    const char* Query;
    std::function<void(const TSearchRequest&)> Check;
};

// Drives each key of the query language through BuildSearchRequest with one set of fake tags. Tags
// 11 to 13 are document types and 14 is not.
TEST(QueryLanguage, EveryKey) {
    TFakeTags tags;
    tags.Add(11, QStringLiteral("Article"), QStringLiteral("_Type.Article"), 0, true);
    tags.Add(12, QStringLiteral("Artwork"), QStringLiteral("_Type.Artwork"), 0, true);
    tags.Add(13, QStringLiteral("Book"), QStringLiteral("_Type.Book"), 0, true);
    tags.Add(14, QStringLiteral("Art"), QStringLiteral("Art"), 0, false); // not a type

    const std::vector<TParseCase> cases = {
        {"Report  Budget\tQ3",
         [](const TSearchRequest& r) {
             // Words are lowercased and split on any run of blanks, spaces or tabs alike. Without
             // an origin key, all three origin flags stay off.
             EXPECT_EQ(r.Keywords, QStringList({"report", "budget", "q3"}));
             EXPECT_FALSE(r.OriginNote || r.OriginWeb || r.OriginFile);
             EXPECT_EQ(r.SpecialQuery, sqNone);
         }},
        {"\"Solar   Panel\" wind \"\"",
         [](const TSearchRequest& r) {
             // Quotes keep a phrase as one keyword, lowercased, with its inner run of spaces
             // collapsed to one. An empty pair of quotes adds nothing.
             EXPECT_EQ(r.Keywords, QStringList({"solar panel", "wind"}));
         }},
        {"tag=3,4 tag=, 5 tag=6,,7",
         [](const TSearchRequest& r) {
             // "tag=, 5" splits on the blank: "5" is a keyword.
             EXPECT_EQ(r.Tags, TKeys({3, 4, 6, 7}));
             EXPECT_EQ(r.Keywords, QStringList({"5"}));
         }},
        {"type=ART type=book",
         [](const TSearchRequest& r) {
             // 'art' takes Article and Artwork without regard to case, while tag 14, labelled Art,
             // is left out because it is not a document type. A second type key adds to the first
             // instead of replacing it.
             EXPECT_EQ(r.NoteTypes, TKeys({11, 12, 13}));
         }},
        {"templ=1 author=bob foo=bar",
         [](const TSearchRequest& r) {
             // templ, author and unknown keys are read and dropped: none of them turns into a
             // keyword or a tag.
             EXPECT_TRUE(r.Keywords.isEmpty());
             EXPECT_TRUE(r.Tags.empty());
         }},
        {"origin=",
         [](const TSearchRequest& r) {
             // An empty origin value works like *: all three origins on.
             EXPECT_TRUE(r.OriginNote && r.OriginWeb && r.OriginFile);
         }},
        {"origin=*",
         [](const TSearchRequest& r) {
             EXPECT_TRUE(r.OriginNote && r.OriginWeb && r.OriginFile);
         }},
        {"origin=NOTE,file",
         [](const TSearchRequest& r) {
             // Origin names ignore case and are separated by commas; naming note and file leaves
             // web off.
             EXPECT_TRUE(r.OriginNote);
             EXPECT_FALSE(r.OriginWeb);
             EXPECT_TRUE(r.OriginFile);
         }},
        {"origin=* origin=http",
         [](const TSearchRequest& r) {
             // A later origin key replaces the earlier one rather than adding to it: * followed by
             // http leaves only web.
             EXPECT_FALSE(r.OriginNote);
             EXPECT_TRUE(r.OriginWeb);
             EXPECT_FALSE(r.OriginFile);
         }},
        {"age=7",
         [](const TSearchRequest& r) {
             // Worked value: 45000.5 - 7 = 44993.5.
             EXPECT_DOUBLE_EQ(r.MaxDate, Now - 7);
         }},
        {"age=7 age=",
         [](const TSearchRequest& r) {
             // An empty age value resets MaxDate to 0 even after age=7.
             EXPECT_EQ(r.MaxDate, 0);
         }},
        // Not a whole number: ignored, the age before it stays.
        {"age=7 age=abc age=1.5",
         [](const TSearchRequest& r) {
             EXPECT_DOUBLE_EQ(r.MaxDate, Now - 7);
         }},
        {"age=x",
         [](const TSearchRequest& r) {
             // A non-number with no earlier age leaves MaxDate at its default of 0.
             EXPECT_EQ(r.MaxDate, 0);
         }},
        {"file=PDF,4,jpg,258,16,docx,kbn",
         [](const TSearchRequest& r) {
             // 258 keeps its low byte (2); 16 is out of range; docx is Word 2007+.
             EXPECT_EQ(r.FileTypes, Bits({ftPDF, ftPicture, ftHTML, ftNote, ftXDOC}));
         }},
        {"anytag=yes",
         [](const TSearchRequest& r) {
             // 'yes' and its one-letter form 'y' both switch tags to any-of.
             EXPECT_TRUE(r.TagsOperatorOR);
         }},
        {"anytag=y",
         [](const TSearchRequest& r) {
             EXPECT_TRUE(r.TagsOperatorOR);
         }},
        {"anytag=Yes",
         [](const TSearchRequest& r) {
             // The match is case-sensitive: 'Yes' leaves the flag off.
             EXPECT_FALSE(r.TagsOperatorOR);
         }},
        {"anytag=true anytag=no",
         [](const TSearchRequest& r) {
             // The last anytag key wins, so 'no' clears whatever 'true' set.
             EXPECT_FALSE(r.TagsOperatorOR);
         }},
        {"special=todo tag=3 word",
         [](const TSearchRequest& r) {
             EXPECT_EQ(r.SpecialQuery, sqTODO);
             EXPECT_TRUE(r.Tags.empty());
             EXPECT_TRUE(r.Keywords.isEmpty());
         }},
        {"tag=3 word special=recent later",
         [](const TSearchRequest& r) {
             // When special comes after other items, those items are kept and the word after it is
             // dropped: the request has tag 3 and 'word' but not 'later'.
             EXPECT_EQ(r.SpecialQuery, sqRecent);
             EXPECT_EQ(r.Tags, TKeys({3}));
             EXPECT_EQ(r.Keywords, QStringList({"word"}));
         }},
        {"special=other word",
         [](const TSearchRequest& r) {
             // An unknown special name leaves sqNone and does not stop the keywords that follow.
             EXPECT_EQ(r.SpecialQuery, sqNone);
             EXPECT_EQ(r.Keywords, QStringList({"word"}));
         }},
        {"tag=-1",
         [](const TSearchRequest& r) {
             // A negative tag number is not rejected: -1 is kept as its unsigned wrap-around. The
             // search view writes tag=-1 when a tag name matched nothing.
             EXPECT_EQ(r.Tags, TKeys({std::uint64_t(-1)}));
         }},
    };
    // SCOPED_TRACE attaches the query text to any failing expectation, so a failure can be traced
    // to its case.
    for (const TParseCase& c : cases) {
        SCOPED_TRACE(c.Query);
        c.Check(BuildSearchRequest(QString::fromUtf8(c.Query), &tags, Now));
    }
}

// A tag list holding a non-number throws EvqSearchQueryError, while type= with no tag source just
// yields no types.
TEST(QueryLanguage, BadTagKeyIsAnErrorAndTypeNeedsTags) {
    EXPECT_THROW(BuildSearchRequest(QStringLiteral("tag=3,abc"), nullptr, Now), EvqSearchQueryError);
    EXPECT_TRUE(BuildSearchRequest(QStringLiteral("type=book"), nullptr, Now).NoteTypes.empty());
}

TEST(QueryLanguage, RequestTexts) {
    TSearchRequest r;
    r.Tags = {3, 40, 500};
    r.Keywords = {QStringLiteral("o'brien"), QStringLiteral("é t")};
    // Tags are joined by a comma and a space, in stored order.
    EXPECT_EQ(r.TagsAsCommaSeparatedList(), QStringLiteral("3, 40, 500"));
    // With the third flag, each keyword is wrapped in SQL single quotes and an inner apostrophe is
    // doubled; the separator goes between the quoted keywords.
    EXPECT_EQ(r.KeywordsAsString(QStringLiteral(","), false, true), QStringLiteral("'o''brien','é t'"));
    // With the second flag, non-ASCII text is percent-encoded as lowercase hex of its UTF-8 bytes
    // (é gives %c3%a9). The space inside a keyword also turns into the separator, and the
    // apostrophe is left as it is.
    EXPECT_EQ(r.KeywordsAsString(QStringLiteral("+"), true, false), QStringLiteral("o'brien+%c3%a9+t"));
}

TEST(QueryLanguage, SqlTexts) {
    TSearchRequest r;
    r.Keywords = {QStringLiteral("note")};
    // One keyword becomes a prefix range on term, from 'note' up to 'note' followed by
    // char(1114111), with length at most 4 + 2 = 6. So 'notes' and 'noted' match and 'notebook'
    // does not. Notes are summed by weight.
    EXPECT_EQ(TSearchMgr::KeywordsSQL(r),
              QStringLiteral(
                  "select note_id, sum(cl_weight) from DOCSTATS where ((term>='note' and "
                  "term<'note'||char(1114111) and length(term)<=6)) group by note_id having count(1)>0"));
    // A quote cannot end the literal; a phrase needs each of its words.
    r.Keywords = {QStringLiteral("it's"), QStringLiteral("big cat")};
    const QString sql = TSearchMgr::KeywordsSQL(r);
    EXPECT_TRUE(sql.contains(QStringLiteral("term>='it''s'"))) << sql.toStdString();
    EXPECT_TRUE(sql.startsWith(QStringLiteral("select note_id, sum(cl_weight) from DOCSTATS where (")));
    // With a phrase, the having clause asks, per alternative, that each word matched at least once
    // (max of its condition equal to 1). Words of a phrase are joined by and, and alternatives by
    // or.
    EXPECT_TRUE(sql.contains(QStringLiteral("having (max((term>='it''s'")));
    EXPECT_TRUE(sql.contains(QStringLiteral("=1) or (max((term>='big'")));
    EXPECT_TRUE(sql.contains(QStringLiteral("=1 and max((term>='cat'")));

    TSearchRequest t;
    // The duplicate 3 is dropped from the in list, and the count of distinct tag_id must equal the
    // unique count, 2. A note therefore needs every tag, and a link stored twice still counts
    // once.
    t.Tags = {3, 4, 3};
    EXPECT_EQ(TSearchMgr::TagsSQL(t),
              QStringLiteral("select note_id from doctag where tag_id in (3, 4) group by "
                             "note_id having count(distinct tag_id)=2"));
    // With any-of, the having clause disappears, so one matching tag is enough.
    t.TagsOperatorOR = true;
    EXPECT_EQ(TSearchMgr::TagsSQL(t),
              QStringLiteral("select note_id from doctag where tag_id in (3, 4) group by note_id"));
}

// What the user typed, the tags ticked in the tree, and the query text the view must build from
// them.
struct TComposeCase {
    const char* Typed;
    TKeys Checked;
    const char* Expected;
};

// Tag 2 is a child of tag 1, so a name matching Projects also pulls in Alpha.
TEST(QueryComposition, PlainSearch) {
    TFakeTags tags;
    tags.Add(1, QStringLiteral("Projects"), QStringLiteral("Projects"));
    tags.Add(2, QStringLiteral("Alpha"), QStringLiteral("Projects.Alpha"), 1);
    tags.Add(3, QStringLiteral("Home"), QStringLiteral("Home"));
    TSearchQueryVM vm(&tags);
    // Shorthands, as these cases show: !name picks tags by a case-insensitive label prefix, plus
    // their descendants, with anytag=true, and writes tag=-1 when nothing matches. <n is age, * is
    // type, : is file and $ is author, kept in typed order. A typed origin= replaces the default
    // all-origins item, a later <n overrides age=, and ticked tags are appended or replace the !
    // tags.
    const std::vector<TComposeCase> cases = {
        {"", {}, "origin=note,http,file"},
        {"report  budget", {}, "origin=note,http,file report budget"},
        {"!proj", {}, "origin=note,http,file tag=1,2 anytag=true"},
        {"!PROJ", {}, "origin=note,http,file tag=1,2 anytag=true"},
        {"!zzz", {}, "origin=note,http,file tag=-1 anytag=true"},
        {"!alpha,home", {}, "origin=note,http,file tag=2,3 anytag=true"},
        {"<7 *art :pdf $bob x", {}, "origin=note,http,file age=7 type=art file=pdf author=bob x"},
        {"origin = note word <2", {}, "origin=note word age=2"},
        {"age=3 <5", {}, "origin=note,http,file age=5"},
        {"word", {3}, "origin=note,http,file word tag=3"},
        {"!proj", {3, 1}, "origin=note,http,file tag=3,1 anytag=true"},
    };
    for (const TComposeCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        EXPECT_EQ(vm.BuildFinalQuery(QString::fromUtf8(c.Typed), c.Checked), QString::fromUtf8(c.Expected));
    }
    // FixedQuery overrides the file filter the user types: :txt is dropped and file=pdf is placed
    // after the origin item.
    vm.FixedQuery = QStringLiteral("file=pdf");
    EXPECT_EQ(vm.BuildFinalQuery(QStringLiteral(":txt w")),
              QStringLiteral("origin=note,http,file file=pdf w"));
}

TEST(QueryComposition, ExtendedSearchAndTags) {
    TFakeTags tags;
    tags.Add(1, QStringLiteral("Projects"), QStringLiteral("Projects"));
    tags.Add(2, QStringLiteral("Alpha"), QStringLiteral("Projects.Alpha"), 1);
    tags.Add(5, QStringLiteral("Beta"), QStringLiteral("Projects.Alpha.Beta"), 2);
    tags.Recent = 90;
    tags.ToDo = 91;
    TSearchQueryVM vm(&tags);
    // Here the age argument 30 overrides the typed <3 and is written after the typed words. The
    // blanks in the author are removed, the file type list keeps a trailing comma, and only Blog,
    // the first word of the type, is kept.
    EXPECT_EQ(vm.BuildExtendedQuery(QStringLiteral("<3 solar"), {}, 30, QStringLiteral("Ann Lee"), {1, 4},
                                    QStringLiteral("Blog Post")),
              QStringLiteral("origin=note,http,file age=30 solar author=AnnLee file=1,4, type=Blog"));
    // The type 'Any' adds no type item, and an empty author still writes 'author='.
    EXPECT_EQ(vm.BuildExtendedQuery(QStringLiteral("x"), {}, 360, {}, {}, QStringLiteral("Any")),
              QStringLiteral("origin=note,http,file x age=360 author="));

    // The recent and to-do tags map to special queries whatever the second argument is. Any other
    // tag gives an all-origins tag query, taking its descendants (1, 2, 5 through two levels) and
    // any-of when the argument is true, ending with a space.
    EXPECT_EQ(vm.QueryForTag(90, true), QStringLiteral("special=recent"));
    EXPECT_EQ(vm.QueryForTag(91, false), QStringLiteral("special=todo"));
    EXPECT_EQ(vm.QueryForTag(1, false), QStringLiteral("origin=* tag=1 anytag=false "));
    EXPECT_EQ(vm.QueryForTag(1, true), QStringLiteral("origin=* tag=1,2,5 anytag=true "));

    // AgeOfQuery reads the age item back, and gives 360 when there is none.
    EXPECT_EQ(TSearchQueryVM::AgeOfQuery(QStringLiteral("origin=* age=12 x")), 12);
    EXPECT_EQ(TSearchQueryVM::AgeOfQuery(QStringLiteral("origin=* x")), 360);
}

TEST(QueryComposition, CountLine) {
    TSearchResultCounts c;
    EXPECT_EQ(c.Line(), QStringLiteral("0 results (0 notes, 0 web pages, 0 documents)"));
    // Every Add counts toward the total. The expected line shows ftUnknown counted among web pages
    // along with ftHTML, and ftPDF counted as a document.
    for (TResFileType t : {ftNote, ftNote, ftHTML, ftUnknown, ftPDF})
        c.Add(t);
    EXPECT_EQ(c.Line(), QStringLiteral("5 results (2 notes, 2 web pages, 1 documents)"));
}

} // namespace
