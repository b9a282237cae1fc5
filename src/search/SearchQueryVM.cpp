/*
 * Builds query text for the search view. TSearchQueryItems holds the items of a query with one
 * item per filter key. TSearchQueryVM expands the shortcut characters, puts the origin filter
 * before the typed text and the fixed query after it, resolves typed tag names to keys through the
 * tag source, and adds the extended-search filters before joining the items with blanks.
 * TSearchResultCounts tallies results by kind for the result line.
 */
#include "search/SearchQueryVM.h"

#include "core/LocaleMgr.h"

#include <QStringBuilder>

using namespace VqFileTypes;

namespace {

// The part before the first "=", or empty for a keyword; "a=b=c" gives "a".
QString KeyOf(const QString& AItem) {
    const qsizetype eq = AItem.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : AItem.left(eq);
}

// Keys as decimals joined by commas with no blanks, so the list stays one query item; no keys give
// an empty string.
QString JoinKeys(const std::vector<std::uint64_t>& AKeys) {
    QStringList parts;
    for (std::uint64_t k : AKeys)
        parts << QString::number(k);
    return parts.join(QLatin1Char(','));
}

} // namespace

TSearchQueryItems TSearchQueryItems::Parse(const QString& AQuery) {
    QString q = AQuery;
    // Tightening lets "tag = x" be read as the single item "tag=x".
    q.replace(QStringLiteral(" = "), QStringLiteral("="));
    q.replace(QStringLiteral(" ="), QStringLiteral("="));
    q.replace(QStringLiteral("= "), QStringLiteral("="));
    TSearchQueryItems items;
    // SkipEmptyParts drops the empty pieces left by repeated blanks and by an empty origin filter
    // or fixed query.
    for (const QString& item : q.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        items.Add(item);
    return items;
}

qsizetype TSearchQueryItems::IndexOf(const QString& AKey) const {
    // The explicit "=" check keeps keywords, whose KeyOf is empty, from matching an empty key.
    for (qsizetype i = 0; i < FItems.size(); ++i)
        if (FItems[i].indexOf(QLatin1Char('=')) >= 0 && KeyOf(FItems[i]) == AKey)
            return i;
    return -1;
}

void TSearchQueryItems::Add(const QString& AItem) {
    // Keywords may repeat, and each is kept where it stands.
    if (AItem.indexOf(QLatin1Char('=')) < 0) {
        FItems << AItem;
        return;
    }
    const qsizetype i = IndexOf(KeyOf(AItem));
    if (i >= 0)
        FItems[i] = AItem;
    else
        FItems << AItem;
}

void TSearchQueryItems::Set(const QString& AKey, const QString& AValue) {
    Add(AKey % QLatin1Char('=') % AValue);
}

bool TSearchQueryItems::Has(const QString& AKey) const {
    return IndexOf(AKey) >= 0;
}

QString TSearchQueryItems::Value(const QString& AKey) const {
    const qsizetype i = IndexOf(AKey);
    // Everything after the key and "=": "age=30" gives "30"; an absent key gives an empty string,
    // as does "age=".
    return i < 0 ? QString() : FItems[i].mid(AKey.size() + 1);
}

QString TSearchQueryVM::ApplyShortcuts(const QString& ATyped) {
    QString s = ATyped;
    // Every occurrence is replaced, not only a leading one: "!work" becomes "tag=work", and a ":"
    // inside a keyword also becomes "file=".
    s.replace(QLatin1Char('!'), QStringLiteral("tag="));
    s.replace(QLatin1Char('*'), QStringLiteral("type="));
    s.replace(QLatin1Char('<'), QStringLiteral("age="));
    s.replace(QLatin1Char('$'), QStringLiteral("author="));
    s.replace(QLatin1Char(':'), QStringLiteral("file="));
    return s;
}

TSearchQueryItems TSearchQueryVM::Compose(const QString& ATyped,
                                          const std::vector<std::uint64_t>& ACheckedTags) const {
    // The shortcuts apply to the origin filter too, but FixedQuery is taken as written; since
    // parsing lets later items override earlier ones, a typed "origin=" overrides the default
    // filter and the fixed query overrides both.
    const QString text =
        ApplyShortcuts(OriginFilter % QLatin1Char(' ') % ATyped) % QLatin1Char(' ') % FixedQuery;
    TSearchQueryItems items = TSearchQueryItems::Parse(text);

    // Tag names typed after "tag=" are matched, ignoring case, as substrings of each tag's line; a
    // tag is added once even when several names match it.
    const QString tagValue = items.Value(QStringLiteral("tag")).toLower();
    if (!tagValue.isEmpty()) {
        QStringList parts;
        for (const QString& p : tagValue.split(QLatin1Char(',')))
            if (!p.trimmed().isEmpty())
                parts << p.trimmed();
        std::vector<std::uint64_t> found;
        if (FTags) {
            for (const TSearchTagInfo& tag : FTags->AllTags()) {
                const QString line = tag.TagLine.toLower();
                for (const QString& p : parts)
                    if (line.contains(p)) {
                        found.push_back(tag.Key);
                        break;
                    }
            }
        }
        // "-1" is a key no tag has: the query then finds nothing instead of everything.
        items.Set(QStringLiteral("tag"), found.empty() ? QStringLiteral("-1") : JoinKeys(found));
        // The found tags are alternatives, so a note needs only one of them.
        items.Set(QStringLiteral("anytag"), QStringLiteral("true"));
    }
    // Tags checked in the tree replace the resolved keys but leave "anytag" as it was.
    if (!ACheckedTags.empty())
        items.Set(QStringLiteral("tag"), JoinKeys(ACheckedTags));
    return items;
}

QString TSearchQueryVM::BuildFinalQuery(const QString& ATyped,
                                        const std::vector<std::uint64_t>& ACheckedTags) const {
    return Compose(ATyped, ACheckedTags).Join();
}

QString TSearchQueryVM::BuildExtendedQuery(const QString& ATyped,
                                           const std::vector<std::uint64_t>& ACheckedTags, int AAgeDays,
                                           const QString& AAuthor, const std::vector<int>& ACheckedFileTypes,
                                           const QString& ADocTypeLabel) const {
    TSearchQueryItems items = Compose(ATyped, ACheckedTags);
    // Age and author are always set, even to 0 or empty, replacing any typed value.
    items.Set(QStringLiteral("age"), QString::number(AAgeDays));
    // Blanks would split the author into keywords.
    items.Set(QStringLiteral("author"), QString(AAuthor).remove(QLatin1Char(' ')));
    if (!ACheckedFileTypes.empty()) {
        QString types;
        // Each number is followed by a comma, so {4, 8} gives "4,8,"; the request parser skips the
        // empty last part.
        for (int t : ACheckedFileTypes)
            types += QString::number(t) % QLatin1Char(',');
        items.Set(QStringLiteral("file"), types);
    }
    if (!ADocTypeLabel.isEmpty() && ADocTypeLabel != QLatin1String("Any"))
        // A blank would split the label into a keyword; types are matched by what their label
        // contains, so its first word still finds it.
        items.Set(QStringLiteral("type"),
                  ADocTypeLabel.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty));
    return items.Join();
}

QString TSearchQueryVM::QueryForTag(std::uint64_t ATagKey, bool AHierarchical) const {
    // The recent and to-do tags get special queries; a key of 0 skips the check, as the source
    // returns 0 for a missing special tag.
    if (FTags && ATagKey != 0) {
        if (ATagKey == FTags->RecentTag())
            return QStringLiteral("special=recent");
        if (ATagKey == FTags->ToDoTag())
            return QStringLiteral("special=todo");
    }
    // A single tag: every origin, and only that tag.
    if (!AHierarchical)
        return QStringLiteral("origin=* tag=") % QString::number(ATagKey) % QStringLiteral(" anytag=false ") %
               FixedQuery;
    // Hierarchical: the tag and all its descendants, any one of which is enough. Tag 5 with
    // children 6 and 7 gives "origin=* tag=5,6,7 anytag=true " followed by the fixed query.
    std::vector<std::uint64_t> keys{ATagKey};
    if (FTags)
        for (std::uint64_t k : FTags->DescendantTags(ATagKey))
            keys.push_back(k);
    return QStringLiteral("origin=* tag=") % JoinKeys(keys) % QStringLiteral(" anytag=true ") % FixedQuery;
}

int TSearchQueryVM::AgeOfQuery(const QString& AQuery) {
    bool ok = false;
    const int age = TSearchQueryItems::Parse(AQuery).Value(QStringLiteral("age")).toInt(&ok);
    // Also 360 when the value is not a whole number, as in "age=abc".
    return ok ? age : 360;
}

void TSearchResultCounts::Add(TResFileType AType) {
    // Every call adds to Total and to exactly one of the three kinds, so the kinds always sum to
    // Total.
    ++Total;
    if (AType == ftNote)
        ++Notes;
    else if (AType == ftHTML || AType == ftUnknown)
        ++WebPages;
    else
        ++Documents;
}

QString TSearchResultCounts::Line() const {
    return t(QStringLiteral("%d results (%d notes, %d web pages, %d documents)"), Total, Notes, WebPages,
             Documents);
}
