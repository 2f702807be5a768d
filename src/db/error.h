#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace db {

// Every failure of the table engine. The message is complete English text that
// names the table (and the field, where one is involved); the kind lets callers
// react to a key violation or a missing table without parsing the text.
//
// Failures a user can act on (a damaged table file, one that another program
// holds, a full disk) also carry their English format and its arguments, so a
// front end shows them in the user's language; the rest are finished text about
// names and statements, shown as they are.
class Error : public std::runtime_error {
public:
    enum class Kind {
        MissingTable,
        MissingAlias,
        KeyViolation,
        UnknownField,
        BadFilter,
        BadStatement,
        WrongType,
        NotEditing,
        NotOpen,
        InUse,
        Io,
        Damaged,  // the file is not a table file, or its pages are spoilt
        ReadOnly, // the file or its folder cannot be written
        DiskFull,
    };

    // An English format ("%s" placeholders, "%%" for a percent sign) and its arguments.
    struct Text {
        std::string englishFormat;
        std::vector<std::string> arguments;
    };

    Error(Kind kind, std::string message, std::string table = {}, std::string field = {})
        : std::runtime_error(std::move(message)), kind_(kind), table_(std::move(table)),
          field_(std::move(field)) {}
    Error(Kind kind, Text text, std::string table = {}, std::string field = {})
        : std::runtime_error(filledIn(text)), kind_(kind), table_(std::move(table)), field_(std::move(field)),
          text_(std::move(text)) {}

    Kind kind() const { return kind_; }
    const std::string& table() const { return table_; }
    const std::string& field() const { return field_; }
    // Empty when the message is finished text rather than a format to translate.
    const std::string& englishFormat() const { return text_.englishFormat; }
    const std::vector<std::string>& arguments() const { return text_.arguments; }

private:
    static std::string filledIn(const Text& text)
    {
        std::string out;
        std::size_t next = 0;
        const std::string& f = text.englishFormat;
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%') {
                out += '%';
                ++i;
            } else if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's' && next < text.arguments.size()) {
                out += text.arguments[next++];
                ++i;
            } else {
                out += f[i];
            }
        }
        return out;
    }

    Kind kind_;
    std::string table_;
    std::string field_;
    Text text_;
};

} // namespace db
