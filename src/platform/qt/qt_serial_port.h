#pragma once

#include "platform/serial_port.h"

#include <memory>

class QSerialPort;

namespace platform {

// A real port through Qt SerialPort. A name is a port's name as listed
// ("ttyUSB0", "COM3") or, on Linux, a device path such as a pseudo-terminal's.
// Input arrives through the event loop of the thread that made the port.
class QtSerialPort : public SerialPort {
public:
    QtSerialPort();
    ~QtSerialPort() override;
    QtSerialPort(const QtSerialPort&) = delete;
    QtSerialPort& operator=(const QtSerialPort&) = delete;

    std::vector<SerialPortInfo> availablePorts() const override;
    void open(const std::string& name, int baud) override;
    bool isOpen() const override;
    void close() override;
    void setRts(bool on) override;
    void setDtr(bool on) override;
    void write(std::span<const std::uint8_t> bytes) override;
    void onReceived(ReceiveCallback callback) override { received_ = std::move(callback); }
    void onError(ErrorCallback callback) override { error_ = std::move(callback); }

private:
    [[noreturn]] void fail(const std::string& name);
    void requireOpen() const;
    void readInput();
    void portFailed(const SerialError& error, std::uint64_t opening);

    std::unique_ptr<QSerialPort> port_;
    std::string name_;
    std::uint64_t openings_ = 0; // successful opens, to tell a late failure from a new opening's
    ReceiveCallback received_;
    ErrorCallback error_;
};

} // namespace platform
