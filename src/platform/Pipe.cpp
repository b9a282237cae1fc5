/*
 * Implements a length-prefixed request and reply exchange over a local socket. VqPipeWire turns a
 * message into one frame and back. TvqPipeServer reads one frame per connection, passes it to the
 * handler on its own thread, writes the encoded reply and disconnects; TvqPipeClient connects with
 * retries, sends one frame and blocks until a whole reply frame arrives. Both sides check the
 * length header against MaxFrame before waiting for the payload.
 */
#include "platform/Pipe.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <chrono>
#include <thread>

// The first matching name wins; a missing name returns an empty string, the same as an empty
// value.
QString TvqPipeMessage::Value(const QString& AName) const {
    for (const auto& v : Values)
        if (v.first == AName)
            return v.second;
    return {};
}

// An existing name is overwritten in place and keeps its position; a new one goes to the end.
void TvqPipeMessage::SetValue(const QString& AName, const QString& AValue) {
    for (auto& v : Values)
        if (v.first == AName) {
            v.second = AValue;
            return;
        }
    Values.append({AName, AValue});
}

namespace {

// abort discards unsent data at once; deleteLater defers the deletion, so a socket may be dropped
// from inside its own signal handlers.
void Drop(QLocalSocket* ASocket) {
    ASocket->abort();
    ASocket->deleteLater();
}

void AppendU32(QByteArray& AOut, quint32 AValue) {
    char b[4];
    qToBigEndian(AValue, b);
    AOut.append(b, 4);
}

void AppendField(QByteArray& AOut, const QString& AText) {
    const QByteArray utf8 = AText.toUtf8();
    AppendU32(AOut, static_cast<quint32>(utf8.size()));
    AOut.append(utf8);
}

quint32 ReadU32(const char* AData) {
    return qFromBigEndian<quint32>(AData);
}

} // namespace

// Only the payload is checked against MaxFrame: an Id "ab" with no values gives a payload of 4 + 2
// = 6 bytes and a 10-byte frame.
QByteArray VqPipeWire::Encode(const TvqPipeMessage& AMessage) {
    QByteArray payload;
    AppendField(payload, AMessage.Id);
    for (const auto& v : AMessage.Values) {
        AppendField(payload, v.first);
        AppendField(payload, v.second);
    }
    if (payload.size() > MaxFrame)
        return {};
    QByteArray frame;
    AppendU32(frame, static_cast<quint32>(payload.size()));
    frame.append(payload);
    return frame;
}

std::optional<TvqPipeMessage> VqPipeWire::DecodePayload(const QByteArray& APayload) {
    if (APayload.size() > MaxFrame)
        return std::nullopt;
    QStringList fields;
    qsizetype pos = 0;
    // Each field needs a full 4-byte header and then len bytes; a short trailing header or a
    // length running past the end makes the whole payload invalid.
    while (pos < APayload.size()) {
        if (APayload.size() - pos < 4)
            return std::nullopt;
        const quint32 len = ReadU32(APayload.constData() + pos);
        pos += 4;
        // Compares against the bytes remaining instead of adding len to pos, so a huge len cannot
        // overflow.
        if (len > static_cast<quint32>(APayload.size() - pos))
            return std::nullopt;
        // Bytes that are not valid UTF-8 are decoded with replacement characters rather than
        // refused.
        fields.append(QString::fromUtf8(APayload.constData() + pos, static_cast<qsizetype>(len)));
        pos += static_cast<qsizetype>(len);
    }
    // The identifier, then whole pairs.
    if (fields.isEmpty() || fields.size() % 2 != 1)
        return std::nullopt;
    TvqPipeMessage m;
    m.Id = fields[0];
    for (qsizetype i = 1; i + 1 < fields.size(); i += 2)
        m.Values.append({fields[i], fields[i + 1]});
    return m;
}

// --- server ---

TvqPipeServer::TvqPipeServer(THandler AHandler, QObject* AParent)
    : QObject(AParent), FHandler(std::move(AHandler)) {}

TvqPipeServer::~TvqPipeServer() {
    Stop();
}

// Any running server is stopped first; removeServer deletes a socket file left at AName before
// listening on it.
bool TvqPipeServer::Start(const QString& AName) {
    Stop();
    FServer = new QLocalServer(this);
    // Only this user may connect.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(AName);
    if (!FServer->listen(AName)) {
        FError = FServer->errorString();
        delete FServer;
        FServer = nullptr;
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &TvqPipeServer::OnNewConnection);
    return true;
}

void TvqPipeServer::Stop() {
    if (!FServer)
        return;
    FServer->close();
    // Open sockets are children of the server; they are aborted before the delete below frees
    // them.
    for (QLocalSocket* s : FServer->findChildren<QLocalSocket*>())
        s->abort();
    delete FServer;
    FServer = nullptr;
}

bool TvqPipeServer::IsListening() const {
    return FServer && FServer->isListening();
}

void TvqPipeServer::OnNewConnection() {
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket* socket = FServer->nextPendingConnection();
        if (!socket)
            break;
        // Sockets are children of the server; too many open at once means someone floods us.
        if (FServer->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() > MaxClients) {
            Drop(socket);
            continue;
        }
        // The timer is a child of the socket and dies with it; it is not stopped after a reply, so
        // it drops any socket still open ClientTimeoutMs after it connected.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { Drop(socket); });
        timer->start(ClientTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        // Data can already be buffered before readyRead was connected, so it is handled now
        // instead of waiting for a signal that may not come.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void TvqPipeServer::OnReadyRead(QLocalSocket* ASocket) {
    // The request is complete once the whole frame is there; the header is looked at first so
    // an oversized frame is refused before it is read.
    if (ASocket->property("vqDone").toBool())
        return;
    if (ASocket->bytesAvailable() < 4)
        return;
    char head[4];
    // peek leaves the header in the buffer until the whole frame is there: a header of 10 waits
    // for 14 available bytes.
    ASocket->peek(head, 4);
    const quint32 len = ReadU32(head);
    if (len > static_cast<quint32>(VqPipeWire::MaxFrame)) {
        Drop(ASocket);
        return;
    }
    if (ASocket->bytesAvailable() < 4 + static_cast<qint64>(len))
        return;
    ASocket->read(head, 4);
    const QByteArray payload = ASocket->read(len);
    const std::optional<TvqPipeMessage> request = VqPipeWire::DecodePayload(payload);
    if (!request) {
        Drop(ASocket);
        return;
    }
    ASocket->setProperty("vqDone", true);
    TvqPipeMessage reply;
    // The handler may stop this server, which frees the socket with it.
    QPointer<QLocalSocket> alive(ASocket);
    if (FHandler)
        FHandler(*request, reply);
    if (!alive)
        return;
    ASocket->write(VqPipeWire::Encode(reply));
    ASocket->flush();
    // The disconnected signal then triggers deleteLater from OnNewConnection.
    ASocket->disconnectFromServer();
}

// --- client ---

bool TvqPipeClient::SendRequest(const QString& AName, const TvqPipeMessage& ARequest, TvqPipeMessage& AReply,
                                int AConnectTimeoutMs, int AReplyTimeoutMs, const TSleepFn& ASleep) {
    // Empty means the request is over MaxFrame, so nothing is sent.
    const QByteArray frame = VqPipeWire::Encode(ARequest);
    if (frame.isEmpty())
        return false;
    const TSleepFn sleep = ASleep ? ASleep : [](int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };

    QLocalSocket socket;
    // A first instance still starting has no server yet: keep trying until the time-out.
    QDeadlineTimer connectDeadline(AConnectTimeoutMs);
    for (;;) {
        socket.connectToServer(AName);
        // Waits are clamped to at least 1 ms so an expired deadline never passes 0 or a negative
        // value.
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, connectDeadline.remainingTime()))))
            break;
        socket.abort();
        if (connectDeadline.hasExpired())
            return false;
        // Sleeps at most 100 ms between attempts, and never past the deadline.
        sleep(static_cast<int>(qMin<qint64>(100, qMax<qint64>(1, connectDeadline.remainingTime()))));
        if (connectDeadline.hasExpired())
            return false;
    }

    socket.write(frame);
    QDeadlineTimer replyDeadline(AReplyTimeoutMs);
    // The whole request must be written before the reply deadline.
    while (socket.bytesToWrite() > 0) {
        if (replyDeadline.hasExpired() ||
            !socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, replyDeadline.remainingTime()))))
            return false;
    }
    QByteArray buffer;
    // Bytes accumulate across reads; the header is checked before waiting for the rest, and bytes
    // after the first frame are ignored.
    for (;;) {
        buffer += socket.readAll();
        if (buffer.size() >= 4) {
            const quint32 len = ReadU32(buffer.constData());
            if (len > static_cast<quint32>(VqPipeWire::MaxFrame))
                return false;
            if (buffer.size() >= 4 + static_cast<qsizetype>(len)) {
                const auto reply = VqPipeWire::DecodePayload(buffer.mid(4, len));
                if (!reply)
                    return false;
                AReply = *reply;
                socket.disconnectFromServer();
                return true;
            }
        }
        if (replyDeadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            return false;
        // A failed wait still continues when bytes arrived, so data received together with the
        // disconnect is not lost.
        if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, replyDeadline.remainingTime()))) &&
            socket.bytesAvailable() == 0)
            return false;
    }
}
