#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

enum class Answer { Yes, No, Cancel, Ok };

// Questions and messages for the user. Texts arrive translated; only Yes (or
// OK) lets a confirmation proceed.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual Answer askYesNo(const std::string& text) = 0;
    virtual Answer askYesNoCancel(const std::string& text) = 0;
    virtual Answer askOkCancel(const std::string& text) = 0;
    virtual void showMessage(const std::string& text) = 0;
    virtual void showError(const std::string& text) = 0;
};

// Answers from a script, for tests and for the command line. Every question
// and message is recorded; a question with no answer left is refused with an
// error instead of hanging.
class ScriptedPrompter : public Prompter {
public:
    explicit ScriptedPrompter(std::deque<Answer> answers = {}) : answers_(std::move(answers)) {}

    void push(Answer a) { answers_.push_back(a); }
    Answer askYesNo(const std::string& text) override { return next("yesno", text); }
    Answer askYesNoCancel(const std::string& text) override { return next("yesnocancel", text); }
    Answer askOkCancel(const std::string& text) override { return next("okcancel", text); }
    void showMessage(const std::string& text) override { log.push_back({"message", text}); }
    void showError(const std::string& text) override { log.push_back({"error", text}); }

    struct Entry {
        std::string kind;
        std::string text;
    };
    std::vector<Entry> log;
    std::size_t pending() const { return answers_.size(); }

private:
    Answer next(const char* kind, const std::string& text)
    {
        log.push_back({kind, text});
        if (answers_.empty())
            throw std::runtime_error("No answer given to the question: " + text);
        Answer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    std::deque<Answer> answers_;
};

} // namespace platform
