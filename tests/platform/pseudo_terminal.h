#pragma once

// A pseudo-terminal pair: the program under test opens the terminal side by
// its path, as it would a serial port; the test plays the other end.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ::ptsname(fd_);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal()
    {
        hangUp();
        if (reserved_ >= 0)
            ::close(reserved_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The terminal side's path.
    const std::string& path() const { return path_; }

    void send(const std::vector<std::uint8_t>& bytes)
    {
        if (::write(fd_, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            throw std::runtime_error("cannot write to the pseudo-terminal");
    }
    // What the terminal side wrote so far and this end has not read.
    std::vector<std::uint8_t> takeReceived()
    {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[256];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        return bytes;
    }
    // This end goes away, as a panel's cable would. The terminal keeps its
    // number until this object goes: a port closing on the hang-up gives up
    // its lock file only after the terminal, and another run's new terminal
    // must not get the number in between.
    void hangUp()
    {
        if (fd_ < 0)
            return;
        reserved_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    int reserved_ = -1;
    std::string path_;
};
