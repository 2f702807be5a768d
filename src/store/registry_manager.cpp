/*
 * Keeps the program's settings in a registry backend under a key built from the string table
 * beside the executable, and places the table directories under Root. The constructor fixes
 * rootKey_ and registers one database alias per directory on the session, and the destructor
 * removes them again. Getters go through readNumber, readFlag or readText, which open the section
 * key under rootKey_ and can fall back to a given value. Setters go through write. Directory
 * getters read Root again on each call.
 */
#include "registry_manager.h"

#include "db/schema.h"
#include "db/session.h"
#include "model/aliases.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryValue;

namespace store {

namespace {

// Read only when stringTablePath finds the running program among programNames; kStringSection
// names the section inside that file.
const char* const kStringTableFile = "StringTable-0009-English.ips";
const char* const kStringSection = "STRINGTABLE:DATA:0009";

using db::trim;

} // namespace

// Scans line by line, so a missing or unreadable file yields no lines and an empty result. Lines
// starting with ';' are skipped, and a bracketed line sets the current section. Section and key
// compare without regard to case, and the first match wins with blanks trimmed: in
// [STRINGTABLE:DATA:0009], 'PRODUCT_NAME = X' gives 'X'. An absent key also gives empty.
std::string readIniValue(const fs::path& file, const std::string& section, const std::string& key)
{
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos || !db::iequals(current, section))
            continue;
        if (db::iequals(trim(line.substr(0, eq)), key))
            return trim(line.substr(eq + 1));
    }
    return {};
}

std::string defaultRootDirectory(const std::string& perUserDataDir)
{
    // A non-empty OSTREL_ROOT is returned as it stands; an empty one counts as unset.
    if (const char* env = std::getenv("OSTREL_ROOT"); env && *env)
        return env;
#ifdef _WIN32
    (void)perUserDataDir;
    return "c:\\projects\\tivel";
#else
    return perUserDataDir;
#endif
}

const std::vector<std::string>& TRegistryManager::aliasNames()
{
    using namespace model::alias;
    // The order matters: the constructor pairs this list by index with its own list of
    // directories.
    static const std::vector<std::string> names{kGlobal, kWork, kTemp, kStatic, kLookups, kSkeleton, kProject};
    return names;
}

TRegistryManager::TRegistryManager(platform::RegistryBackend& backend, db::Session& session, RegistryOptions options)
    : backend_(backend), session_(session), options_(std::move(options))
{
    // Each of these stays when its string-table entry is missing or empty.
    std::string company = "Kelmar", product = "Ostrel", version = "1.0";
    fs::path table = stringTablePath();
    if (!table.empty()) {
        std::string v;
        if (!(v = readIniValue(table, kStringSection, "COMPANY_NAME")).empty())
            company = v;
        if (!(v = readIniValue(table, kStringSection, "PRODUCT_NAME")).empty())
            product = v;
        if (!(v = readIniValue(table, kStringSection, "PRODUCT_VERSION")).empty())
            version = v;
    }
    // Ends with a backslash, so each section name is appended directly, as in rootKey_ +
    // "Branding".
    rootKey_ = "Software\\" + company + "\\" + product + "\\" + version + "\\";

    // The directories are fixed here: a change of Root takes effect at the next start.
    const std::vector<std::string> dirs{GetGlobalDir(), GetWorkDir(),    GetTempDir(),    GetStaticDir(),
                                        GetLookupsDir(), GetSkeletonDir(), GetProjectsDir()};
    // Each name gets the directory at the same index. The third argument is true only for the
    // alias named Tivel_Temp.
    for (std::size_t i = 0; i < dirs.size(); ++i)
        session_.addAlias(aliasNames()[i], dirs[i], aliasNames()[i] == "Tivel_Temp");
}

TRegistryManager::~TRegistryManager()
{
    // Removes every alias name in the list, the same names the constructor added.
    for (const auto& a : aliasNames())
        session_.removeAlias(a);
}

fs::path TRegistryManager::stringTablePath() const
{
    // The match ignores case and accepts the bare name or the name plus .exe, so ostrel,
    // OSTREL.EXE and ostrel-cli all qualify. Any other name gives an empty path, and the
    // constructor then keeps its built-in names.
    std::string file = options_.executablePath.filename().string();
    for (const auto& name : options_.programNames)
        if (db::iequals(file, name) || db::iequals(file, name + ".exe"))
            return options_.executablePath.parent_path() / kStringTableFile;
    return {};
}

int TRegistryManager::readNumber(Hive hive, const char* section, const char* name, int fallback, bool create)
{
    // With create false, a missing section key is not made and the fallback comes back.
    if (!backend_.openKey(hive, rootKey_ + section, create))
        return fallback;
    auto v = backend_.readValue(hive, rootKey_ + section, name);
    // A value of another type, such as text, also gives the fallback. A stored 64-bit number is
    // narrowed to int.
    if (!v || !std::holds_alternative<std::int64_t>(*v))
        return fallback;
    return int(std::get<std::int64_t>(*v));
}

bool TRegistryManager::readFlag(Hive hive, const char* section, const char* name, bool create)
{
    // Any non-zero number reads as true; a missing key or value reads as false.
    return readNumber(hive, section, name, 0, create) != 0;
}

std::string TRegistryManager::readText(Hive hive, const char* section, const char* name, const std::string& fallback,
                                       bool create)
{
    if (!backend_.openKey(hive, rootKey_ + section, create))
        return fallback;
    auto v = backend_.readValue(hive, rootKey_ + section, name);
    // A key that exists without this value gives an empty string rather than the fallback.
    // GetLastExport, GetLastImport and GetRoot turn an empty result back into Root.
    if (!v)
        return {};
    if (!std::holds_alternative<std::string>(*v))
        return fallback;
    return std::get<std::string>(*v);
}

void TRegistryManager::write(Hive hive, const char* section, const char* name, const RegistryValue& v)
{
    // Opened with create true so the first Set in a section makes the key; the result of openKey
    // is not checked.
    backend_.openKey(hive, rootKey_ + section, true);
    backend_.writeValue(hive, rootKey_ + section, name, v);
}

int TRegistryManager::GetBrand()
{
    // Read from the machine hive without creating the key; brand 1 when nothing is stored.
    return readNumber(Hive::Machine, "Branding", "ID", 1, false);
}

bool TRegistryManager::GetDebugFlag()
{
    return readFlag(Hive::User, "Debugging", "DebugFlag", false);
}

bool TRegistryManager::GetAllowBrandChange()
{
    return readFlag(Hive::Machine, "Debugging", "AllowBrandChange", false);
}

bool TRegistryManager::GetUseCPUSelectForm()
{
    return readFlag(Hive::User, "Debugging", "UseCPUSelectForm", false);
}

bool TRegistryManager::GetDisperseShortAddresses()
{
    return readFlag(Hive::User, "Debugging", "DisperseShortAddresses", false);
}

int TRegistryManager::GetBaudRate()
{
    // An index stored in the user hive, with 2 when nothing is stored.
    return readNumber(Hive::User, "Communications", "BaudRate", 2, true);
}

void TRegistryManager::SetBaudRate(int index)
{
    write(Hive::User, "Communications", "BaudRate", std::int64_t(index));
}

int TRegistryManager::GetPort()
{
    return readNumber(Hive::User, "Communications", "Port", 0, true);
}

void TRegistryManager::SetPort(int index)
{
    write(Hive::User, "Communications", "Port", std::int64_t(index));
}

int TRegistryManager::GetLanguage()
{
    return readNumber(Hive::User, "Language", "Id", 0, true);
}

void TRegistryManager::SetLanguage(int language)
{
    write(Hive::User, "Language", "Id", std::int64_t(language));
}

std::string TRegistryManager::GetLastExport()
{
    // Never chosen yet: the export dialog starts in Root.
    std::string d = readText(Hive::User, "Directories", "LastExport", GetRoot(), true);
    return d.empty() ? GetRoot() : d;
}

void TRegistryManager::SetLastExport(const std::string& dir)
{
    write(Hive::User, "Directories", "LastExport", dir);
}

std::string TRegistryManager::GetLastImport()
{
    std::string d = readText(Hive::User, "Directories", "LastImport", GetRoot(), true);
    return d.empty() ? GetRoot() : d;
}

void TRegistryManager::SetLastImport(const std::string& dir)
{
    write(Hive::User, "Directories", "LastImport", dir);
}

std::string TRegistryManager::defaultRoot() const
{
    return defaultRootDirectory(options_.defaultRoot);
}

std::string TRegistryManager::GetRoot()
{
    // An empty Root would put every table at the top of the disk: it reads as the default.
    std::string r = readText(Hive::Machine, "Directories", "Root", defaultRoot(), false);
    if (r.empty())
        r = defaultRoot();
    // Trailing slashes and backslashes go, but a one-character Root such as "/" is kept:
    // "c:\projects\tivel\" becomes "c:\projects\tivel".
    while (r.size() > 1 && (r.back() == '\\' || r.back() == '/'))
        r.pop_back();
    return r;
}

std::string TRegistryManager::dir(const char* name)
{
    // make_preferred turns the forward slash in names such as STATIC/SKELETON into the platform
    // separator before the name is joined to Root.
    return (fs::path(GetRoot()) / fs::path(name).make_preferred()).string();
}

std::string TRegistryManager::GetWorkDir() { return dir("WORK"); }
std::string TRegistryManager::GetGlobalDir() { return dir("GLOBAL"); }
std::string TRegistryManager::GetSkeletonDir() { return dir("STATIC/SKELETON"); }
std::string TRegistryManager::GetStaticDir() { return dir("STATIC"); }
std::string TRegistryManager::GetLookupsDir() { return dir("LOOKUPS"); }
std::string TRegistryManager::GetBinDir() { return dir("BIN"); }
std::string TRegistryManager::GetHelpDir() { return dir("HELP"); }
std::string TRegistryManager::GetProjectsDir() { return dir("PROJECTS"); }
std::string TRegistryManager::GetTempDir() { return dir("TEMP"); }

} // namespace store
