/*
 * Helpers for names and values, plus lookups on table definitions. Names are matched with ASCII
 * case folding and quoted as SQL identifiers. fieldFromSqlType and sqlTypeOf map between FieldType
 * and declared column types. coerce converts a Value to what a field stores, turning blank input
 * into null and throwing WrongType when it cannot; coerceForSearch follows the same rules except
 * that search text is not cut to the field's size.
 */
#include "schema.h"

#include "error.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace db {

std::string upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Strips only space, tab, CR and LF; an all-blank input gives an empty string.
std::string trim(std::string_view s)
{
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

namespace {

// from_chars refuses a leading '+', so it is skipped. The whole trimmed text must be consumed and
// overflow fails, so "12x" and "99999999999999999999" both return false.
bool parseInteger(std::string_view s, std::int64_t& out)
{
    std::string t = trim(s);
    if (t.empty())
        return false;
    const char* b = t.data();
    if (*b == '+')
        ++b;
    auto [p, ec] = std::from_chars(b, t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size();
}

// Succeeds only when strtod consumes the whole trimmed text: "1.5" parses, "1.5 kg" does not.
bool parseReal(std::string_view s, double& out)
{
    std::string t = trim(s);
    if (t.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size();
}

// The offending value is shown cut to 40 bytes.
[[noreturn]] void wrongType(const FieldDef& f, std::string_view table, const Value& v, const char* what)
{
    throw Error(Error::Kind::WrongType,
                "Field '" + f.name + "' of table " + std::string(table) + ": " + what + " (value '" +
                    v.toString().substr(0, 40) + "')",
                std::string(table), f.name);
}

} // namespace

// Folds only A-Z, so non-ASCII letters must match byte for byte, and texts of different lengths
// never match.
bool iequals(std::string_view a, std::string_view b)
{
    // ASCII folding inline: no call into the C locale per character.
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return x == y || fold(x) == fold(y); });
}

// Embedded double quotes are doubled, so a"b becomes "a""b".
std::string quoteIdent(std::string_view name)
{
    std::string r = "\"";
    for (char c : name) {
        if (c == '"')
            r += '"';
        r += c;
    }
    r += '"';
    return r;
}

// Returns the first field whose name matches case-insensitively.
std::optional<int> TableDef::findField(std::string_view n) const
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (iequals(fields[i].name, n))
            return int(i);
    return std::nullopt;
}

int TableDef::fieldIndex(std::string_view n) const
{
    if (auto i = findField(n))
        return *i;
    throw Error(Error::Kind::UnknownField,
                "Field '" + std::string(n) + "' not found in table " + name, name, std::string(n));
}

const IndexDef* TableDef::findIndex(std::string_view n) const
{
    for (const auto& ix : indexes)
        if (iequals(ix.name, n))
            return &ix;
    return nullptr;
}

// Compares the field count, then names case-insensitively and types position by position; sizes
// and indexes are not compared.
bool TableDef::sameStructure(const TableDef& o) const
{
    if (fields.size() != o.fields.size())
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!iequals(fields[i].name, o.fields[i].name) || fields[i].type != o.fields[i].type)
            return false;
    return true;
}

std::string sqlTypeOf(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::Short: return "SMALLINT";
    case FieldType::Long: return "LONGINT";
    case FieldType::Logical: return "LOGICAL";
    // A Text field without a positive size is declared as plain TEXT.
    case FieldType::Text: return f.size > 0 ? "CHAR(" + std::to_string(f.size) + ")" : "TEXT";
    // CLOB gives the column text affinity, so "0012" stays text.
    case FieldType::Memo: return "CLOB";
    case FieldType::Blob: return "BLOB";
    case FieldType::Time: return "TIME";
    case FieldType::Date: return "DATE";
    case FieldType::AutoInc: return "AUTOINC";
    case FieldType::Float: return "FLOAT";
    }
    return "TEXT";
}

// Parses declarations such as "char(20)" into Text with size 20. A size must be a whole number
// from 1 to 65535, and a missing ) or an unknown base type gives nullopt. Only Text keeps its
// size, so "FLOAT(8)" gives a Float with size 0.
std::optional<FieldDef> fieldFromSqlType(std::string name, std::string_view declared)
{
    std::string t = upper(trim(declared));
    FieldDef f;
    f.name = std::move(name);
    auto open = t.find('(');
    std::string base = trim(t.substr(0, open));
    if (open != std::string::npos) {
        auto close = t.find(')', open);
        if (close == std::string::npos)
            return std::nullopt;
        std::int64_t n = 0;
        if (!parseInteger(t.substr(open + 1, close - open - 1), n) || n <= 0 || n > 65535)
            return std::nullopt;
        f.size = int(n);
    }
    if (base == "SMALLINT" || base == "SHORT")
        f.type = FieldType::Short;
    else if (base == "LONGINT" || base == "LONG" || base == "INTEGER" || base == "INT")
        f.type = FieldType::Long;
    else if (base == "LOGICAL" || base == "BOOLEAN")
        f.type = FieldType::Logical;
    else if (base == "CHAR" || base == "VARCHAR" || base == "TEXT")
        f.type = FieldType::Text;
    else if (base == "CLOB" || base == "MEMO")
        f.type = FieldType::Memo;
    else if (base == "BLOB")
        f.type = FieldType::Blob;
    else if (base == "TIME")
        f.type = FieldType::Time;
    else if (base == "DATE")
        f.type = FieldType::Date;
    else if (base == "AUTOINC")
        f.type = FieldType::AutoInc;
    else if (base == "FLOAT" || base == "REAL" || base == "DOUBLE" || base == "NUMBER")
        f.type = FieldType::Float;
    else
        return std::nullopt;
    if (f.type != FieldType::Text)
        f.size = 0;
    return f;
}

// Keeps the first n characters, sizing each from its UTF-8 lead byte; an invalid lead byte counts
// as one character. Nothing is cut when the byte length is already at most n, or when n is 0 or
// less. "héllo" with n 2 gives "hé", three bytes.
std::string cutText(std::string_view text, int n)
{
    if (n <= 0 || int(text.size()) <= n)
        return std::string(text);
    std::size_t i = 0;
    int chars = 0;
    while (i < text.size() && chars < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        i = std::min(text.size(), i + len);
        ++chars;
    }
    return std::string(text.substr(0, i));
}

// Text search values are kept whole, so 'abcd' can be compared against a CHAR(3) field; only the
// empty string becomes null.
Value coerceForSearch(const FieldDef& f, const Value& v, std::string_view table)
{
    if (f.type == FieldType::Text && !v.isNull()) {
        std::string s = v.toString();
        return s.empty() ? Value() : Value(std::move(s));
    }
    return coerce(f, v, table);
}

// Null always passes through. For each type, blank input becomes null rather than an error, and a
// value the field's type cannot hold throws WrongType.
Value coerce(const FieldDef& f, const Value& v, std::string_view table)
{
    if (v.isNull())
        return v;
    switch (f.type) {
    case FieldType::Short:
    case FieldType::Long:
    // Reals must be whole (3.0 is accepted, 3.5 is not), and text is parsed after trimming. The
    // result must fit 16 bits for Short and 32 bits for Long and AutoInc.
    case FieldType::AutoInc: {
        std::int64_t n = 0;
        if (v.isInteger())
            n = v.integer();
        else if (v.isReal()) {
            double d = v.real();
            if (d != double(std::int64_t(d)))
                wrongType(f, table, v, "not a whole number");
            n = std::int64_t(d);
        } else if (v.isText()) {
            if (trim(v.text()).empty())
                return Value();
            if (!parseInteger(v.text(), n))
                wrongType(f, table, v, "not a number");
        } else
            wrongType(f, table, v, "not a number");
        std::int64_t lo = f.type == FieldType::Short ? -32768 : INT32_MIN;
        std::int64_t hi = f.type == FieldType::Short ? 32767 : INT32_MAX;
        if (n < lo || n > hi)
            wrongType(f, table, v, "value out of range");
        return Value(n);
    }
    case FieldType::Float: {
        if (v.isInteger())
            return Value(double(v.integer()));
        if (v.isReal())
            return v;
        double d = 0;
        if (v.isText()) {
            if (trim(v.text()).empty())
                return Value();
            if (parseReal(v.text(), d))
                return Value(d);
        }
        wrongType(f, table, v, "not a number");
    }
    // A nonzero integer is true. Text accepts TRUE, T, 1 or YES and FALSE, F, 0 or NO in any case
    // after trimming; reals are refused.
    case FieldType::Logical: {
        if (v.isInteger())
            return Value(v.integer() != 0);
        if (v.isText()) {
            std::string t = upper(trim(v.text()));
            if (t == "TRUE" || t == "T" || t == "1" || t == "YES")
                return Value(true);
            if (t == "FALSE" || t == "F" || t == "0" || t == "NO")
                return Value(false);
            if (t.empty())
                return Value();
        }
        wrongType(f, table, v, "not a logical value");
    }
    // Empty text becomes null, and Text is cut to its declared size in characters.
    case FieldType::Text:
    case FieldType::Memo: {
        std::string s = v.toString();
        if (s.empty())
            return Value();
        return Value(f.type == FieldType::Text ? cutText(s, f.size) : s);
    }
    // Text is copied byte for byte into a Blob; an empty blob or empty text becomes null.
    case FieldType::Blob:
        if (v.isBlob())
            return v.blob().empty() ? Value() : v;
        if (v.isText())
            return v.text().empty() ? Value() : Value(Blob(v.text().begin(), v.text().end()));
        wrongType(f, table, v, "not binary data");
    // Time and Date accept only text. An empty string is null; anything else must parse and is
    // stored as the text the type's toString produces.
    case FieldType::Time: {
        Time t;
        if (v.isText() && v.text().empty())
            return Value();
        if (!v.isText() || !Time::parse(v.text(), t))
            wrongType(f, table, v, "not a time");
        return Value(t.toString());
    }
    case FieldType::Date: {
        Date d;
        if (v.isText() && v.text().empty())
            return Value();
        if (!v.isText() || !Date::parse(v.text(), d))
            wrongType(f, table, v, "not a date");
        return Value(d.toString());
    }
    }
    return v;
}

} // namespace db
