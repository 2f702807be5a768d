#pragma once

#include <stdexcept>
#include <string>

namespace db {

// Every failure of the table engine. The message is complete English text that
// names the table (and the field, where one is involved); the kind lets callers
// react to a key violation or a missing table without parsing the text.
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
    };

    Error(Kind kind, std::string message, std::string table = {}, std::string field = {})
        : std::runtime_error(std::move(message)), kind_(kind), table_(std::move(table)),
          field_(std::move(field)) {}

    Kind kind() const { return kind_; }
    const std::string& table() const { return table_; }
    const std::string& field() const { return field_; }

private:
    Kind kind_;
    std::string table_;
    std::string field_;
};

} // namespace db
