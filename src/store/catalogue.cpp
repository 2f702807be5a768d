/*
 * Reads the catalogue text into table definitions, each with a place, key, indexes and translated
 * columns, and looks them up by name and place. parse walks the lines while tracking the current
 * file, place and table. Key, index and field lines attach to the latest table. After the last
 * line it checks that each table has fields and that every key and index column exists.
 */
#include "catalogue.h"

#include "db/error.h"
#include "db/session.h"

#include <sstream>
#include <stdexcept>

namespace store {

extern const char* const kCatalogueText; // generated from data/catalogue at build time

namespace {

using db::trim;

// Splits "a, b,c" and accepts "quoted names" with blanks.
std::vector<std::string> nameList(const std::string& s)
{
    // Quotes only switch comma splitting off and are not kept. Empty items between commas are
    // kept, so "a,,b" gives a, an empty name and b, but an empty item after the last comma is
    // dropped.
    std::vector<std::string> r;
    std::string cur;
    bool quoted = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ',' && !quoted) {
            r.push_back(trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!trim(cur).empty())
        r.push_back(trim(cur));
    return r;
}

[[noreturn]] void fail(const std::string& where, const std::string& why)
{
    throw std::runtime_error(where + ": " + why);
}

} // namespace

const char* placeName(Place p)
{
    switch (p) {
    case Place::Work: return "work";
    case Place::Global: return "global";
    case Place::Temp: return "temp";
    case Place::Static: return "static";
    }
    return "?";
}

const Catalogue& Catalogue::builtIn()
{
    // Parsed on the first call only; if parsing throws, the error leaves this call and the next
    // call parses again.
    static const Catalogue c = parse(kCatalogueText, "catalogue");
    return c;
}

Catalogue Catalogue::parse(std::string_view text, const std::string& source)
{
    Catalogue cat;
    std::istringstream in{std::string(text)};
    std::string raw;
    int lineNo = 0;
    std::string currentFile = source;
    int fileLine = 0;
    Place place = Place::Work;
    bool havePlace = false;
    CatalogueEntry* current = nullptr;
    while (std::getline(in, raw)) {
        ++lineNo;
        ++fileLine;
        // Concatenated files announce themselves so errors name the right one.
        if (raw.rfind("#file ", 0) == 0) {
            currentFile = trim(raw.substr(6));
            fileLine = 0;
            continue;
        }
        // The location names the current file and its own line, counted from the line after the
        // last #file marker.
        std::string where = currentFile + ":" + std::to_string(fileLine);
        auto hash = raw.find('#');
        // Everything from the first # on the line is ignored.
        std::string line = trim(hash == std::string::npos ? raw : raw.substr(0, hash));
        if (line.empty())
            continue;
        std::string word = line.substr(0, line.find_first_of(" \t"));
        std::string rest = trim(line.substr(word.size()));
        if (word == "place") {
            if (rest == "work")
                place = Place::Work;
            else if (rest == "global")
                place = Place::Global;
            else if (rest == "temp")
                place = Place::Temp;
            else if (rest == "static")
                place = Place::Static;
            else
                fail(where, "unknown place " + rest);
            havePlace = true;
            // A place line closes the current table, so any further fields need a new table line.
            current = nullptr;
        } else if (word == "table") {
            if (!havePlace)
                fail(where, "table before any place");
            if (rest.empty() || rest.find_first_of(" \t") != std::string::npos)
                fail(where, "table needs one name");
            CatalogueEntry e;
            e.def.name = rest;
            e.place = place;
            e.source = where;
            // Names are compared case-insensitively and only within the same place, so one name
            // may appear once in each place.
            for (const auto& other : cat.entries_)
                if (other.place == place && db::iequals(other.def.name, rest))
                    fail(where, "table " + rest + " defined twice (also " + other.source + ")");
            cat.entries_.push_back(std::move(e));
            // current is taken after the push_back; the next table line pushes again and replaces
            // it.
            current = &cat.entries_.back();
        } else if (!current) {
            fail(where, "'" + word + "' outside a table");
        } else if (word == "key") {
            current->def.primaryKey = nameList(rest);
        } else if (word == "index") {
            // The first word is the index name and the rest its field list; an empty name or no
            // fields fails.
            std::string name = rest.substr(0, rest.find_first_of(" \t"));
            db::IndexDef ix{name, nameList(trim(rest.substr(name.size())))};
            if (name.empty() || ix.fields.empty())
                fail(where, "index needs a name and fields");
            current->def.indexes.push_back(std::move(ix));
        } else {
            // A field: Name type [translated], the name may be "quoted with blanks".
            std::string name, after;
            if (line.front() == '"') {
                auto close = line.find('"', 1);
                if (close == std::string::npos)
                    fail(where, "quote not closed");
                name = line.substr(1, close - 1);
                after = trim(line.substr(close + 1));
            } else {
                name = word;
                after = rest;
            }
            std::string type = after.substr(0, after.find_first_of(" \t"));
            std::string flags = trim(after.substr(type.size()));
            std::string sqlType = type;
            // Type words become SQL type names before the field is built: text(40) becomes
            // char(40), short becomes smallint, long becomes longint and memo becomes clob; other
            // words pass through unchanged.
            if (type.rfind("text(", 0) == 0)
                sqlType = "char" + type.substr(4);
            else if (type == "short")
                sqlType = "smallint";
            else if (type == "long")
                sqlType = "longint";
            else if (type == "memo")
                sqlType = "clob";
            auto f = db::fieldFromSqlType(name, sqlType);
            // A field line with no type word fails, whatever fieldFromSqlType makes of an empty
            // type.
            if (!f || type.empty())
                fail(where, "unknown type '" + type + "' of field " + name);
            for (const auto& g : current->def.fields)
                if (db::iequals(g.name, name))
                    fail(where, "field " + name + " defined twice");
            current->def.fields.push_back(*f);
            // The only flag is translated, which records the column for the language change; any
            // other trailing text fails.
            if (flags == "translated")
                current->translated.push_back(name);
            else if (!flags.empty())
                fail(where, "unknown flag '" + flags + "'");
        }
    }
    for (const auto& e : cat.entries_) {
        if (e.def.fields.empty())
            fail(e.source, "table " + e.def.name + " has no fields");
        // fieldIndex is called only for its throw: a key or index that names an unknown field
        // becomes a runtime_error carrying the table's file and line.
        try {
            for (const auto& k : e.def.primaryKey)
                e.def.fieldIndex(k);
            for (const auto& ix : e.def.indexes)
                for (const auto& f : ix.fields)
                    e.def.fieldIndex(f);
        } catch (const db::Error& err) {
            fail(e.source, err.what());
        }
    }
    return cat;
}

void Catalogue::merge(Catalogue other)
{
    for (auto& e : other.entries_) {
        // find canonicalises the name and compares case-insensitively, so a name that differs only
        // in case is also rejected; tables appended before the throw stay.
        if (find(e.def.name, e.place))
            throw std::runtime_error(e.source + ": table " + e.def.name + " defined twice");
        entries_.push_back(std::move(e));
    }
}

const CatalogueEntry* Catalogue::find(std::string_view table, Place place) const
{
    // The name goes through canonicalTableName before the case-insensitive match; the result is
    // nullptr when no entry of that place matches.
    std::string name = db::canonicalTableName(table);
    for (const auto& e : entries_)
        if (e.place == place && db::iequals(e.def.name, name))
            return &e;
    return nullptr;
}

const db::TableDef& Catalogue::table(std::string_view table, Place place) const
{
    if (const auto* e = find(table, place))
        return e->def;
    throw db::Error(db::Error::Kind::MissingTable,
                    "Table " + std::string(table) + " is not in the " + placeName(place) + " catalogue",
                    std::string(table));
}

std::vector<const CatalogueEntry*> Catalogue::inPlace(Place place) const
{
    std::vector<const CatalogueEntry*> r;
    for (const auto& e : entries_)
        if (e.place == place)
            r.push_back(&e);
    return r;
}

} // namespace store
