/*
 * Tests the local-socket pipe: its frame format on its own, a request and reply between a client
 * thread and the server, the server's handling of bad clients, and the client's retries when no
 * server listens. A frame is a four-byte big-endian length and then a payload of length-prefixed
 * fields: the id, then names each followed by a value.
 */
#include "platform/Pipe.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <thread>

namespace {

// Prefixes the bytes with their size as a four-byte big-endian count, the framing Encode puts on a
// whole message, so tests can build fields and frames by hand.
QByteArray Field(const QByteArray& AData) {
    char len[4];
    qToBigEndian(static_cast<quint32>(AData.size()), len);
    return QByteArray(len, 4) + AData;
}

} // namespace

TEST(PipeWire, RoundTripAndMalformedPayloads) {
    TvqPipeMessage m;
    m.Id = QStringLiteral("2026-01-01T10:00:00");
    m.SetValue(QStringLiteral("QxNotesCommandLine"),
               QStringLiteral("/usr/bin/VqNotes /tmp/caf\u00E9 \u00A4.kbn "));
    m.SetValue(QStringLiteral("empty"), QString());
    const QByteArray frame = VqPipeWire::Encode(m);
    ASSERT_GE(frame.size(), 4);
    EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), static_cast<quint32>(frame.size() - 4));
    // DecodePayload takes only the bytes after the length prefix, hence mid(4).
    const auto back = VqPipeWire::DecodePayload(frame.mid(4));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Id, m.Id);
    EXPECT_EQ(back->Values, m.Values);

    struct TCase {
        const char* Name;
        QByteArray Payload;
    };
    // The cases break the field format in different ways: two length bytes instead of four, a
    // length of 9 with three bytes behind it, a name with no value after the id, and a length far
    // past any payload.
    const TCase bad[] = {
        {"empty", QByteArray()},
        {"short length", QByteArray("\0\0", 2)},
        {"length past the end", QByteArray("\0\0\0\x09"
                                           "abc",
                                           7)},
        {"name without value", Field("id") + Field("name")},
        {"huge length", QByteArray("\xFF\xFF\xFF\xFF", 4)},
    };
    for (const TCase& c : bad)
        EXPECT_FALSE(VqPipeWire::DecodePayload(c.Payload)) << c.Name;

    // Messages over the limit are not encoded at all.
    TvqPipeMessage big;
    // One value of MaxFrame characters already pushes the frame past MaxFrame, so Encode returns
    // an empty array instead of a frame.
    big.SetValue(QStringLiteral("v"), QString(VqPipeWire::MaxFrame, QLatin1Char('x')));
    EXPECT_TRUE(VqPipeWire::Encode(big).isEmpty());
}

TEST(Pipe, RequestAndReplyBetweenThreads) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("pipe"));
    QStringList seen;
    TvqPipeServer server([&](const TvqPipeMessage& ARequest, TvqPipeMessage& AReply) {
        seen << ARequest.Value(QStringLiteral("QxNotesCommandLine"));
        AReply.Id = QStringLiteral("OK");
    });
    // A socket file left by a dead process does not stop the server.
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(server.Start(name)) << server.ErrorString().toStdString();
    EXPECT_EQ(QFileInfo(name).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);

    std::atomic<int> ok{-1};
    TvqPipeMessage reply;
    std::thread client([&] {
        TvqPipeMessage request;
        request.Id = QStringLiteral("1");
        request.SetValue(QStringLiteral("QxNotesCommandLine"), QStringLiteral("/x/VqNotes -Hide "));
        ok = TvqPipeClient::SendRequest(name, request, reply) ? 1 : 0;
    });
    // The client thread stores 0 or 1 when SendRequest returns; -1 marks a request still in
    // flight.
    const bool done = VqWaitUntil([&] { return ok.load() >= 0; }, 20000);
    client.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(reply.Id, QStringLiteral("OK"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("/x/VqNotes -Hide ")});
}

TEST(Pipe, ServerDropsOversizedAndSilentClients) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("pipe"));
    int calls = 0;
    TvqPipeServer server([&](const TvqPipeMessage&, TvqPipeMessage&) { ++calls; });
    // A short client time-out lets the silent client below be dropped well inside its 10 s wait.
    server.ClientTimeoutMs = 200;
    ASSERT_TRUE(server.Start(name));

    QLocalSocket oversized;
    oversized.connectToServer(name);
    ASSERT_TRUE(VqWaitUntil([&] { return oversized.state() == QLocalSocket::ConnectedState; }));
    char head[4];
    // Only the length goes out, one more than MaxFrame, and the server must close the connection
    // without any payload arriving.
    qToBigEndian(static_cast<quint32>(VqPipeWire::MaxFrame + 1), head);
    oversized.write(head, 4);
    EXPECT_TRUE(VqWaitUntil([&] { return oversized.state() == QLocalSocket::UnconnectedState; }, 10000));

    QLocalSocket silent;
    silent.connectToServer(name);
    ASSERT_TRUE(VqWaitUntil([&] { return silent.state() == QLocalSocket::ConnectedState; }));
    EXPECT_TRUE(VqWaitUntil([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 10000));

    QLocalSocket garbage;
    garbage.connectToServer(name);
    ASSERT_TRUE(VqWaitUntil([&] { return garbage.state() == QLocalSocket::ConnectedState; }));
    // A correctly framed message whose payload holds a name without its value; the handler must
    // not run for it, so calls stays 0.
    garbage.write(Field(Field("id") + Field("dangling name")));
    EXPECT_TRUE(VqWaitUntil([&] { return garbage.state() == QLocalSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(calls, 0);
}

TEST(Pipe, ClientGivesUpWhenNobodyListens) {
    QTemporaryDir dir;
    TvqPipeMessage request, reply;
    int sleeps = 0;
    // With limits of 200 and a sleep callback that counts, the failure must come after at least
    // one pause, not at once.
    EXPECT_FALSE(TvqPipeClient::SendRequest(dir.filePath(QStringLiteral("nobody")), request, reply, 200, 200,
                                            [&](int) { ++sleeps; }));
    EXPECT_GT(sleeps, 0);
}
