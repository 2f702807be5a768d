/*
 * Builds the English message of a serial error from its kind, port and detail, and gives the
 * in-memory port its behaviour: an open records the port's name and can fail once on request, line
 * and write calls need an open port, and input and failures reach the callbacks only while it is
 * open.
 */
#include "platform/serial_port.h"

namespace platform {

namespace {

std::string errorText(SerialErrorKind kind, const std::string& port, const std::string& detail)
{
    std::string text = SerialError::englishFormat(kind);
    // Each format holds one "%s", which becomes the port's name: NotFound on "COM3" with detail
    // "code 2" gives "The port COM3 does not exist. (code 2)".
    text.replace(text.find("%s"), 2, port);
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

} // namespace

SerialError::SerialError(SerialErrorKind kind, std::string port, std::string detail)
    : std::runtime_error(errorText(kind, port, detail)), kind_(kind), port_(std::move(port)),
      detail_(std::move(detail))
{
}

const char* SerialError::englishFormat(SerialErrorKind kind)
{
    switch (kind) {
    case SerialErrorKind::NotFound:
        return "The port %s does not exist.";
    case SerialErrorKind::InUse:
        return "The port %s is in use by another program, or you may not open it.";
    case SerialErrorKind::Other:
        // Other, and any value outside the enum, get the general text below.
        break;
    }
    return "The port %s cannot be used.";
}

void FakeSerialPort::open(const std::string& portName, int portBaud)
{
    if (open_)
        throw std::logic_error("the port " + name + " is open already");
    // The name is kept before a planned failure, so a failed open still records which port was
    // asked for.
    name = portName;
    if (openFailure_) {
        const SerialErrorKind kind = *openFailure_;
        // It is cleared before the throw, so only the next open fails.
        openFailure_.reset();
        throw SerialError(kind, portName);
    }
    baud = portBaud;
    open_ = true;
}

void FakeSerialPort::requireOpen() const
{
    if (!open_)
        throw SerialError(SerialErrorKind::Other, name, "the port is not open");
}

void FakeSerialPort::setRts(bool on)
{
    requireOpen();
    rts = on;
}

void FakeSerialPort::setDtr(bool on)
{
    requireOpen();
    dtr = on;
}

void FakeSerialPort::write(std::span<const std::uint8_t> bytes)
{
    requireOpen();
    written.insert(written.end(), bytes.begin(), bytes.end());
}

void FakeSerialPort::receive(std::span<const std::uint8_t> bytes)
{
    if (open_ && received_)
        received_(bytes);
}

void FakeSerialPort::fail(SerialErrorKind kind, const std::string& detail)
{
    if (!open_)
        return;
    // The port is closed before the callback runs, so the callback sees isOpen() false, and a
    // second fail() does nothing.
    open_ = false;
    if (error_)
        error_(SerialError(kind, name, detail));
}

} // namespace platform
