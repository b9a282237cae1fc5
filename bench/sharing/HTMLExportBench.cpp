// Web pages of notes, against building the same notes' plain text in the same run.
//
//   bench_html_export [--notes 1000] [--samples 3] [--dir DIR]
//
// The library is made by "vqnotes-cli gen --notes N" in DIR (a temporary folder by default).
// Figures, best of the samples, as a Markdown table:
//   - plain text: every note's body read into a document and its paragraphs joined (BodyText);
//   - page text: every note's page built in memory (THTMLExp::BuildPage);
//   - export: every note's page and icon written to its library folder (GenerateHTML);
//   - one note of 5,000 paragraphs (about 1 MB of body) against one of 10,000 (about 2 MB): the
//     export of the larger costs about twice the smaller when nothing grows quadratically;
//   - the peak memory of exporting the larger, over its body's size (Linux: VmHWM after
//     resetting it through /proc/self/clear_refs).

#include "app/QtPictureScaler.h"
#include "core/AppConfig.h"
#include "model/NoteLibrary.h"
#include "richtext/RichText.h"
#include "sharing/HTMLExp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double BestMs(int ASamples, const std::function<void()>& ARun) {
    double best = 1e300;
    for (int i = 0; i < ASamples; ++i) {
        QElapsedTimer t;
        t.start();
        ARun();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// A value of /proc/self/status in kB, 0 when unknown.
long StatusKB(const char* AKey) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(AKey))
            return line.mid(int(qstrlen(AKey))).trimmed().split(' ').value(0).toLong();
    return 0;
}

bool ResetPeakMemory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// A body of AParas paragraphs of about 200 characters, with a heading, a comment, a web address
// and a checklist item every few paragraphs.
void FillLargeBody(TvqRichText& ADoc, int AParas) {
    static const QString words = QStringLiteral(
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
        "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris "
        "nisi ut aliquip ex ea commodo. ");
    ADoc.BeginUpdate();
    for (int i = 0; i < AParas; ++i) {
        TvqRTPara* p = ADoc.InsertPara(words.left(190) + QString::number(i),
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
    gen.start(QStringLiteral(VQ_CLI_PROGRAM),
              {QStringLiteral("--base"), dir, QStringLiteral("gen"), QStringLiteral("--notes"), QString::number(notes)});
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
    for (const auto& obj : *lib.Notes->Notes) {
        auto n = std::static_pointer_cast<TNote>(obj);
        if (!n->IsDeleted()) {
            all.push_back(n);
            bodyBytes += n->DocBody().size(); // read once, so that no figure pays for the database
        }
    }

    qint64 chars = 0;
    const double plainMs = BestMs(samples, [&] {
        chars = 0;
        for (const auto& n : all)
            chars += n->BodyText().size();
    });
    qint64 pageChars = 0;
    const double pageMs = BestMs(samples, [&] {
        pageChars = 0;
        THTMLExp exp(THTMLExpEnv::FromSystem(&scaler));
        for (const auto& n : all) {
            exp.SetNote(n.get());
            exp.BuildPage();
            pageChars += exp.PageText().size();
        }
    });
    const double exportMs = BestMs(samples, [&] {
        THTMLExp exp(THTMLExpEnv::FromSystem(&scaler));
        lib.Commit([&] {
            for (const auto& n : all) {
                exp.SetNote(n.get());
                exp.GenerateHTML();
            }
        });
    });

    // Two large bodies.
    auto large = [&](int AParas) {
        TNote::Ptr n;
        lib.Commit([&] {
            n = lib.Notes->CreateNote(nullptr, false);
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
    const long before = StatusKB("VmRSS:");
    const bool reset = ResetPeakMemory();
    exportOne(*big);
    const long peak = StatusKB("VmHWM:");

    const double n = double(all.size());
    out << "\n| figure | value |\n|---|---|\n";
    out << "| notes | " << all.size() << " (bodies " << bodyBytes / 1024 << " KB, plain text " << chars
        << " chars, pages " << pageChars << " chars) |\n";
    out << "| plain text (baseline) | " << plainMs << " ms, " << n / plainMs * 1000 << " notes/s |\n";
    out << "| page text | " << pageMs << " ms, " << n / pageMs * 1000 << " pages/s, " << pageMs / plainMs
        << " x baseline |\n";
    out << "| export (pages written) | " << exportMs << " ms, " << n / exportMs * 1000 << " pages/s, "
        << exportMs / plainMs << " x baseline |\n";
    out << "| export 5,000 paragraphs (" << small->DocBody().size() / 1024 << " KB) | " << smallMs << " ms |\n";
    out << "| export 10,000 paragraphs (" << big->DocBody().size() / 1024 << " KB) | " << bigMs << " ms, "
        << bigMs / smallMs << " x 5,000 |\n";
    if (reset && peak > 0)
        out << "| peak memory exporting 10,000 paragraphs | " << (peak - before) / 1024 << " MB, "
            << double(peak - before) * 1024 / double(big->DocBody().size()) << " x the body |\n";
    else
        out << "| peak memory | not measured (no /proc/self/clear_refs) |\n";
    return 0;
}
