/*
 * Builds the tree of shipped tables from CSV data. Each catalogued table is created in a sibling
 * directory named outDir.new and filled from its CSV file or from a folder of part files. Static
 * tables with a master are copied into the lookups folder, and any data file that matches no
 * catalogued table stops the build. A hash of every data file and of the catalogue is written as
 * shipped.id, and the finished tree then replaces outDir as a whole. Bad input raises DataError
 * with the file and line.
 */
#include "shipped_data.h"

#include "csv.h"
#include "db/error.h"
#include "db/session.h"
#include "db/table.h"

#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace store {

namespace {

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw DataError(p.string(), 0, "cannot read the file");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns one CSV cell into a value of field f. An empty cell is always a null value, whatever the
// field type; file and line serve only to label errors.
db::Value cellValue(const db::FieldDef& f, const std::string& cell, const std::string& file, int line)
{
    if (cell.empty())
        return db::Value();
    if (f.type == db::FieldType::Blob) {
        // Bytes as hexadecimal digits; blanks and a leading 0x are allowed.
        std::string hex;
        std::string_view s = cell;
        // For example, '0x0A ff' loses its prefix and blank, leaving 0Aff, which gives the two
        // bytes 0x0A and 0xFF.
        if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
            s.remove_prefix(2);
        for (char c : s)
            if (!std::isspace(static_cast<unsigned char>(c)))
                hex += c;
        // Checked before decoding, so each pair of digits makes exactly one byte.
        if (hex.size() % 2)
            throw DataError(file, line, "field " + f.name + ": odd number of hexadecimal digits");
        db::Blob b;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            auto nib = [&](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                c = char(std::tolower(static_cast<unsigned char>(c)));
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                throw DataError(file, line, "field " + f.name + ": '" + std::string(1, c) + "' is not hexadecimal");
            };
            b.push_back(std::uint8_t(nib(hex[i]) * 16 + nib(hex[i + 1])));
        }
        return db::Value(std::move(b));
    }
    if (f.type == db::FieldType::Text && f.size > 0) {
        // Shipped text must fit: a cut would silently change what the panel shows.
        int chars = 0;
        // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): 'é' is
        // two bytes but counts as one character against f.size.
        for (char c : cell)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++chars;
        if (chars > f.size)
            throw DataError(file, line,
                            "field " + f.name + ": '" + cell + "' is longer than " + std::to_string(f.size) +
                                " characters");
    }
    try {
        return db::coerce(f, db::Value(cell), "");
    } catch (const db::Error& e) {
        // Replaces the coerce error with one that names the file, line, field and cell.
        throw DataError(file, line, "field " + f.name + ": '" + cell + "' is not a valid " + "value");
    }
}

void fillTable(db::Session& s, const fs::path& dir, const CatalogueEntry& e, const fs::path& csv)
{
    std::string file = csv.string();
    std::vector<CsvRow> rows;
    try {
        rows = parseCsv(readFile(csv));
    } catch (const CsvError& err) {
        throw DataError(file, err.line, err.what());
    }
    if (rows.empty())
        throw DataError(file, 1, "no header line");
    const CsvRow& header = rows.front();
    std::vector<int> col;
    std::set<int> seen;
    // Maps each header column to its field index in the table definition. An unknown or repeated
    // name stops the build.
    for (const auto& name : header.cells) {
        auto i = e.def.findField(name);
        if (!i)
            throw DataError(file, header.line, "table " + e.def.name + " has no field '" + name + "'");
        if (!seen.insert(*i).second)
            throw DataError(file, header.line, "field '" + name + "' twice in the header");
        col.push_back(*i);
    }
    db::Table t(s, dir.string(), e.def.name);
    t.open();
    // All rows of this file go into one transaction, which is committed only after every row has
    // been posted.
    db::Transaction tx(t.file());
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const CsvRow& row = rows[r];
        // Every data row must have exactly as many cells as the header.
        if (row.cells.size() != col.size())
            throw DataError(file, row.line,
                            std::to_string(row.cells.size()) + " cells where the header has " +
                                std::to_string(col.size()));
        t.append();
        for (std::size_t k = 0; k < col.size(); ++k)
            t.field(col[k]).setValue(cellValue(e.def.fields[std::size_t(col[k])], row.cells[k], file, row.line));
        try {
            t.post();
        } catch (const db::Error& err) {
            throw DataError(file, row.line, err.what());
        }
    }
    tx.commit();
}

} // namespace

void buildShippedTree(const Catalogue& catalogue, const fs::path& dataDir, const fs::path& outDir)
{
    // Built beside outDir under the name outDir.new. Any leftover from an earlier stopped build is
    // removed first so old tables do not mix in.
    fs::path tmp = outDir;
    tmp += ".new";
    fs::remove_all(tmp);
    for (const char* d : {kStaticDir, kLookupsDir, kSkeletonDir, kGlobalDir, kTempDir})
        fs::create_directories(tmp / d);

    struct Source {
        Place place;
        const char* dataSub;
        const char* outSub;
    };
    // Maps each catalogue place to its data subfolder and its output folder. Work tables come from
    // the skeleton data and land in the skeleton folder.
    const Source sources[] = {{Place::Static, "static", kStaticDir},
                              {Place::Work, "skeleton", kSkeletonDir},
                              {Place::Global, "global", kGlobalDir},
                              {Place::Temp, "temp", kTempDir}};
    {
        // The session lives only in this block, so it ends before the identity is computed and the
        // tree is moved.
        db::Session s;
        for (const auto& src : sources) {
            std::set<std::string> known;
            for (const CatalogueEntry* e : catalogue.inPlace(src.place)) {
                fs::path dir = tmp / src.outSub;
                // Created even when there is no data file, so such a table ships empty.
                s.createTable(dir.string(), e->def);
                fs::path csv = dataDir / src.dataSub / (e->def.name + ".csv");
                // Both the file name and the folder name count as known for the check after the
                // loop.
                known.insert(e->def.name + ".csv");
                known.insert(e->def.name);
                if (fs::exists(csv))
                    fillTable(s, dir, *e, csv);
                // A large table may be kept as several files in a folder of its name.
                fs::path parts = dataDir / src.dataSub / e->def.name;
                if (fs::is_directory(parts)) {
                    std::vector<fs::path> files;
                    for (const auto& f : fs::directory_iterator(parts))
                        if (f.path().extension() == ".csv")
                            files.push_back(f.path());
                    // Sorted by path so the parts load in the same order on every build, for
                    // example 1.csv before 2.csv.
                    std::sort(files.begin(), files.end());
                    for (const auto& f : files)
                        fillTable(s, dir, *e, f);
                }
                // A static table with a master also gets a copy of its .db file in the lookups
                // folder.
                if (src.place == Place::Static && e->hasMaster())
                    fs::copy_file(dir / (e->def.name + ".db"), tmp / kLookupsDir / (e->def.name + ".db"));
            }
            // A data file for a table the catalogue does not know is a mistake, not an extra.
            fs::path sub = dataDir / src.dataSub;
            // Any .csv file or folder in the data subfolder that matched no catalogued table fails
            // the build.
            if (fs::is_directory(sub))
                for (const auto& f : fs::directory_iterator(sub))
                    if ((f.path().extension() == ".csv" || f.is_directory()) &&
                        !known.count(f.path().filename().string()))
                        throw DataError(f.path().string(), 1,
                                        std::string("no table of that name in the ") + placeName(src.place) +
                                            " catalogue");
        }
    }
    // One identity per generation of the data, so an installation can tell when to refresh.
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const std::string& s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
    };
    std::vector<fs::path> inputs;
    // Every regular file under dataDir counts, including files not read as table data.
    for (const auto& f : fs::recursive_directory_iterator(dataDir))
        if (f.is_regular_file())
            inputs.push_back(f.path());
    // Sorted and named by their paths relative to dataDir in generic form, so the identity depends
    // neither on listing order nor on the platform separator.
    std::sort(inputs.begin(), inputs.end());
    for (const auto& f : inputs) {
        mix(fs::relative(f, dataDir).generic_string());
        mix(readFile(f));
    }
    // Catalogue sources and table names are mixed in too, so a change to the catalogue alters the
    // identity even when the data files stay the same.
    for (const auto& e : catalogue.entries())
        mix(e.source + e.def.name);
    {
        std::ofstream id(tmp / "shipped.id");
        char buf[32];
        // Sixteen hexadecimal digits and a newline. layOutRoot compares this file's contents with
        // the installed copy to decide whether to refresh.
        std::snprintf(buf, sizeof buf, "%016llx\n", static_cast<unsigned long long>(h));
        id << buf;
    }
    // The new tree takes the old one's place whole; a stop half-way leaves one
    // of them under the name.
    platform::Files::replaceDirectory(tmp, outDir);
}

} // namespace store
