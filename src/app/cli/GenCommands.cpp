// gen: fills a library with a deterministic synthetic corpus, for benchmarks and start-up
// measurements. The same --notes and --seed give the same titles, bodies, tag tree and links.

#include "app/cli/CliLibrary.h"
#include "app/cli/CorpusGen.h"

#include "persistence/NumText.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

constexpr int CNotesPerTransaction = 500;
constexpr uint32_t CTagColors[] = {0xFF3D7CC9, 0xFFD9822B, 0xFF3C9D5D, 0xFFC23B5A,
                                   0xFF8A5CC7, 0xFF2AA3A3, 0xFFB89B1E, 0xFF7A8793};

int RunGen(TCliContext& ACtx) {
    int notes = -1;
    int tagCount = -1;
    int wide = 0;
    bool bad = false;
    uint64_t seed = 1;
    const QStringList& a = ACtx.Args;
    for (int i = 0; i < a.size(); ++i) {
        const bool hasValue = i + 1 < a.size();
        if (a[i] == QLatin1String("--notes") && hasValue) {
            const auto v = VqTextToInt(a[++i]);
            notes = v && *v >= 0 && *v <= 10000000 ? int(*v) : -1;
        } else if ((a[i] == QLatin1String("--tags") || a[i] == QLatin1String("--wide-tag")) && hasValue) {
            const bool tags = a[i] == QLatin1String("--tags");
            const auto v = VqTextToInt(a[++i]);
            if (!v || *v < 0 || *v > 1000000) {
                bad = true;
                break;
            }
            (tags ? tagCount : wide) = int(*v);
        } else if (a[i] == QLatin1String("--seed") && hasValue) {
            const auto v = VqTextToUInt(a[++i]);
            if (!v) {
                notes = -1;
                break;
            }
            seed = *v;
        } else {
            notes = -1;
            break;
        }
    }
    if (notes < 0 || bad)
        return ACtx.UsageError();

    QElapsedTimer timer;
    timer.start();
    TCliLibrary lib(ACtx);
    // A generated library is indexed as a whole by "index" (or the program's next start).
    lib.SetIndexAfterCommit(false);
    TCorpusGen gen(seed);
    TTagMgr& tagMgr = lib.Tags();
    TNoteMgr& noteMgr = lib.Notes();

    // The tag tree: by default about one tag for 20 notes, most of them below an earlier tag.
    if (tagCount < 0)
        tagCount = std::max(1, notes / 20);
    tagCount = std::max(1, tagCount);
    std::vector<TTag::Ptr> tags;
    tags.reserve(size_t(tagCount));
    lib.Commit([&] {
        for (int i = 0; i < tagCount; ++i) {
            auto tag = tagMgr.Tags->CreateObjectAs<TTag>();
            if (i >= 8 && gen.Below(10) < 8)
                tag->SetParentId(tags[gen.Below(uint32_t(i))]->Key());
            QString label = gen.RandomWord();
            if (gen.Below(3) == 0)
                label += QLatin1Char(' ') + gen.RandomWord();
            label[0] = label[0].toUpper();
            tag->SetTagLabel(label);
            // Root tags get a colour (their children inherit it), chosen without the random
            // generator so that the rest of the corpus stays as it was.
            if (tag->ParentId() == 0)
                tag->SetTagColor(CTagColors[size_t(i) % std::size(CTagColors)]);
            tags.push_back(tag);
        }
    });
    // One tag with many children, for the trees' wide levels.
    if (wide > 0)
        lib.Commit([&] {
            auto root = tagMgr.Tags->CreateObjectAs<TTag>();
            root->SetTagLabel(QStringLiteral("Wide"));
            for (int i = 0; i < wide; ++i) {
                auto tag = tagMgr.Tags->CreateObjectAs<TTag>();
                tag->SetParentId(root->Key());
                tag->SetTagLabel(gen.RandomWord() + QLatin1Char(' ') + QString::number(i));
            }
        });

    // Notes: 1 to 5 tags (3 on average), 0 to 4 links to earlier notes (2 on average).
    std::vector<TNote::Ptr> made;
    made.reserve(size_t(notes));
    int noteTags = 0, links = 0;
    for (int done = 0; done < notes;) {
        const int batch = std::min(CNotesPerTransaction, notes - done);
        lib.Commit([&] {
            for (int i = 0; i < batch; ++i) {
                auto note = noteMgr.CreateNote(nullptr, false);
                const QString title = gen.Title();
                note->SetDocTitle(title);
                note->SetBodyText(title, gen.Paragraphs(gen.Between(1500, 5000)));
                const int nTags = gen.Between(1, 5);
                std::vector<TTag*> chosen;
                for (int k = 0; k < nTags; ++k) {
                    TTag* t = tags[gen.Below(uint32_t(tags.size()))].get();
                    if (std::find(chosen.begin(), chosen.end(), t) != chosen.end())
                        continue;
                    chosen.push_back(t);
                    noteMgr.CreateNoteTag(note.get(), t);
                    ++noteTags;
                }
                const int nLinks = made.empty() ? 0 : gen.Between(0, 4);
                std::vector<std::pair<TNote*, TNoteLinkType>> linked;
                for (int k = 0; k < nLinks; ++k) {
                    TNote* target = made[gen.Below(uint32_t(made.size()))].get();
                    const TNoteLinkType type = gen.Below(4) == 0 ? nltPart : nltRelated;
                    // A second draw of the same link stores nothing: count what is stored.
                    if (std::find(linked.begin(), linked.end(), std::pair{target, type}) != linked.end())
                        continue;
                    linked.emplace_back(target, type);
                    noteMgr.CreateNoteLink(note.get(), target, type);
                    ++links;
                }
                // Marked for the indexer as the program marks a note it saves, tags included.
                note->IndexDocument();
                made.push_back(note);
            }
        });
        done += batch;
        // Bodies were written; the objects keep only what the program keeps after loading.
        for (int i = done - batch; i < done; ++i)
            made[size_t(i)]->FreeCachedCollections();
    }
    ACtx.Out() << "generated " << notes << " notes, " << tagCount + (wide > 0 ? wide + 1 : 0) << " tags, "
               << noteTags << " note tags, " << links << " links in " << timer.elapsed() << " ms\n";
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("gen"), QStringLiteral("--notes N [--tags N] [--wide-tag N] [--seed S]"),
               QStringLiteral("fill the library with a deterministic synthetic corpus (benchmarks)"), RunGen);
