/*
 * Lets a second start of the program pass its file to the copy already running, over a local
 * socket. The sender encodes the path, writes it and waits for the first answer byte; the server
 * gives each connection an object that gathers bytes until the decoder calls the message complete
 * or invalid. A valid message first activates the program and is acknowledged, and the file is
 * opened on a later turn of the event loop. Both sides must derive the same socket name from user
 * and display to meet.
 */
#include "platform/gui/SingleInstance.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <unistd.h>

#include "platform/core/Endian.h"
#include "platform/gui/QtString.h"

namespace brimlow {

constexpr size_t kHeaderSize = 8;

// For the path "ab" the result is 12 bytes: the tag, the count 4, then 61 00 62 00.
RawBytes EncodeInstanceMessage(StringView path, uint32_t tag) {
    RawBytes out(kHeaderSize + path.size() * 2, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    StoreLE<uint32_t>(p, tag);
    StoreLE<uint32_t>(p + 4, static_cast<uint32_t>(path.size() * 2));
    for (size_t i = 0; i < path.size(); ++i) StoreLE<uint16_t>(p + kHeaderSize + 2 * i, path[i]);
    return out;
}

// Keeps no state between calls: the caller passes everything received so far and, while the result
// is Incomplete, BytesNeeded is greater than what was passed. It is 8 until the header is there,
// then 8 plus the path's byte count. An empty path is complete at 8 bytes.
TInstanceMessage DecodeInstanceMessage(std::span<const uint8_t> received) {
    TInstanceMessage m;
    // The tag is judged as soon as its four bytes are in, so a foreign sender is turned away
    // without waiting for a full header.
    if (received.size() >= 4 && LoadLE<uint32_t>(received.data()) != kInstanceMessageTag) {
        m.State = TInstanceMessageState::Invalid;
        return m;
    }
    if (received.size() < kHeaderSize) return m;
    const uint32_t count = LoadLE<uint32_t>(received.data() + 4);
    // An odd count cannot be UTF-16, and the upper limit bounds what a sender can make the
    // receiver buffer before any of the path is read.
    if (count % 2 != 0 || count > kMaxInstancePathBytes) {
        m.State = TInstanceMessageState::Invalid;
        return m;
    }
    m.BytesNeeded = kHeaderSize + count;
    if (received.size() < m.BytesNeeded) return m;
    m.Path.resize(count / 2);
    for (size_t i = 0; i < m.Path.size(); ++i)
        m.Path[i] = static_cast<char16_t>(LoadLE<uint16_t>(received.data() + kHeaderSize + 2 * i));
    m.State = TInstanceMessageState::Complete;
    return m;
}

String CurrentDisplayName() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty() && (platform.isEmpty() || platform.startsWith(QLatin1String("wayland"))))
        return FromQString(QStringLiteral("wayland-") + wayland);
    QString x = qEnvironmentVariable("DISPLAY");
    if (x.isEmpty()) return u"none";
    // host:display.screen: every screen of a display is the same display.
    const qsizetype colon = x.lastIndexOf(QLatin1Char(':'));
    // The search starts at the colon so that dots in a host name are kept: "pc.lan:0.1" becomes
    // "pc.lan:0".
    const qsizetype dot = x.indexOf(QLatin1Char('.'), colon < 0 ? 0 : colon);
    if (colon >= 0 && dot > colon) x.truncate(dot);
    return FromQString(QStringLiteral("x") + x);
}

// Display "x:0" of user 1000 gives the leaf "brimlow-1000-x_0.instance". A slash in the display is
// replaced too, so it cannot add a folder to the path.
String InstanceNameFor(StringView runtimeDir, uint32_t uid, StringView display) {
    constexpr qsizetype kMaxDisplayChars = 40;
    QString key = ToQString(display);
    for (QChar& c : key)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))))
            c = QLatin1Char('_');
    if (key.size() > kMaxDisplayChars)
        key = QString::fromLatin1(QCryptographicHash::hash(ToQString(display).toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    const QString leaf = QStringLiteral("brimlow-%1-%2.instance").arg(uid).arg(key);
    return runtimeDir.empty() ? FromQString(leaf) : String(runtimeDir) + u"/" + FromQString(leaf);
}

String DefaultInstanceName() {
    return InstanceNameFor(FromQString(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)),
                           static_cast<uint32_t>(getuid()), CurrentDisplayName());
}

namespace {

// One incoming connection: collects the message, hands it on once, answers, closes.
class TInstanceConnection : public QObject {
public:
    // The connection is a child of its socket, which deletes itself after disconnecting, so nobody
    // else has to keep or free either.
    TInstanceConnection(QLocalSocket* socket, TSingleInstanceServer& server)
        : QObject(socket), FSocket(socket), FServer(server) {
        connect(socket, &QLocalSocket::readyRead, this, [this] { Read(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] {
            // Once a message is handled the timeout does nothing, so a file that takes long to
            // open does not lose its connection.
            if (!FHandled) FSocket->abort();
        });
        timer->start(kInstanceReadTimeoutMs);
        // Bytes may have arrived before readyRead was connected, and no further signal need come
        // for them.
        Read();
    }

private:
    void Read() {
        if (FHandled) {
            FSocket->readAll(); // anything after the message is ignored
            return;
        }
        TInstanceMessage m;
        for (;;) {
            m = DecodeInstanceMessage(AsBytes(FBuffer));
            if (m.State != TInstanceMessageState::Incomplete) break;
            // Asks only for what is missing, so FBuffer never grows past one message: for "ab"
            // first 8 bytes, then 4. An empty read means waiting for the next readyRead.
            const qint64 want = static_cast<qint64>(m.BytesNeeded - FBuffer.size());
            const QByteArray chunk = FSocket->read(want);
            if (chunk.isEmpty()) return;
            FBuffer.append(chunk.constData(), static_cast<size_t>(chunk.size()));
        }
        if (m.State == TInstanceMessageState::Invalid) {
            FHandled = true;
            FSocket->abort();
            return;
        }
        // Set before the callback, so that a readyRead arriving during OnActivate cannot handle
        // the message twice.
        FHandled = true;
        if (FServer.OnActivate) FServer.OnActivate();
        Answer(FSocket, kAckActivated);
        // The file is opened outside the socket's signal (opening may run a nested event loop), and
        // also when the sender has gone away meanwhile.
        QTimer::singleShot(0, &FServer, [server = &FServer, socket = QPointer<QLocalSocket>(FSocket),
                                         path = std::move(m.Path)] {
            // The lambda holds the server, a guarded socket pointer and the path, but not this
            // connection, which may be deleted with its socket before the timer fires.
            if (!path.empty() && server->OnOpenFile) server->OnOpenFile(path);
            if (socket) {
                Answer(socket, kAckDone);
                socket->disconnectFromServer();
            }
        });
    }

    static void Answer(QLocalSocket* socket, char ack) {
        if (socket->state() != QLocalSocket::ConnectedState) return;
        socket->write(&ack, 1);
        // Sends the byte now; otherwise it could wait for the event loop while the file is being
        // opened.
        socket->flush();
    }

    QLocalSocket* FSocket;
    TSingleInstanceServer& FServer;
    std::string FBuffer;
    bool FHandled = false;
};

} // namespace

TSingleInstanceServer::TSingleInstanceServer(QObject* parent)
    : QObject(parent), FServer(new QLocalServer(this)) {
    // Has to precede listen, which applies the access rights when it creates the socket.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] { NewConnection(); });
}

TSingleInstanceServer::~TSingleInstanceServer() = default;

bool TSingleInstanceServer::Listen(StringView name) {
    const QString qname = ToQString(name);
    // Listening with user-only access replaces whatever is at the name, so a live copy is looked for
    // first.
    {
        QLocalSocket probe;
        probe.connectToServer(qname);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return false;
        }
    }
    QLocalServer::removeServer(qname); // a socket left behind by a copy that no longer runs
    return FServer->listen(qname);
}

bool TSingleInstanceServer::IsListening() const { return FServer->isListening(); }

// One signal can stand for several waiting connections, so the queue is emptied.
void TSingleInstanceServer::NewConnection() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) new TInstanceConnection(socket, *this);
}

bool SendToRunningInstance(StringView name, StringView path, const TInstanceWaits& waits) {
    // 32768 UTF-16 units make exactly 65536 bytes and still go through.
    if (path.size() * 2 > kMaxInstancePathBytes) path = {}; // too long to send: only come to the front
    QLocalSocket socket;
    socket.connectToServer(ToQString(name));
    if (!socket.waitForConnected(waits.ConnectMs)) return false;
    const RawBytes message = EncodeInstanceMessage(path);
    socket.write(message.data(), static_cast<qint64>(message.size()));
    // One deadline covers both the writing and the answer, so the time spent on the first shortens
    // the wait for the second.
    QDeadlineTimer activate(waits.ActivateMs);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(activate.remainingTime()))) return false;
    // The first answer: the running copy came to the front and has the path. What it does with the
    // file (a message box, perhaps) is its own business from here.
    for (;;) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(activate.remainingTime())))
            return false;
        char ack = 0;
        if (socket.getChar(&ack) && ack == kAckActivated) break;
    }
    socket.abort();
    return true;
}

} // namespace brimlow
