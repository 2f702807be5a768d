// Serial ports: the fake the link's tests use, and the Qt form on paths that
// need no hardware (missing devices, plain files, pseudo-terminals).
#include "platform/qt/qt_serial_port.h"
#include "platform/serial_port.h"

#include "db/temp_dir.h"
#include "pseudo_terminal.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using platform::SerialError;
using platform::SerialErrorKind;
using Bytes = std::vector<std::uint8_t>;

// This only labels trace output. The return after the switch covers a value outside the listed
// kinds.
std::string kindName(SerialErrorKind kind)
{
    switch (kind) {
    case SerialErrorKind::NotFound:
        return "not found";
    case SerialErrorKind::InUse:
        return "in use";
    case SerialErrorKind::Other:
        return "other";
    }
    return "?";
}

// Runs f and returns the SerialError it throws; fails the test when it throws none.
std::optional<SerialError> errorOf(const std::function<void()>& f)
{
    // Only SerialError is caught. Any other exception passes through to the test framework, and
    // the empty result lets callers stop with ASSERT_TRUE.
    try {
        f();
    } catch (const SerialError& e) {
        return e;
    }
    ADD_FAILURE() << "no SerialError";
    return std::nullopt;
}

// The fake records the name, baud rate, line states and written bytes in public fields, and it
// passes bytes given to receive() to the onReceived handler in order.
TEST(FakeSerialPort, WritesAndReceivesWhileOpen)
{
    platform::FakeSerialPort port;
    Bytes received;
    port.onReceived([&](std::span<const std::uint8_t> bytes) { received.insert(received.end(), bytes.begin(), bytes.end()); });

    port.open("COM2", 9600);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.name, "COM2");
    EXPECT_EQ(port.baud, 9600);
    port.setRts(true);
    port.setDtr(true);
    port.setRts(false);
    // RTS was set and then cleared, so the last call wins.
    EXPECT_FALSE(port.rts);
    EXPECT_TRUE(port.dtr);
    port.write(Bytes{0x02, 0x10});
    port.write(Bytes{0x03});
    // Successive writes are appended to one buffer.
    EXPECT_EQ(port.written, (Bytes{0x02, 0x10, 0x03}));
    port.receive(Bytes{0x06});
    port.receive(Bytes{0x15, 0x16});
    EXPECT_EQ(received, (Bytes{0x06, 0x15, 0x16}));

    port.close();
    EXPECT_FALSE(port.isOpen());
    port.receive(Bytes{0x99}); // nobody listens on a closed port
    EXPECT_EQ(received, (Bytes{0x06, 0x15, 0x16}));
    // A second close is allowed and throws nothing.
    port.close();
}

// What a closed port refuses, and opening one twice: the same for both forms.
void expectClosedPortRefuses(platform::SerialPort& port)
{
    // Each call on a closed port must throw a SerialError of kind Other.
    const Bytes bytes{1, 2, 3};
    for (const auto& [what, call] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"write", [&] { port.write(bytes); }},
             {"RTS", [&] { port.setRts(true); }},
             {"DTR", [&] { port.setDtr(true); }},
         }) {
        SCOPED_TRACE(what);
        const auto error = errorOf(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), SerialErrorKind::Other);
    }
}

// A second open is a logic_error rather than a SerialError, and it leaves the first opening in
// place. Refused writes add nothing to the written buffer.
TEST(FakeSerialPort, RefusesWorkWhenClosedAndASecondOpen)
{
    platform::FakeSerialPort port;
    expectClosedPortRefuses(port);
    port.open("COM1", 9600);
    EXPECT_THROW(port.open("COM1", 9600), std::logic_error);
    EXPECT_TRUE(port.isOpen());
    port.close();
    expectClosedPortRefuses(port);
    EXPECT_TRUE(port.written.empty());
}

// failNextOpen spoils only one open, so the retry succeeds. The message depends on the kind and
// names the port.
TEST(FakeSerialPort, AFailedOpenKeepsItsKindOnce)
{
    struct Case {
        SerialErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {SerialErrorKind::NotFound, "The port COM7 does not exist."},
        {SerialErrorKind::InUse, "The port COM7 is in use by another program, or you may not open it."},
        {SerialErrorKind::Other, "The port COM7 cannot be used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kindName(c.kind));
        platform::FakeSerialPort port;
        port.failNextOpen(c.kind);
        const auto error = errorOf([&] { port.open("COM7", 19200); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->port(), "COM7");
        EXPECT_STREQ(error->what(), c.message);
        EXPECT_FALSE(port.isOpen());
        port.open("COM7", 19200);
        EXPECT_TRUE(port.isOpen());
    }
}

TEST(FakeSerialPort, APortFailingWhileOpenClosesAndSaysSo)
{
    platform::FakeSerialPort port;
    std::vector<std::pair<SerialErrorKind, std::string>> errors;
    port.onError([&](const SerialError& e) { errors.emplace_back(e.kind(), e.what()); });
    // Failing a closed port reports nothing, so the size check below counts only the failure while
    // open.
    port.fail(SerialErrorKind::Other); // a closed port cannot fail
    port.open("ttyUSB0", 9600);
    port.fail(SerialErrorKind::Other, "adapter removed");
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, SerialErrorKind::Other);
    // The detail text is appended in parentheses after the kind's message.
    EXPECT_EQ(errors[0].second, "The port ttyUSB0 cannot be used. (adapter removed)");
}

// availablePorts() returns the ports field as it stands, and it is empty until that field is set.
TEST(FakeSerialPort, ListsThePortsItIsGiven)
{
    platform::FakeSerialPort port;
    EXPECT_TRUE(port.availablePorts().empty());
    port.ports = {{"COM1", "Communications Port"}, {"COM4", "USB Serial Port"}};
    EXPECT_EQ(port.availablePorts(), port.ports);
}

// ---------------------------------------------------------------------------

TEST(QtSerialPort, AFailedOpenKeepsItsKind)
{
    TempDir dir;
    PseudoTerminal held;
    platform::QtSerialPort holder;
    // The holder keeps the held terminal open for the whole loop, so the in-use case finds it
    // taken.
    holder.open(held.path(), 9600);

    // A port's lock file is named after its last part: names no other run uses.
    const std::string unique = "OSTREL" + std::to_string(::getpid());
    struct Case {
        const char* what;
        // The files are created only when this is called, inside the loop, after any skip.
        std::function<std::string()> port; // makes what the case needs, returns the name to open
        SerialErrorKind kind;
        bool superuserOpensIt = false; // permissions do not stop the superuser
    };
    const Case cases[] = {
        {"a device that does not exist", [&] { return (dir / ("tty" + unique)).string(); }, SerialErrorKind::NotFound},
        {"a name no device has", [&] { return "tty" + unique + "X"; }, SerialErrorKind::NotFound},
        {"a terminal another port holds", [&] { return held.path(); }, SerialErrorKind::InUse},
        {"a file that is no terminal",
         [&] {
             std::ofstream(dir / ("plain" + unique)) << "text";
             return (dir / ("plain" + unique)).string();
         },
         SerialErrorKind::Other},
        {"a device this user may not open",
         [&] {
             std::ofstream(dir / ("locked" + unique)) << "text";
             std::filesystem::permissions(dir / ("locked" + unique), std::filesystem::perms::none);
             return (dir / ("locked" + unique)).string();
         },
         SerialErrorKind::InUse, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The superuser bypasses permissions, so the permission case cannot fail under euid 0 and
        // is skipped.
        if (c.superuserOpensIt && ::geteuid() == 0)
            continue;
        const std::string name = c.port();
        platform::QtSerialPort port;
        const auto error = errorOf([&] { port.open(name, 9600); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->what();
        EXPECT_EQ(error->port(), name);
        EXPECT_FALSE(port.isOpen());
    }
    // The failed opens must not have disturbed the port that already held its terminal.
    EXPECT_TRUE(holder.isOpen());
}

TEST(QtSerialPort, CarriesBytesBothWaysOverAPseudoTerminal)
{
    PseudoTerminal panel;
    platform::QtSerialPort port;
    Bytes received;
    port.onReceived([&](std::span<const std::uint8_t> bytes) { received.insert(received.end(), bytes.begin(), bytes.end()); });
    port.open(panel.path(), 9600);
    ASSERT_TRUE(port.isOpen());

    // Every byte value passes untouched: no line editing, no flow control characters.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = std::uint8_t(i);
    port.write(all);
    Bytes sent;
    // The panel end does not block, so each read takes whatever has arrived. qWaitFor keeps Qt's
    // event loop running while it polls, for up to 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Bytes more = panel.takeReceived();
            sent.insert(sent.end(), more.begin(), more.end());
            return sent.size() >= all.size();
        },
        60'000));
    EXPECT_EQ(sent, all);

    panel.send(all);
    // received grows only in the onReceived handler, which runs while qWaitFor processes events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= all.size(); }, 60'000));
    EXPECT_EQ(received, all);

    port.close();
    EXPECT_FALSE(port.isOpen());
    expectClosedPortRefuses(port);
    // Closed, the terminal can be opened again.
    port.open(panel.path(), 19200);
    EXPECT_TRUE(port.isOpen());
    EXPECT_THROW(port.open(panel.path(), 19200), std::logic_error);
}

// A pseudo-terminal has no RTS or DTR lines, so setting either throws a SerialError of kind Other.
// The port stays open afterwards.
TEST(QtSerialPort, LinesATerminalLacksAreRefused)
{
    PseudoTerminal panel;
    platform::QtSerialPort port;
    port.open(panel.path(), 9600);
    for (const auto& [what, call] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"RTS", [&] { port.setRts(true); }},
             {"DTR", [&] { port.setDtr(true); }},
         }) {
        SCOPED_TRACE(what);
        const auto error = errorOf(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), SerialErrorKind::Other);
    }
    EXPECT_TRUE(port.isOpen());
}

TEST(QtSerialPort, TheOtherEndGoingAwayClosesThePortAndSaysSo)
{
    PseudoTerminal panel;
    platform::QtSerialPort port;
    std::vector<SerialError> errors;
    port.onError([&](const SerialError& e) { errors.push_back(e); });
    port.open(panel.path(), 9600);
    // Closing the panel end only becomes visible to the port through Qt's event loop, hence the
    // wait.
    panel.hangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.isOpen(); }, 60'000));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind(), SerialErrorKind::Other);
    EXPECT_EQ(errors[0].port(), panel.path());
    // Reports still queued for that opening are dropped.
    QTest::qWait(0);
    EXPECT_EQ(errors.size(), 1u);
}

} // namespace
