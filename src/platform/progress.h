#pragma once

#include <string>
#include <vector>

namespace platform {

// Where long work reports how far it has come. The status window shows it and
// keeps painting; the command line draws a bar; tests record it.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void setText(const std::string& text) = 0;
    virtual void setRange(int maximum) = 0;
    virtual void setPosition(int position) = 0;
    // True once the user asked to stop; the work then ends by throwing Cancelled.
    virtual bool cancelled() const { return false; }
};

// Thrown by work that stops because the user cancelled it: the command ends quietly.
struct Cancelled {};

class NullProgress : public Progress {
public:
    void setText(const std::string&) override {}
    void setRange(int) override {}
    void setPosition(int) override {}
};

class RecordingProgress : public Progress {
public:
    void setText(const std::string& t) override { texts.push_back(t); }
    void setRange(int m) override { maximum = m; }
    void setPosition(int p) override { positions.push_back(p); }
    bool cancelled() const override { return cancelAt >= 0 && !positions.empty() && positions.back() >= cancelAt; }

    std::vector<std::string> texts;
    std::vector<int> positions;
    int maximum = 0;
    int cancelAt = -1; // position from which cancelled() answers true
};

} // namespace platform
