#pragma once

// A dialog service for view tests: the questions a test expects, in order, with their answers;
// what was shown is recorded. A question that was not expected, or not the one expected next,
// fails the test with its text and gets the cautious answer (No, cancelled, nothing). Expected
// questions that were never asked fail the test when the service goes.
//
//   TScriptedDialogService dialogs;
//   dialogs.ExpectConfirm("Delete %s ?", true)
//          .ExpectInput("Name of the new tag", "Projects")
//          .ExpectSelect("Meeting notes").During([&] { lib.DeleteNote(other); });
//   TfSomeView view(dialogs, ...);
//   ...
//   EXPECT_EQ(dialogs.Infos(), QStringList{"Saved"});
//
// A question's expected text matches either its untranslated English text (a format before its
// arguments) or the text shown (line breaks as "\n"). During() runs code while the question is
// "open", as the nested event loop of a real one would (a background result arriving, another
// view deleting an object).
//
// Benchmarks ask the same question many times and must stop at the first failure:
//   TScriptedDialogService dialogs;
//   dialogs.AnswerUnscripted(true).RaiseErrors(); // every question Yes, every error thrown

#include "ui/DialogService.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class TScriptedDialogService : public IvqDialogService {
public:
    TScriptedDialogService() = default;
    ~TScriptedDialogService() override;

    TScriptedDialogService& ExpectConfirm(const QString& AQuestion, bool AAnswer);
    // nullopt: the user cancels.
    TScriptedDialogService& ExpectInput(const QString& AHint, std::optional<QString> AAnswer);
    // The item with that display name; empty: cancelled.
    TScriptedDialogService& ExpectSelect(const QString& ADisplayName);
    // Empty: cancelled.
    TScriptedDialogService& ExpectSaveFileName(const QString& ACaption, const QString& AAnswer);
    // Runs while the question expected last is open.
    TScriptedDialogService& During(std::function<void()> AAction);
    // Once the expected questions are used up, every further question is answered instead of
    // failing: a confirmation with AYes, an input, a selection or a file name as cancelled.
    TScriptedDialogService& AnswerUnscripted(bool AYes);
    // An error shown is raised again (std::runtime_error with its text) instead of recorded.
    TScriptedDialogService& RaiseErrors();

    int PendingCount() const { return int(FExpected.size()); }
    // Texts shown, as shown (translated, line breaks as "\n").
    const QStringList& Infos() const { return FInfos; }
    const QStringList& Warnings() const { return FWarnings; }
    const QStringList& Errors() const { return FErrors; }
    // Every question asked, in order ("confirm: ...", "input: ...", "select: 3 items", "save: ...").
    const QStringList& Asked() const { return FAsked; }

    void ShowException(const std::exception& AError) override;
    void ShowInfo(QWidget* AContainer, const QString& AText) override;
    void ShowInfoSys(const QString& AText) override;
    bool AskInputString(QWidget* AContainer, const QString& AHint, QString& AValue,
                        const QString& ADefault) override;
    TvqDataObjectPtr SelectFromList(QWidget* AContainer,
                                    const std::vector<TvqDataObjectPtr>& AItems) override;
    QString AskSaveFileName(QWidget* AContainer, const QString& ACaption, const QString& ADefaultName,
                            const QString& AFilter) override;
    QWidget* FindBestParent(QWidget* AComponent) override { return AComponent; }

protected:
    bool Confirm(const QString& AFormat, const QString& AText) override;

private:
    enum TKind { qkConfirm, qkInput, qkSelect, qkSave };
    struct TExpected {
        TKind Kind;
        QString Text;
        bool Yes = false;
        std::optional<QString> Answer;
        std::function<void()> During;
    };
    // The next expectation when it is of that kind and text, else a failure and nullopt.
    std::optional<TExpected> Next(TKind AKind, const QString& AEnglish, const QString& AShown);

    std::deque<TExpected> FExpected;
    QStringList FInfos, FWarnings, FErrors, FAsked;
    std::optional<bool> FUnscripted;
    bool FRaiseErrors = false;
};
