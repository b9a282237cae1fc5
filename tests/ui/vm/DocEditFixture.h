#pragma once
// The note editor's logic over a real temporary library, the window's part played by a host that
// answers through a scripted dialog service and records what it was asked to show or open.

#include "support/ScriptedDialogService.h"
#include "support/TempLibrary.h"

#include "persistence/BaseCT.h"
#include "persistence/SQLiteDAL.h"
#include "richtext/RTMeta.h"
#include "richtext/RTPara.h"
#include "richtext/RichText.h"
#include "richtext/RichTextVM.h"
#include "ui/vm/DocEditVM.h"

#include <gtest/gtest.h>

#include <vector>

class TRecordingUrlOpener : public IvqUrlOpener {
public:
    void OpenUrl(const QUrl& AUrl) override { Opened << AUrl.toString(); }
    QStringList Opened;
};

// The window's part, over a scripted dialog service.
class TTestHost : public IDocEditHost {
public:
    explicit TTestHost(TScriptedDialogService& ADialogs) : FDialogs(ADialogs) {}
    bool Confirm(const QString& AFormat, const QString& AArg) override {
        return AArg.isEmpty() ? FDialogs.AskConfirm(AFormat) : FDialogs.AskConfirm(AFormat, AArg);
    }
    void ShowError(const std::exception& AError) override { FDialogs.ShowException(AError); }
    IvqUrlOpener& Opener() override { return Recorder; }
    void OpenNote(uint64_t AKey) override { OpenedNotes.push_back(AKey); }
    void ShowMetaStrip(const QString& AText, bool) override { Strip = AText, StripShown = true; }
    void HideMetaStrip() override { StripShown = false; }
    TNote::Ptr ChooseNote(TTag* ATag) override {
        ChooserTags.push_back(ATag);
        return Chosen;
    }
    void RefreshHost() override { ++HostRefreshed; }
    TRecordingUrlOpener Recorder;
    TNote::Ptr Chosen; // what the note selector answers
    std::vector<TTag*> ChooserTags;
    int HostRefreshed = 0;
    std::vector<uint64_t> OpenedNotes;
    QString Strip;
    bool StripShown = false;

private:
    TScriptedDialogService& FDialogs;
};

struct TPara {
    QString Style;
    QString Text;
    int Check = -1; // -1 no box, 0 unticked, 1 ticked
    TvqParaContentWeight Weight = pcwNormal;
};

class DocEditVMTest : public ::testing::Test {
protected:
    DocEditVMTest() : Host(Dialogs), VM(Doc, Host, &Lib.Notes()) {
        TRichTextVM().RefreshDefaultFontsForEditor(&Doc);
        Doc.OnParaCreated = [this](TvqRichText*, int AIndex) {
            VM.OnParaCreated(AIndex);
        };
    }

    // A note whose stored body holds these paragraphs.
    TNote::Ptr NoteWith(const std::vector<TPara>& AParas, const QString& ATitle = "Stored title") {
        TNote::Ptr note = Lib.AddNote(ATitle);
        auto doc = note->BuildRichText(false);
        doc->BeginUpdate();
        for (const TPara& p : AParas) {
            TvqRTPara* para = doc->InsertPara(p.Text, p.Style);
            para->SetContentWeight(p.Weight);
            if (p.Check >= 0) {
                para->SetCheckboxVisible(true);
                para->SetIsChecked(p.Check == 1);
            }
        }
        doc->EndUpdate(false);
        TvqCTTransaction txn(Lib.Notes());
        note->SetBodyFromRichText(*doc);
        txn.Commit();
        return note;
    }

    QStringList Texts() const {
        QStringList out;
        for (int i = 0; i < Doc.ParaCount(); ++i)
            out << Doc.GetText(i);
        return out;
    }

    QStringList Styles() const {
        QStringList out;
        for (int i = 0; i < Doc.ParaCount(); ++i)
            out << Doc.GetPara(i)->StyleName();
        return out;
    }

    // The styles of the note's stored body.
    QStringList StoredStyles(TNote& ANote) {
        QStringList out;
        auto doc = ANote.BuildRichText(true);
        for (int i = 0; i < doc->ParaCount(); ++i)
            out << doc->GetPara(i)->StyleName();
        return out;
    }

    // One number the database gives.
    QString Query(const QString& ASQL) { return Lib.Notes().ExecQueryList(ASQL).value(0); }

    // The note as the database holds it, read by a fresh document.
    QStringList StoredTexts(TNote& ANote) {
        QStringList out;
        auto doc = ANote.BuildRichText(true);
        for (int i = 0; i < doc->ParaCount(); ++i)
            out << doc->GetText(i);
        return out;
    }

    TVqTempLibrary Lib;
    TScriptedDialogService Dialogs;
    TTestHost Host;
    TvqRichText Doc;
    TDocEditVM VM;
};
