// The floor of validate + build, as a process of its own: every row of the
// tables the validation and the build read, read through the SQLite C API
// with nothing done to them, then the files a build writes, written again with
// the same bytes and synced, each beside its target and renamed over it. No
// build can do less.
//
//   build_floor ROOT OUTPUTS
//
// OUTPUTS lists the files a build of that Root writes, one path a line (the
// suite finds them by building once).
#include "platform/files.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tables the validation and the build read: every project and lookup
// table they open, not the scratch copies they make and the images they write.
std::vector<fs::path> tablesRead(const fs::path& root)
{
    static const char* const work[] = {
        "Accounts", "ActualModule", "ActualSensor", "And", "AnnCard", "Cabinet", "Cards", "Dalvo",
        "DalvoModules", "DalvoSensors", "Debug", "Dialer", "Filters", "Leds", "MardoCabinet", "Matrix",
        "Module", "Object", "ObjectCmd", "ObjectDev", "ObjectOz", "OutputGroup", "Project", "Routing",
        "Sensor", "Service", "Switches", "Time", "Vexa", "WexelLeds", "Zone",
    };
    static const char* const lookups[] = {
        "Cabinets", "CompLevel", "DalvoModels", "DalvoSensy", "DevTypes",
        "DialerPriority", "MarketData", "TradDevConfig", "VexaModels",
    };
    std::vector<fs::path> files;
    for (const char* t : work)
        files.push_back(root / "WORK" / (std::string(t) + ".db"));
    for (const char* t : lookups)
        files.push_back(root / "STATIC" / (std::string(t) + ".db"));
    return files;
}

long long readRows(const fs::path& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file.string());
    }
    long long rows = 0, sink = 0;
    const std::string sql = "select * from \"" + file.stem().string() + "\"";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const int n = sqlite3_column_count(stmt);
            for (int i = 0; i < n; ++i) {
                if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER)
                    sink += sqlite3_column_int64(stmt, i);
                else
                    sink += sqlite3_column_bytes(stmt, i);
            }
            ++rows;
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows + (sink & 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: build_floor ROOT OUTPUTS\n");
        return 2;
    }
    try {
        const fs::path root = argv[1];
        long long rows = 0;
        for (const auto& table : tablesRead(root))
            rows += readRows(table);

        std::ifstream list(argv[2]);
        std::size_t bytes = 0, files = 0;
        for (std::string line; std::getline(list, line);) {
            if (line.empty())
                continue;
            std::ifstream in(line, std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            platform::Files::writeFile(line, content);
            bytes += content.size();
            ++files;
        }
        std::printf("%lld rows read, %zu files and %zu bytes written\n", rows, files, bytes);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "build_floor: %s\n", e.what());
        return 1;
    }
}
