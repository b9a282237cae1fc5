/*
 * Expect calls append to a first-in first-out queue of expectations. Each dialog method turns its
 * arguments into a kind, an English text and a shown text, then calls Next. Next records the
 * question in FAsked, pops the front expectation, checks its kind and text, runs its During action
 * and hands it back, and the caller takes its answer from it. A mismatch or an empty queue adds a
 * test failure and yields nullopt, which each caller turns into the cautious answer. Once
 * AnswerUnscripted has been called, an empty queue instead yields a made-up expectation. The
 * destructor fails the test once for every expectation left unused.
 */
#include "support/ScriptedDialogService.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The index follows the order of TKind: qkConfirm is 0, qkInput 1, qkSelect 2 and qkSave 3.
const char* KindName(int AKind) {
    static const char* names[] = {"confirm", "input", "select", "save"};
    return names[AKind];
}

// "\r\n" becomes "\n", so expectations and recorded texts can be written with "\n"; a lone "\r" is
// left as it is.
QString Shown(QString AText) {
    AText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return AText;
}

} // namespace

// These are non-fatal failures raised while the service is destroyed, so they land on the test in
// which it goes out of scope.
TScriptedDialogService::~TScriptedDialogService() {
    for (const TExpected& e : FExpected)
        ADD_FAILURE() << "expected " << KindName(e.Kind) << " was never asked: \"" << e.Text.toStdString()
                      << '"';
}

TScriptedDialogService& TScriptedDialogService::ExpectConfirm(const QString& AQuestion, bool AAnswer) {
    // A confirmation carries its answer in Yes and leaves Answer empty.
    FExpected.push_back({qkConfirm, AQuestion, AAnswer, std::nullopt, {}});
    return *this;
}

TScriptedDialogService& TScriptedDialogService::ExpectInput(const QString& AHint,
                                                            std::optional<QString> AAnswer) {
    FExpected.push_back({qkInput, AHint, false, std::move(AAnswer), {}});
    return *this;
}

TScriptedDialogService& TScriptedDialogService::ExpectSelect(const QString& ADisplayName) {
    // The text stays empty because Next never compares text for selections; the display name to
    // pick travels in Answer.
    FExpected.push_back({qkSelect, QString(), false, ADisplayName, {}});
    return *this;
}

TScriptedDialogService& TScriptedDialogService::ExpectSaveFileName(const QString& ACaption,
                                                                   const QString& AAnswer) {
    FExpected.push_back({qkSave, ACaption, false, AAnswer, {}});
    return *this;
}

TScriptedDialogService& TScriptedDialogService::During(std::function<void()> AAction) {
    // During attaches to the expectation added last, so it must follow the Expect call it belongs
    // to.
    if (FExpected.empty())
        ADD_FAILURE() << "During() without an expected question";
    else
        FExpected.back().During = std::move(AAction);
    return *this;
}

TScriptedDialogService& TScriptedDialogService::AnswerUnscripted(bool AYes) {
    FUnscripted = AYes;
    return *this;
}

TScriptedDialogService& TScriptedDialogService::RaiseErrors() {
    FRaiseErrors = true;
    return *this;
}

std::optional<TScriptedDialogService::TExpected>
TScriptedDialogService::Next(TKind AKind, const QString& AEnglish, const QString& AShown) {
    FAsked << QString::fromLatin1(KindName(AKind)) + QStringLiteral(": ") + AShown;
    // A made-up expectation has Yes set to the chosen flag and Answer empty, so confirmations
    // follow the flag while inputs, selections and file names all come out cancelled.
    if (FExpected.empty() && FUnscripted)
        return TExpected{AKind, AEnglish, *FUnscripted, std::nullopt, {}};
    if (FExpected.empty()) {
        ADD_FAILURE() << "unexpected " << KindName(AKind) << ": \"" << AShown.toStdString() << '"';
        return std::nullopt;
    }
    // The expectation is popped before it is checked, so a mismatched one is used up and the next
    // question is compared with the one after it.
    TExpected e = std::move(FExpected.front());
    FExpected.pop_front();
    // A selection's shown text is only "N items", so for selections only the kind is compared;
    // other questions match on either the untranslated or the shown text.
    const bool textMatches = AKind == qkSelect || e.Text == AEnglish || e.Text == AShown;
    if (e.Kind != AKind || !textMatches) {
        ADD_FAILURE() << "asked " << KindName(AKind) << " \"" << AShown.toStdString() << "\" but expected "
                      << KindName(e.Kind) << " \"" << e.Text.toStdString() << '"';
        return std::nullopt;
    }
    // During runs before the answer goes back to the caller, as if it happened while the dialog
    // was still open.
    if (e.During)
        e.During();
    return e;
}

bool TScriptedDialogService::Confirm(const QString& AFormat, const QString& AText) {
    const auto e = Next(qkConfirm, AFormat, Shown(AText));
    return e && e->Yes;
}

bool TScriptedDialogService::AskInputString(QWidget*, const QString& AHint, QString& AValue, const QString&) {
    // The value is cleared first, so a cancelled or failed question leaves it empty rather than
    // holding whatever the caller passed in.
    AValue.clear();
    const auto e = Next(qkInput, AHint, Shown(t(AHint)));
    if (!e || !e->Answer)
        return false;
    AValue = *e->Answer;
    return true;
}

TvqDataObjectPtr TScriptedDialogService::SelectFromList(QWidget*,
                                                        const std::vector<TvqDataObjectPtr>& AItems) {
    // For three items the question is recorded as "select: 3 items".
    const auto e = Next(qkSelect, QString(), QStringLiteral("%1 items").arg(AItems.size()));
    // An empty display name means the user cancelled: the result is null and no failure is added.
    if (!e || !e->Answer || e->Answer->isEmpty())
        return nullptr;
    // Items are matched by display name, with "?" used for an item that has none; the first match
    // is returned.
    for (const TvqDataObjectPtr& o : AItems)
        if (TvqDataObject::ToName(o.get(), QStringLiteral("?")) == *e->Answer)
            return o;
    ADD_FAILURE() << "no item \"" << e->Answer->toStdString() << "\" to select among " << AItems.size();
    return nullptr;
}

QString TScriptedDialogService::AskSaveFileName(QWidget*, const QString& ACaption, const QString&,
                                                const QString&) {
    const auto e = Next(qkSave, ACaption, Shown(t(ACaption)));
    // An answer of nullopt, as an unscripted file question gets, gives an empty name, which means
    // cancelled.
    return e && e->Answer ? *e->Answer : QString();
}

void TScriptedDialogService::ShowException(const std::exception& AError) {
    // The error is recorded even when it is then raised again; the new std::runtime_error keeps
    // only the what() text, not the original type.
    FErrors << VqTranslateLines(QString::fromUtf8(AError.what()));
    if (FRaiseErrors)
        throw std::runtime_error(AError.what());
}

void TScriptedDialogService::ShowInfo(QWidget*, const QString& AText) {
    FInfos << Shown(t(AText));
}

void TScriptedDialogService::ShowInfoSys(const QString& AText) {
    // System information texts are recorded as warnings.
    FWarnings << Shown(t(AText));
}
