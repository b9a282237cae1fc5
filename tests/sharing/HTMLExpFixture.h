#pragma once

// A library for the web-page tests: real database and folders, authors, pictures in memory, a
// fixed clock and language, and the Qt picture scaler.

#include "../model/NoteTestLib.h"

#include "app/QtPictureScaler.h"
#include "model/AuthorCT.h"
#include "richtext/RichText.h"
#include "sharing/HTMLExp.h"

#include <QBuffer>
#include <QImage>

inline QByteArray ReadFile(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class THTMLExpFixture : public TModelFixture {
protected:
    void SetUp() override {
        TModelFixture::SetUp();
        Authors = &Lib->Authors();
        Notes().SetImages(&Images);
    }
    void TearDown() override { TModelFixture::TearDown(); }

    THTMLExpEnv Env() {
        THTMLExpEnv env;
        env.GUILanguage = QStringLiteral("en");
        env.Now = [] {
            return QDateTime(QDate(2024, 5, 17), QTime(10, 0));
        };
        env.Scaler = &Scaler;
        return env;
    }

    // Exports the note inside a note-manager transaction and returns the page's text.
    QString Export(TNote& ANote, THTMLExpOptions AOptions = vqHTMLExpDefaults, int ADepth = 2) {
        THTMLExp exp(Env());
        Commit([&] {
            exp.SetNote(&ANote);
            exp.SetExportOptions(AOptions);
            exp.SetNestedMaxDepth(ADepth);
            exp.GenerateHTML();
        });
        QFile f(exp.FilePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << exp.FilePath().toStdString();
        const QString page = QString::fromUtf8(f.readAll());
        EXPECT_EQ(page, exp.PageText());
        return page;
    }

    // A note whose body is built by AFill on a document with the preset styles.
    TNote::Ptr NoteWithBody(const std::function<void(TvqRichText&)>& AFill, uint64_t AKey = 0,
                            const QString& ATitle = QStringLiteral("Note")) {
        TNote::Ptr n;
        Commit([&] {
            n = AKey ? Notes().Notes->CreateObjectAs<TNote>(AKey) : Notes().CreateNote(nullptr, false);
            n->SetDocTitle(ATitle);
            n->AddTagFromTagLine(QStringLiteral("Work"), false);
            auto doc = n->BuildRichText(false);
            doc->BeginUpdate();
            AFill(*doc);
            doc->EndUpdate(false);
            n->SetBodyFromRichText(*doc);
        });
        return n;
    }

    static QByteArray PngOf(int AWidth, int AHeight, QRgb AColor) {
        QImage img(AWidth, AHeight, QImage::Format_ARGB32);
        img.fill(AColor);
        for (int i = 0; i < std::min(AWidth, AHeight); ++i)
            img.setPixel(i, i, qRgb(255, 255, 255)); // a diagonal, so scaling shows
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return png;
    }

    TAuthorMgr* Authors = nullptr;
    TMemModelImages Images;
    TQtPictureScaler Scaler;
};
