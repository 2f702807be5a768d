#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// What went wrong with a port: what the user is told depends on it.
enum class SerialErrorKind {
    NotFound, // no such port on this machine
    InUse,    // another program has it, or this user may not open it
    Other,    // anything else: a refused setting, a write that failed, a port that went away
};

// A port that cannot be opened or used. what() is complete English text with
// the system's detail; englishFormat() and port() let a caller show it
// translated.
class SerialError : public std::runtime_error {
public:
    SerialError(SerialErrorKind kind, std::string port, std::string detail = {});

    SerialErrorKind kind() const { return kind_; }
    const std::string& port() const { return port_; }
    // The system's own words, for the trace log.
    const std::string& detail() const { return detail_; }
    // "The port %s does not exist." and the like, for the port's name.
    const char* englishFormat() const { return englishFormat(kind_); }
    static const char* englishFormat(SerialErrorKind kind);

private:
    SerialErrorKind kind_;
    std::string port_;
    std::string detail_;
};

struct SerialPortInfo {
    std::string name;        // what open() takes: "COM3", "ttyUSB0"
    std::string description; // what the adapter says it is; may be empty
    bool operator==(const SerialPortInfo&) const = default;
};

// One serial port: 8 data bits, no parity, one stop bit, no flow control.
// Bytes arrive through a callback on the thread that opened the port.
class SerialPort {
public:
    using ReceiveCallback = std::function<void(std::span<const std::uint8_t> bytes)>;
    using ErrorCallback = std::function<void(const SerialError& error)>;

    virtual ~SerialPort() = default;
    // The ports this machine has now.
    virtual std::vector<SerialPortInfo> availablePorts() const = 0;
    // Opens the named port at baud bits per second; throws SerialError. Opening an open port is a fault.
    virtual void open(const std::string& name, int baud) = 0;
    virtual bool isOpen() const = 0;
    // Closes the port; nothing to do when it is closed.
    virtual void close() = 0;
    // Sets the RTS and DTR lines; throws SerialError when the port is closed or refuses.
    virtual void setRts(bool on) = 0;
    virtual void setDtr(bool on) = 0;
    // Queues bytes for sending; throws SerialError when the port is closed or refuses.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Called with every piece of input as it arrives.
    virtual void onReceived(ReceiveCallback callback) = 0;
    // Called when an open port fails (an adapter pulled out); the port is closed by then.
    virtual void onError(ErrorCallback callback) = 0;
};

// A port in memory: records what is written and the lines' states; a test
// pushes input in and makes an open or an open port fail.
class FakeSerialPort : public SerialPort {
public:
    std::vector<SerialPortInfo> availablePorts() const override { return ports; }
    void open(const std::string& name, int baud) override;
    bool isOpen() const override { return open_; }
    void close() override { open_ = false; }
    void setRts(bool on) override;
    void setDtr(bool on) override;
    void write(std::span<const std::uint8_t> bytes) override;
    void onReceived(ReceiveCallback callback) override { received_ = std::move(callback); }
    void onError(ErrorCallback callback) override { error_ = std::move(callback); }

    // The next open fails with this kind (once).
    void failNextOpen(SerialErrorKind kind) { openFailure_ = kind; }
    // Input from the other end. A closed port drops it, as a real one would.
    void receive(std::span<const std::uint8_t> bytes);
    // The open port fails: it closes and the error callback hears of it.
    void fail(SerialErrorKind kind, const std::string& detail = {});

    std::vector<SerialPortInfo> ports; // what availablePorts() lists
    std::string name;                   // of the last open, successful or not
    int baud = 0;                       // of the last successful open
    bool rts = false;
    bool dtr = false;
    std::vector<std::uint8_t> written; // every byte written, in order

private:
    void requireOpen() const;

    bool open_ = false;
    std::optional<SerialErrorKind> openFailure_;
    ReceiveCallback received_;
    ErrorCallback error_;
};

} // namespace platform
