#pragma once

#include "platform/progress.h"

#include <functional>
#include <vector>
#include <string>

namespace platform {

// Runs one long task with its progress: the window shows the status form, the
// command line a bar, tests run it straight through. Returns true when the task
// completed; false when it raised (the error has been shown) or was cancelled.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual bool run(const std::string& caption, const std::function<void(Progress&)>& task) = 0;
};

// Runs the task at once and lets its exception through: for tests and for code
// that handles errors itself.
class DirectRunner : public TaskRunner {
public:
    bool run(const std::string& caption, const std::function<void(Progress&)>& task) override
    {
        captions.push_back(caption);
        task(progress);
        return true;
    }
    RecordingProgress progress;
    std::vector<std::string> captions;
};

} // namespace platform
