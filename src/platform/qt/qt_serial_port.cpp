/*
 * Drives one QSerialPort for the object's whole life. open() names the port and sets 8 data bits,
 * no parity, one stop bit and no flow control, and the other calls throw SerialError when Qt
 * refuses them. Input reaches the receive callback on readyRead. A failure the port reports while
 * open is queued; it then closes the port and goes to the error callback, unless the port was
 * closed or reopened meanwhile.
 */
#include "platform/qt/qt_serial_port.h"

#include <QByteArray>
#include <QSerialPort>
#include <QSerialPortInfo>

namespace platform {

namespace {

// Only a missing device and a refused permission get their own kinds; every other Qt error becomes
// Other.
SerialErrorKind kindOf(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return SerialErrorKind::NotFound;
    case QSerialPort::PermissionError: // held by another program, or not this user's to open
        return SerialErrorKind::InUse;
    default:
        return SerialErrorKind::Other;
    }
}

} // namespace

QtSerialPort::QtSerialPort() : port_(std::make_unique<QSerialPort>())
{
    QObject::connect(port_.get(), &QSerialPort::readyRead, port_.get(), [this] { readInput(); });
    // Failures of calls are thrown by the calls; this is for the port failing
    // on its own while open: an adapter pulled out, the other end of a
    // pseudo-terminal gone (reported again and again until the port closes).
    // It is closed after the port's own handling of the failure has returned.
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(), [this](QSerialPort::SerialPortError e) {
        const bool failed =
            e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError;
        // Only resource, read and write errors end the link, and only while the port is open.
        if (!failed || !port_->isOpen())
            return;
        SerialError error(SerialErrorKind::Other, name_, port_->errorString().toStdString());
        // openings_ is copied now, so portFailed() can tell whether the port was reopened before
        // the queued call ran.
        QMetaObject::invokeMethod(
            port_.get(), [this, error, opening = openings_] { portFailed(error, opening); }, Qt::QueuedConnection);
    });
}

QtSerialPort::~QtSerialPort() = default;

std::vector<SerialPortInfo> QtSerialPort::availablePorts() const
{
    std::vector<SerialPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        if (description.isEmpty())
            description = info.manufacturer();
        ports.push_back({info.portName().toStdString(), description.toStdString()});
    }
    return ports;
}

void QtSerialPort::fail(const std::string& name)
{
    // The kind and text are read before clearError() resets the port's error, so the next call
    // does not see this one.
    const SerialError error(kindOf(port_->error()), name, port_->errorString().toStdString());
    port_->clearError();
    throw error;
}

void QtSerialPort::open(const std::string& name, int baud)
{
    // name_ still holds the open port's name, so the message names that port and not the requested
    // one.
    if (port_->isOpen())
        throw std::logic_error("the port " + name_ + " is open already");
    name_ = name;
    port_->setPortName(QString::fromStdString(name));
    if (!port_->open(QIODevice::ReadWrite))
        fail(name);
    // The first setter to fail skips the rest, and the port is then closed so that it is not left
    // open with only part of its settings.
    if (!port_->setBaudRate(baud) || !port_->setDataBits(QSerialPort::Data8) ||
        !port_->setParity(QSerialPort::NoParity) || !port_->setStopBits(QSerialPort::OneStop) ||
        !port_->setFlowControl(QSerialPort::NoFlowControl)) {
        const SerialError error(SerialErrorKind::Other, name, port_->errorString().toStdString());
        port_->close();
        port_->clearError();
        throw error;
    }
    // A failed open keeps the old count.
    ++openings_;
}

bool QtSerialPort::isOpen() const
{
    return port_->isOpen();
}

void QtSerialPort::close()
{
    if (port_->isOpen())
        port_->close();
    port_->clearError();
}

void QtSerialPort::requireOpen() const
{
    if (!port_->isOpen())
        throw SerialError(SerialErrorKind::Other, name_, "the port is not open");
}

void QtSerialPort::setRts(bool on)
{
    requireOpen();
    if (!port_->setRequestToSend(on))
        fail(name_);
}

void QtSerialPort::setDtr(bool on)
{
    requireOpen();
    if (!port_->setDataTerminalReady(on))
        fail(name_);
}

void QtSerialPort::write(std::span<const std::uint8_t> bytes)
{
    requireOpen();
    const auto written =
        port_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // Any count other than the full size, -1 included, is thrown as a failure.
    if (written != static_cast<qint64>(bytes.size()))
        fail(name_);
}

void QtSerialPort::readInput()
{
    const QByteArray input = port_->readAll();
    // Input that arrives while no receive callback is set is dropped.
    if (!input.isEmpty() && received_)
        received_({reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size())});
}

void QtSerialPort::portFailed(const SerialError& error, std::uint64_t opening)
{
    // Closed, and maybe opened again, meanwhile: that opening has not failed.
    if (!port_->isOpen() || opening != openings_)
        return;
    port_->close();
    port_->clearError();
    // The port is already closed when the callback runs, so the callback may open it again.
    if (error_)
        error_(error);
}

} // namespace platform
