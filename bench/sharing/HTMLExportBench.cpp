// Web pages of notes, against building the same notes' plain text in the same run.
//
//   bench_html_export [--notes 1000] [--samples 3] [--dir DIR]
//
// The library is made by "vqnotes-cli gen --notes N" in DIR (a temporary folder by default).
// Figures, best of the samples, as a Markdown table:
//   - plain text: every note's body read into a document and its paragraphs joined (BodyText);
//   - page text: every note's page built in memory (THTMLExp::BuildPage);
//   - the same page bytes written alone, as pages are (QSaveFile, which syncs each file);
//   - export: every note's page and icon written to its library folder (GenerateHTML);
//   - one note of 5,000 paragraphs (about 1 MB of body) against one of 10,000 (about 2 MB): the
//     export of the larger costs about twice the smaller when nothing grows quadratically;
//   - the peak heap of exporting the larger, over its body's size (glibc's allocator is wrapped
//     and counted, so this program needs glibc).

#include "app/QtPictureScaler.h"
#include "core/AppConfig.h"
#include "model/NoteLibrary.h"
#include "richtext/RichText.h"
#include "sharing/HTMLExp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <malloc.h>

// The heap is counted where glibc's allocator can be wrapped: not under a sanitizer, which brings
// its own.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VQ_COUNT_HEAP 1
#else
#define VQ_COUNT_HEAP 0
#endif

namespace {

// Bytes in use by the heap and their peak since the last reset, counted by wrapping glibc's
// allocator (below): the resident size cannot tell, as freed memory is reused without growing it.
std::atomic<long long> GHeapInUse{0}, GHeapPeak{0};

#if VQ_COUNT_HEAP
void CountAllocated(void* APtr) {
    if (!APtr)
        return;
    const long long now = GHeapInUse += (long long)(malloc_usable_size(APtr));
    long long peak = GHeapPeak.load(std::memory_order_relaxed);
    while (now > peak && !GHeapPeak.compare_exchange_weak(peak, now))
        ;
}

void CountFreed(void* APtr) {
    if (APtr)
        GHeapInUse -= (long long)(malloc_usable_size(APtr));
}
#endif

} // namespace

#if VQ_COUNT_HEAP
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

// The process's allocator, counted.
extern "C" {
void* malloc(size_t ASize) {
    void* p = __libc_malloc(ASize);
    CountAllocated(p);
    return p;
}
void* calloc(size_t ACount, size_t ASize) {
    void* p = __libc_calloc(ACount, ASize);
    CountAllocated(p);
    return p;
}
void* realloc(void* APtr, size_t ASize) {
    const long long before = APtr ? (long long)(malloc_usable_size(APtr)) : 0;
    void* p = __libc_realloc(APtr, ASize);
    if (p || ASize == 0) {
        GHeapInUse -= before;
        CountAllocated(p);
    }
    return p;
}
void free(void* APtr) {
    CountFreed(APtr);
    __libc_free(APtr);
}
void* memalign(size_t AAlign, size_t ASize) {
    void* p = __libc_memalign(AAlign, ASize);
    CountAllocated(p);
    return p;
}
void* aligned_alloc(size_t AAlign, size_t ASize) {
    return memalign(AAlign, ASize);
}
int posix_memalign(void** AOut, size_t AAlign, size_t ASize) {
    *AOut = memalign(AAlign, ASize);
    return *AOut ? 0 : ENOMEM;
}
}
#endif

namespace {

double TimeMs(const std::function<void()>& ARun) {
    QElapsedTimer t;
    t.start();
    ARun();
    return double(t.nsecsElapsed()) / 1e6;
}

double BestMs(int ASamples, const std::function<void()>& ARun) {
    double best = 1e300;
    for (int i = 0; i < ASamples; ++i)
        best = std::min(best, TimeMs(ARun));
    return best;
}

// A body of AParas paragraphs of about 150 characters, with a heading, a comment, a web address
// and a checklist item every few paragraphs.
void FillLargeBody(TvqRichText& ADoc, int AParas) {
    static const QString words = QStringLiteral(
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
        "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris "
        "nisi ut aliquip ex ea commodo. ");
    ADoc.BeginUpdate();
    for (int i = 0; i < AParas; ++i) {
        TvqRTPara* p = ADoc.InsertPara(words.left(140) + QString::number(i),
                                       i % 20 == 0 ? QStringLiteral("H2") : QStringLiteral("N0"));
        if (i % 5 == 1)
            p->AddMeta(smtComment, 6, 5, QStringLiteral("a comment"));
        if (i % 5 == 2)
            p->AddMeta(smtURL, 12, 5, QStringLiteral("https://example.com/page?x=1&y=2"));
        if (i % 7 == 3)
            p->SetCheckboxVisible(true);
    }
    ADoc.EndUpdate(false);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int notes = 1000, samples = 3;
    QString dir;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--notes"))
            notes = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--samples"))
            samples = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--dir"))
            dir = args[i + 1];
    }
    QTemporaryDir tmp;
    if (dir.isEmpty())
        dir = tmp.path();
    QTextStream out(stdout);

    QProcess gen;
    gen.start(QStringLiteral(VQ_CLI_PROGRAM), {QStringLiteral("--base"), dir, QStringLiteral("gen"),
                                               QStringLiteral("--notes"), QString::number(notes)});
    if (!gen.waitForFinished(-1) || gen.exitCode() != 0) {
        std::fprintf(stderr, "vqnotes-cli gen failed: %s\n", gen.readAllStandardError().constData());
        return 1;
    }
    out << QString::fromUtf8(gen.readAllStandardOutput());

    TAppConfigEnv env = TAppConfigEnv::FromSystem();
    env.ExeDir = dir;
    TAppConfig config(env);
    TNoteLibraryOptions o = TNoteLibrary::OptionsFor(config);
    o.CreateDefaults = false;
    TNoteLibrary lib(o);
    TQtPictureScaler scaler;

    std::vector<TNote::Ptr> all;
    qint64 bodyBytes = 0;
    for (const auto& obj : *lib.Notes().Notes) {
        auto n = std::static_pointer_cast<TNote>(obj);
        if (!n->IsDeleted()) {
            all.push_back(n);
            bodyBytes += n->DocBody().size(); // read once, so that no figure pays for the database
        }
    }

    // The samples are interleaved and the best of each kept: on a shared machine the load drifts
    // less between neighbouring runs than between blocks of runs.
    qint64 chars = 0, pageChars = 0;
    std::vector<QByteArray> pages(all.size());
    const QString writes = dir + QStringLiteral("/writes");
    QDir().mkpath(writes);
    double plainMs = 1e300, pageMs = 1e300, writeMs = 1e300, exportMs = 1e300;
    for (int s = 0; s < samples; ++s) {
        plainMs = std::min(plainMs, TimeMs([&] {
                               chars = 0;
                               for (const auto& n : all)
                                   chars += n->BodyText().size();
                           }));
        pageMs = std::min(pageMs, TimeMs([&] {
                              pageChars = 0;
                              THTMLExp exp(THTMLExpEnv::FromSystem(&scaler));
                              for (size_t i = 0; i < all.size(); ++i) {
                                  exp.SetNote(all[i].get());
                                  exp.BuildPage();
                                  pageChars += exp.PageText().size();
                                  if (s == 0)
                                      pages[i] = exp.PageText().toUtf8();
                              }
                          }));
        // The same bytes written the way pages are (QSaveFile: a new file renamed over the old).
        writeMs = std::min(
            writeMs, TimeMs([&] {
                for (size_t i = 0; i < pages.size(); ++i) {
                    QSaveFile f(writes + QLatin1Char('/') + QString::number(i) + QStringLiteral(".html"));
                    if (!f.open(QIODevice::WriteOnly) || f.write(pages[i]) != pages[i].size() || !f.commit())
                        std::fprintf(stderr, "write failed\n");
                }
            }));
        exportMs = std::min(exportMs, TimeMs([&] {
                                THTMLExp exp(THTMLExpEnv::FromSystem(&scaler));
                                lib.Commit([&] {
                                    for (const auto& n : all) {
                                        exp.SetNote(n.get());
                                        exp.GenerateHTML();
                                    }
                                });
                            }));
    }

    // Two large bodies.
    auto large = [&](int AParas) {
        TNote::Ptr n;
        lib.Commit([&] {
            n = lib.Notes().CreateNote(nullptr, false);
            n->SetDocTitle(QStringLiteral("Large %1").arg(AParas));
            auto doc = n->BuildRichText(false);
            FillLargeBody(*doc, AParas);
            n->SetBodyFromRichText(*doc);
        });
        return n;
    };
    auto small = large(5000), big = large(10000);
    auto exportOne = [&](TNote& ANote) {
        THTMLExp exp(THTMLExpEnv::FromSystem(&scaler));
        lib.Commit([&] {
            exp.SetNote(&ANote);
            exp.GenerateHTML();
        });
    };
    const double smallMs = BestMs(samples, [&] { exportOne(*small); });
    const double bigMs = BestMs(samples, [&] { exportOne(*big); });
    const long long before = GHeapInUse.load();
    GHeapPeak = before;
    exportOne(*big);
    const long long peak = GHeapPeak.load() - before;

    const double n = double(all.size());
    out << "\n| figure | value |\n|---|---|\n";
    out << "| notes | " << all.size() << " (bodies " << bodyBytes / 1024 << " KB, plain text " << chars
        << " chars, pages " << pageChars << " chars) |\n";
    out << "| plain text (baseline) | " << plainMs << " ms, " << n / plainMs * 1000 << " notes/s |\n";
    out << "| page text | " << pageMs << " ms, " << n / pageMs * 1000 << " pages/s, " << pageMs / plainMs
        << " x baseline |\n";
    out << "| the same page bytes written alone (QSaveFile) | " << writeMs << " ms |\n";
    out << "| export (pages written) | " << exportMs << " ms, " << n / exportMs * 1000 << " pages/s, "
        << exportMs / plainMs << " x baseline, " << exportMs / (pageMs + writeMs)
        << " x (page text + writes alone) |\n";
    out << "| export 5,000 paragraphs (" << small->DocBody().size() / 1024 << " KB) | " << smallMs
        << " ms |\n";
    out << "| export 10,000 paragraphs (" << big->DocBody().size() / 1024 << " KB) | " << bigMs << " ms, "
        << bigMs / smallMs << " x 5,000 |\n";
    if (VQ_COUNT_HEAP)
        out << "| peak heap exporting 10,000 paragraphs | " << peak / (1024 * 1024) << " MB, "
            << double(peak) / double(big->DocBody().size()) << " x the body |\n";
    else
        out << "| peak heap | not counted in this build |\n";
    return 0;
}
