// Single instance: a local socket per user and display on which a second start of the program hands its file to
// the running copy.
//
// The message, sent by the second start:
//   offset  size  meaning
//   0       4     tag, little-endian 32-bit: kInstanceMessageTag (345); any other tag is ignored
//   4       4     n, the byte count of the path, little-endian 32-bit: even, at most kMaxInstancePathBytes
//   8       n     the path in UTF-16LE, no terminating zero; an empty path means "come to the front"
// The running copy answers with one byte kAckActivated once it has come to the front and taken the
// path (opening it follows), then with one byte kAckDone once it has opened the file (or told the user
// why not), and closes the connection. The second start ends at the first answer: it never waits for a
// message box of the running copy. A connection that does not deliver a whole valid message within
// kInstanceReadTimeoutMs is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include <QObject>

#include "platform/core/String.h"

class QLocalServer;

namespace brimlow {

inline constexpr uint32_t kInstanceMessageTag = 345;
inline constexpr uint32_t kMaxInstancePathBytes = 65536;
inline constexpr char kAckActivated = 1;
inline constexpr char kAckDone = 2;
inline constexpr int kInstanceReadTimeoutMs = 5000;

RawBytes EncodeInstanceMessage(StringView path, uint32_t tag = kInstanceMessageTag);

// Reading a message from the bytes received so far.
enum class TInstanceMessageState : uint8_t { Incomplete, Invalid, Complete };
struct TInstanceMessage {
    TInstanceMessageState State = TInstanceMessageState::Incomplete;
    String Path;            // set when Complete
    size_t BytesNeeded = 8; // the whole message's size as far as it is known
};
TInstanceMessage DecodeInstanceMessage(std::span<const uint8_t> received);

// The display this process shows its windows on: "wayland-" and $WAYLAND_DISPLAY when the program
// runs on Wayland (QT_QPA_PLATFORM unset or "wayland..."); else "x" and $DISPLAY without its screen
// number (":0" and ":0.1" are one display); "none" when neither is set.
String CurrentDisplayName();

// The socket of one user on one display: "brimlow-<uid>-<display>.instance" in runtimeDir (or a bare
// name when it is empty). Characters other than ASCII letters, digits, "-", "_" and "." of the display
// become "_"; a display name longer than 40 characters becomes a hash of it, so the socket's path
// stays short.
String InstanceNameFor(StringView runtimeDir, uint32_t uid, StringView display);

// The socket name of the current user and display: a second start on another display (or by another
// user sharing the runtime folder) starts a copy of its own.
String DefaultInstanceName();

// The running copy's side.
class TSingleInstanceServer : public QObject {
public:
    explicit TSingleInstanceServer(QObject* parent = nullptr);
    ~TSingleInstanceServer() override;

    // Listens on `name` with access for the current user only. A socket left behind by a copy that no
    // longer runs is removed first. False when a live copy holds the name or listening failed.
    bool Listen(StringView name);
    bool IsListening() const;

    // For every valid message: OnActivate (bring the program to the front), then, for a non-empty
    // path and outside the socket's signal, OnOpenFile.
    std::function<void()> OnActivate;
    std::function<void(const String& path)> OnOpenFile;

private:
    void NewConnection();
    QLocalServer* FServer;
};

// The second start's side: connects to a running copy, sends `path` and waits for its first answer,
// each wait bounded. Returns true when a running copy answered that it came to the front and took the
// path (the caller then ends); false when there is none or it did not answer in time (the caller starts
// normally).
struct TInstanceWaits {
    int ConnectMs = 1000;
    int ActivateMs = 5000;
};
bool SendToRunningInstance(StringView name, StringView path, const TInstanceWaits& waits = {});

} // namespace brimlow
