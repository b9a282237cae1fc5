#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One request or reply over the pipe: an identifier and named text values.
struct TvqPipeMessage {
    QString Id;
    QList<QPair<QString, QString>> Values;

    QString Value(const QString& AName) const;
    void SetValue(const QString& AName, const QString& AValue);
};

// The wire form: a 4-byte big-endian payload length, then the payload; the payload is a
// sequence of fields (4-byte big-endian length + UTF-8 bytes): the identifier, then name and
// value pairs. A frame never exceeds MaxFrame bytes of payload; a longer one is refused whole.
namespace VqPipeWire {
constexpr int MaxFrame = 64 * 1024;
// Empty when the message does not fit.
QByteArray Encode(const TvqPipeMessage& AMessage);
// The payload only (without the length prefix); nullopt for malformed input.
std::optional<TvqPipeMessage> DecodePayload(const QByteArray& APayload);
} // namespace VqPipeWire

// A per-user local socket server. It lives on the thread that creates it (the main thread), so
// the request handler runs there and may touch the user interface.
class TvqPipeServer : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void(const TvqPipeMessage& ARequest, TvqPipeMessage& AReply)>;

    explicit TvqPipeServer(THandler AHandler, QObject* AParent = nullptr);
    ~TvqPipeServer() override;

    // AName is a full socket path. A socket file left by a process that died is removed first:
    // the caller must hold the instance lock, so no live server can own it.
    bool Start(const QString& AName);
    void Stop();
    bool IsListening() const;
    QString ErrorString() const { return FError; }

    // A client that sends no complete request within this time is dropped.
    int ClientTimeoutMs = 5000;
    static constexpr int MaxClients = 8;

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* ASocket);

    THandler FHandler;
    QLocalServer* FServer = nullptr;
    QString FError;
};

// The client side: connects (retrying while the server is not there yet, until the time-out),
// sends one request and waits for the reply. Blocking; needs no event loop.
class TvqPipeClient {
public:
    using TSleepFn = std::function<void(int AMilliseconds)>;

    static bool SendRequest(const QString& AName, const TvqPipeMessage& ARequest, TvqPipeMessage& AReply,
                            int AConnectTimeoutMs = 5000, int AReplyTimeoutMs = 5000,
                            const TSleepFn& ASleep = {});
};
