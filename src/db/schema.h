#pragma once

#include "value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

enum class FieldType { Short, Long, Logical, Text, Memo, Blob, Time, Date, AutoInc, Float };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Long;
    int size = 0; // text(n): the width in characters; 0 = not fixed

    bool isLazy() const { return type == FieldType::Memo || type == FieldType::Blob; }
    bool isNumeric() const
    {
        return type == FieldType::Short || type == FieldType::Long || type == FieldType::AutoInc ||
               type == FieldType::Float || type == FieldType::Logical;
    }
    bool isTextual() const
    {
        return type == FieldType::Text || type == FieldType::Memo || type == FieldType::Time ||
               type == FieldType::Date;
    }
};

struct IndexDef {
    std::string name;
    std::vector<std::string> fields;
};

struct TableDef {
    std::string name;
    std::vector<FieldDef> fields;
    std::vector<std::string> primaryKey;
    std::vector<IndexDef> indexes;

    // Field names are matched without regard to case.
    std::optional<int> findField(std::string_view name) const;
    int fieldIndex(std::string_view name) const; // throws UnknownField
    const FieldDef& field(std::string_view name) const { return fields[fieldIndex(name)]; }
    const IndexDef* findIndex(std::string_view name) const;
    // True when both tables hold the same fields (names and types) in the same order.
    bool sameStructure(const TableDef& other) const;
};

// Declared SQL type of a field in the table file, and back.
std::string sqlTypeOf(const FieldDef& f);
std::optional<FieldDef> fieldFromSqlType(std::string name, std::string_view declared);

// Converts a value for storage in a field: checks its type and range, cuts text
// to the field's width, stores blank text as null. Throws WrongType.
Value coerce(const FieldDef& f, const Value& v, std::string_view table);

// The same for a value searched for: text is not cut, so a longer value matches
// nothing instead of matching the rows that hold its first n characters.
Value coerceForSearch(const FieldDef& f, const Value& v, std::string_view table);

// Cuts UTF-8 text to at most n characters without splitting a character.
std::string cutText(std::string_view text, int n);

bool iequals(std::string_view a, std::string_view b);
std::string upper(std::string_view s);
// Without leading and trailing blanks, tabs and line ends.
std::string trim(std::string_view s);
std::string quoteIdent(std::string_view name);

} // namespace db
