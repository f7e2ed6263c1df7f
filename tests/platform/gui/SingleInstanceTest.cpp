/*
 * Checks how a second start of the program hands its file over to the copy already running. The
 * path travels as one binary message over a local socket; the server decodes it, brings its copy
 * to the front, opens the file if the path is not empty, and answers with two bytes. The message
 * format is tested alone first, then the server with a raw client, then the real sender. Server
 * and test share one thread, so every wait on the server must keep events flowing. The last test
 * covers the socket's name, which keeps users and displays apart.
 */
#include "platform/gui/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "platform/core/Endian.h"
#include "platform/gui/QtString.h"
#include "tests/platform/gui/QtTestSupport.h"

using namespace brimlow;
using brimlow::testing::SpinUntil;

namespace single_instance_test {

// Takes ints so that values above 0x7F, such as 0xFF, can be listed without a narrowing error.
RawBytes Bytes(std::initializer_list<int> b) {
    RawBytes r;
    for (int x : b) r.push_back(static_cast<char>(x));
    return r;
}

TEST(SingleInstanceMessage, Layout) {
    // Tag 345 = 0x159, count 4, "ab" in UTF-16LE.
    const RawBytes ab = Bytes({0x59, 0x01, 0, 0, 4, 0, 0, 0, 'a', 0, 'b', 0});
    // The header is eight bytes, tag then count, both 32-bit with the low byte first. The count is
    // in bytes, not characters.
    EXPECT_EQ(EncodeInstanceMessage(u"ab"), ab);

    struct Case {
        const char* Rule;
        RawBytes Received;
        TInstanceMessageState State;
        String Path;
    };
    // A wrong tag is refused from the first four bytes, without waiting for a count. The bytes 2,
    // 0, 1, 0 give 65538, just over the bound of 65536. The huge count is even, so it is the bound
    // that refuses it and not the rule about odd counts.
    const Case cases[] = {
        {"whole message", ab, TInstanceMessageState::Complete, u"ab"},
        {"bytes after the message are not part of it", ab + "zz", TInstanceMessageState::Complete, u"ab"},
        {"empty path: come to the front", Bytes({0x59, 1, 0, 0, 0, 0, 0, 0}), TInstanceMessageState::Complete, u""},
        {"non-ASCII path", Bytes({0x59, 1, 0, 0, 2, 0, 0, 0, 0x1F, 0x04}), TInstanceMessageState::Complete, u"П"},
        {"header not complete", Bytes({0x59, 1, 0}), TInstanceMessageState::Incomplete, u""},
        {"path not complete", ab.substr(0, 10), TInstanceMessageState::Incomplete, u""},
        {"other tag, seen at once", Bytes({0x5A, 1, 0, 0}), TInstanceMessageState::Invalid, u""},
        {"odd byte count", Bytes({0x59, 1, 0, 0, 3, 0, 0, 0, 'a', 0, 'b'}), TInstanceMessageState::Invalid, u""},
        {"byte count above the bound", Bytes({0x59, 1, 0, 0, 2, 0, 1, 0}), TInstanceMessageState::Invalid, u""},
        {"huge byte count", Bytes({0x59, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}), TInstanceMessageState::Invalid, u""},
    };
    for (const Case& c : cases) {
        const TInstanceMessage m = DecodeInstanceMessage(AsBytes(c.Received));
        EXPECT_EQ(m.State, c.State) << c.Rule;
        EXPECT_EQ(m.Path, c.Path) << c.Rule;
    }
    // The largest path accepted.
    EXPECT_EQ(DecodeInstanceMessage(AsBytes(Bytes({0x59, 1, 0, 0, 0, 0, 1, 0}))).BytesNeeded, 8u + 65536u);
}

// Listens on a socket inside a temporary folder and records what the server asks for, in order, in
// Events. Each test calls Listen itself, so it can first arrange what is at that name.
class SingleInstanceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Name = FromQString(Dir.filePath(QStringLiteral("instance")));
        Server.OnActivate = [this] { Events.push_back(u"activate"); };
        Server.OnOpenFile = [this](const String& p) { Events.push_back(u"open " + p); };
    }

    // Sends raw bytes; returns what the server answered until it closed the connection.
    QByteArray Exchange(const RawBytes& bytes) {
        QLocalSocket s;
        s.connectToServer(ToQString(Name));
        // A blocking wait here would keep the server, which lives on this thread, from running.
        EXPECT_TRUE(SpinUntil([&] { return s.state() == QLocalSocket::ConnectedState; }));
        s.write(bytes.data(), static_cast<qint64>(bytes.size()));
        QByteArray answer;
        // The end of the answer is known only by the server closing the connection, so bytes are
        // collected until then.
        EXPECT_TRUE(SpinUntil([&] {
            answer += s.readAll();
            return s.state() == QLocalSocket::UnconnectedState;
        }));
        // Picks up bytes that arrived between the last read and the check of the state.
        return answer + s.readAll();
    }

    // Declared before Server and so destroyed after it: the folder outlives the socket inside it.
    QTemporaryDir Dir;
    String Name;
    TSingleInstanceServer Server;
    std::vector<String> Events;
};

TEST_F(SingleInstanceServerTest, ActivatesOpensAndAnswersTwice) {
    ASSERT_TRUE(Server.Listen(Name));
    EXPECT_EQ(Exchange(EncodeInstanceMessage(u"/books/a.qbk")), QByteArray("\x01\x02"));
    EXPECT_EQ(Events, (std::vector<String>{u"activate", u"open /books/a.qbk"}));

    Events.clear();
    // An empty path still gets both answers, but only activates.
    EXPECT_EQ(Exchange(EncodeInstanceMessage(u"")), QByteArray("\x01\x02"));
    EXPECT_EQ(Events, (std::vector<String>{u"activate"}));
}

TEST_F(SingleInstanceServerTest, IgnoresOtherTagsAndBadLengths) {
    ASSERT_TRUE(Server.Listen(Name));
    // The message is well formed except for its tag, 346 instead of 345. The server closes without
    // answering.
    EXPECT_EQ(Exchange(EncodeInstanceMessage(u"/books/a.qbk", 346)), QByteArray());
    RawBytes odd = EncodeInstanceMessage(u"ab");
    // Byte 4 is the lowest byte of the count, so 4 becomes 3, an odd length.
    odd[4] = 3;
    EXPECT_EQ(Exchange(odd), QByteArray());
    EXPECT_TRUE(Events.empty());
}

TEST_F(SingleInstanceServerTest, RemovesAStaleSocketButNotALiveOne) {
    {
        // A plain file at the socket's path is enough to occupy the name.
        QFile stale(ToQString(Name)); // left behind by a copy that ended
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(Server.Listen(Name));
    TSingleInstanceServer second;
    // The name is in use by a server that is listening, so the second one must fail and leave the
    // first working.
    EXPECT_FALSE(second.Listen(Name));
    EXPECT_TRUE(Server.IsListening());
}

TEST_F(SingleInstanceServerTest, SecondStartHandsOverOrStartsNormally) {
    // No running copy: a normal start.
    EXPECT_FALSE(SendToRunningInstance(Name, u"/books/a.qbk"));

    ASSERT_TRUE(Server.Listen(Name));
    // Stays -1 until the sender has returned. It is atomic because the sender's thread writes it
    // while this one polls it.
    std::atomic<int> result{-1};
    // The sender needs its own thread, because the server can answer only while this thread runs
    // its events.
    std::thread sender([&] { result = SendToRunningInstance(Name, u"/books/b.qbk") ? 1 : 0; });
    const bool finished = SpinUntil([&] { return result != -1; });
    // Joined before the assertion, which may leave the function: destroying a thread that is still
    // joinable ends the whole program.
    sender.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(result, 1);
    // The sender ends once the running copy is activated; the file opens from a posted call after.
    EXPECT_TRUE(SpinUntil([&] { return Events.size() >= 2; }));
    EXPECT_EQ(Events, (std::vector<String>{u"activate", u"open /books/b.qbk"}));
}

TEST_F(SingleInstanceServerTest, SecondStartEndsWhileTheRunningCopyStillShowsAMessage) {
    ASSERT_TRUE(Server.Listen(Name));
    std::atomic<int> result{-1};
    bool opened = false, endedDuringOpen = false;
    // Opening shows a message box: a nested event loop that runs until the second start has ended.
    Server.OnOpenFile = [&](const String&) {
        opened = true;
        // If the sender waited for the opening to finish, result would stay -1 here until the time
        // limit passed, and the flag would be false.
        endedDuringOpen = SpinUntil([&] { return result != -1; });
    };
    std::thread sender([&] { result = SendToRunningInstance(Name, u"/books/c.qbk") ? 1 : 0; });
    // The second start may end before the posted open runs, or while it shows its message box.
    const bool finished = SpinUntil([&] { return result != -1 && opened; });
    sender.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(result, 1);
    // Also true when the sender ended before the handler ran, since SpinUntil tests its condition
    // before it waits.
    EXPECT_TRUE(endedDuringOpen) << "the second start waited for the message box";
}

// One socket per user and display: the display's name comes from the environment the program would
// show its windows through.
TEST(SingleInstanceName, DependsOnUserAndDisplay) {
    // Saves the three variables when created and puts them back when the test ends, so later tests
    // see the environment they started with.
    struct Restore {
        QByteArray Platform = qgetenv("QT_QPA_PLATFORM"), Wayland = qgetenv("WAYLAND_DISPLAY"), X = qgetenv("DISPLAY");
        // qgetenv gives an empty array both for an unset and for an empty variable, so whether
        // each was set is kept separately.
        bool HadPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), HadWayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY"),
             HadX = qEnvironmentVariableIsSet("DISPLAY");
        static void Put(const char* name, bool had, const QByteArray& value) {
            if (had) qputenv(name, value);
            else qunsetenv(name);
        }
        ~Restore() {
            Put("QT_QPA_PLATFORM", HadPlatform, Platform);
            Put("WAYLAND_DISPLAY", HadWayland, Wayland);
            Put("DISPLAY", HadX, X);
        }
    } restore;
    const struct {
        const char* Rule;
        const char* Platform; // nullptr: unset
        const char* Wayland;
        const char* X;
        const char16_t* Display;
    } kCases[] = {
        {"X display", "xcb", nullptr, ":0", u"x:0"},
        {"a screen of an X display is that display", "xcb", nullptr, ":0.1", u"x:0"},
        {"a remote X display", nullptr, nullptr, "host.example:10.0", u"xhost.example:10"},
        {"Wayland by default when its display is set", nullptr, "wayland-1", ":1", u"wayland-wayland-1"},
        {"X forced on a Wayland session", "xcb", "wayland-1", ":1", u"x:1"},
        {"no display at all", "offscreen", nullptr, nullptr, u"none"},
    };
    for (const auto& c : kCases) {
        // All three are written for every case, so nothing is left over from the case before. A
        // null value is never used, because Put then unsets the variable.
        Restore::Put("QT_QPA_PLATFORM", c.Platform != nullptr, c.Platform);
        Restore::Put("WAYLAND_DISPLAY", c.Wayland != nullptr, c.Wayland);
        Restore::Put("DISPLAY", c.X != nullptr, c.X);
        // The screen number is cut only after the colon: ":0.1" gives "x:0", while the dot in
        // "host.example" stays.
        EXPECT_EQ(CurrentDisplayName(), c.Display) << c.Rule;
    }

    // The colon of the display becomes an underscore. With no folder, the next line expects the
    // bare name without a leading slash.
    EXPECT_EQ(InstanceNameFor(u"/run/user/1000", 1000, u"x:0"), u"/run/user/1000/brimlow-1000-x_0.instance");
    EXPECT_EQ(InstanceNameFor(u"", 1000, u"x:0"), u"brimlow-1000-x_0.instance");
    EXPECT_NE(InstanceNameFor(u"/run", 1000, u"x:0"), InstanceNameFor(u"/run", 1001, u"x:0")) << "another user";
    EXPECT_NE(InstanceNameFor(u"/run", 1000, u"x:0"), InstanceNameFor(u"/run", 1000, u"x:1")) << "another display";
    // A display name that is a long path: a short name that still tells two such displays apart.
    const String longA = u"wayland-/" + String(200, u'a'), longB = u"wayland-/" + String(200, u'b');
    const String a = InstanceNameFor(u"/run", 1000, longA);
    // The display name alone has 209 characters, while the path of a Unix socket has room for only
    // about a hundred bytes.
    EXPECT_LT(a.size(), 80u);
    // The search starts at index 5, just past "/run/", so it would find a slash carried over from
    // the display name.
    EXPECT_EQ(a.find(u'/', 5), String::npos) << "no folder inside the name";
    EXPECT_NE(a, InstanceNameFor(u"/run", 1000, longB));
}

} // namespace single_instance_test
