/*
 * Tests TvqMultiCastEvent, which calls each subscribed receiver method with a note when notified.
 * The cases cover duplicate subscriptions, call order, unsubscribing, a handler that throws,
 * receivers destroyed while still subscribed, and unsubscribing from inside a handler. Receivers
 * append to a shared log so each test can compare the exact sequence of calls.
 */
#include "ui/vm/MultiCastEvent.h"

#include "core/DebugLog.h"
#include "model/NoteDO.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using TLog = QStringList;

// A QObject receiver whose handlers log its name with the note title or a fixed word; Raise logs
// and then throws EvqError.
struct TViewReceiver : QObject {
    TViewReceiver(TLog& ALog, QString AName) : Log(ALog), Name(std::move(AName)) {}
    void OnNote(TNote& ANote) { Log << Name + QStringLiteral(":") + ANote.DocTitle(); }
    void OnOther(TNote&) { Log << Name + QStringLiteral(":other"); }
    void Raise(TNote&) {
        Log << Name + QStringLiteral(":raise");
        throw EvqError("view went wrong");
    }
    TLog& Log;
    QString Name;
};

// Built on TvqEventReceiver rather than QObject, so both kinds of receiver are checked when
// destroyed.
struct TPlainReceiver : TvqEventReceiver {
    explicit TPlainReceiver(TLog& ALog) : Log(ALog) {}
    void OnNote(TNote&) { Log << QStringLiteral("plain"); }
    TLog& Log;
};

struct TMultiCast : ::testing::Test {
    TvqMultiCastEvent Event{"test event"};
    TLog Log;
    std::shared_ptr<TNote> Note = std::make_shared<TNote>();
    void SetUp() override { Note->SetDocTitle(QStringLiteral("n1")); }
};

} // namespace

TEST_F(TMultiCast, OneEntryPerReceiverAndMethodCalledInOrder) {
    TViewReceiver a(Log, "a"), b(Log, "b");
    Event.Subscribe(&a, &TViewReceiver::OnNote);
    Event.Subscribe(&b, &TViewReceiver::OnNote);
    // A receiver and method already subscribed is not added again, so Count stays at 3 and a's
    // OnNote runs once.
    Event.Subscribe(&a, &TViewReceiver::OnNote);  // the same handler again
    Event.Subscribe(&a, &TViewReceiver::OnOther); // same receiver, another method
    EXPECT_EQ(Event.Count(), 3);
    Event.NotifySubscribers(*Note);
    EXPECT_EQ(Log, (TLog{"a:n1", "b:n1", "a:other"}));

    Log.clear();
    // Removing an entry keeps the rest in order, so b still runs before a's other method.
    Event.Unsubscribe(&a, &TViewReceiver::OnNote);
    Event.Unsubscribe(&a, &TViewReceiver::OnNote); // not there any more: nothing
    Event.NotifySubscribers(*Note);
    EXPECT_EQ(Log, (TLog{"b:n1", "a:other"}));
}

TEST_F(TMultiCast, ARaisingHandlerIsDroppedAndLoggedTheOthersStillRun) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("debuglog.txt"));
    // The debug log goes to a temporary file so the test can read what the event wrote about the
    // failing handler.
    VqSetDebugLogPath(log);
    TViewReceiver a(Log, "a"), b(Log, "b");
    Event.Subscribe(&a, &TViewReceiver::Raise);
    Event.Subscribe(&b, &TViewReceiver::OnNote);
    EXPECT_NO_THROW(Event.NotifySubscribers(*Note));
    EXPECT_NO_THROW(Event.NotifySubscribers(*Note));
    VqSetDebugLogPath(QString());
    // a raised only on the first notification: it was then removed, so the second called only b.
    EXPECT_EQ(Log, (TLog{"a:raise", "b:n1", "b:n1"}));
    EXPECT_EQ(Event.Count(), 1);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("test event"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("view went wrong"))) << text.toStdString();
}

TEST_F(TMultiCast, AReceiverGoneWithoutUnsubscribingIsSkipped) {
    // Under AddressSanitizer a call on the freed receivers would stop the test.
    auto view = std::make_unique<TViewReceiver>(Log, "view");
    auto plain = std::make_unique<TPlainReceiver>(Log);
    TViewReceiver last(Log, "last");
    Event.Subscribe(view.get(), &TViewReceiver::OnNote);
    Event.Subscribe(plain.get(), &TPlainReceiver::OnNote);
    Event.Subscribe(&last, &TViewReceiver::OnNote);
    // Both receivers, one of each kind, are destroyed while still subscribed; the event must skip
    // and drop them.
    view.reset();
    plain.reset();
    Event.NotifySubscribers(*Note);
    EXPECT_EQ(Log, (TLog{"last:n1"}));
    EXPECT_EQ(Event.Count(), 1);
}

TEST_F(TMultiCast, AHandlerUnsubscribedDuringANotificationIsNotCalled) {
    TViewReceiver b(Log, "b");
    struct TCloser : QObject {
        TvqMultiCastEvent* Event;
        TViewReceiver* Other;
        void OnNote(TNote&) { Event->Unsubscribe(Other, &TViewReceiver::OnNote); }
    } closer;
    closer.Event = &Event;
    closer.Other = &b;
    // closer runs first and removes b before b's turn; closer logs nothing, so an empty log shows
    // b was never called.
    Event.Subscribe(&closer, &TCloser::OnNote);
    Event.Subscribe(&b, &TViewReceiver::OnNote);
    Event.NotifySubscribers(*Note);
    EXPECT_TRUE(Log.isEmpty());
}
