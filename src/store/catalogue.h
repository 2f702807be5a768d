#pragma once

#include "db/schema.h"

#include <string>
#include <string_view>
#include <vector>

namespace store {

// Where a table lives. Work tables also ship, empty or with their first rows,
// as the skeleton project.
enum class Place { Work, Global, Temp, Static };

struct CatalogueEntry {
    db::TableDef def;
    Place place = Place::Work;
    std::vector<std::string> translated; // columns the language change rewrites
    std::string source;                  // "file:line" of the definition

    // Translated lookup tables keep their English master in LOOKUPS.
    bool hasMaster() const { return !translated.empty(); }
};

// Every table of the system: fields, types, widths, key and named indexes.
// Written as text under data/catalogue and built into the program.
class Catalogue {
public:
    // The catalogue built into the program.
    static const Catalogue& builtIn();
    // Reads catalogue text; throws std::runtime_error naming "source:line".
    static Catalogue parse(std::string_view text, const std::string& source);
    void merge(Catalogue other); // throws on a table defined twice in one place

    const std::vector<CatalogueEntry>& entries() const { return entries_; }
    const CatalogueEntry* find(std::string_view table, Place place) const;
    // The definition of a table of a place; throws db::Error MissingTable.
    const db::TableDef& table(std::string_view table, Place place) const;
    std::vector<const CatalogueEntry*> inPlace(Place place) const;

private:
    std::vector<CatalogueEntry> entries_;
};

const char* placeName(Place p);

} // namespace store
