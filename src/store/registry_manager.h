#pragma once

#include "platform/registry_backend.h"

#include <filesystem>
#include <string>
#include <vector>

namespace db {
class Session;
}

namespace store {

struct RegistryOptions {
    // The running program; the string-table file sits beside it.
    std::filesystem::path executablePath;
    // Our programs' file names: only under one of them is the string table read.
    std::vector<std::string> programNames{"ostrel", "ostrel-cli"};
    // Root when the settings name none; the platform's choice (see defaultRootDirectory).
    std::string defaultRoot;
};

// The one settings store of a run: the installation's and the user's settings,
// the directory layout under Root, and the seven table aliases.
class TRegistryManager {
public:
    TRegistryManager(platform::RegistryBackend& backend, db::Session& session, RegistryOptions options);
    ~TRegistryManager();
    TRegistryManager(const TRegistryManager&) = delete;
    TRegistryManager& operator=(const TRegistryManager&) = delete;

    // "Software\Company\Product\Version\", fixed for the run.
    const std::string& rootKey() const { return rootKey_; }
    std::filesystem::path stringTablePath() const;

    int GetBrand();
    bool GetDebugFlag();
    bool GetAllowBrandChange();
    bool GetUseCPUSelectForm();
    bool GetDisperseShortAddresses();
    int GetBaudRate();
    void SetBaudRate(int index);
    int GetPort();
    void SetPort(int index);
    int GetLanguage();
    void SetLanguage(int language);
    std::string GetLastExport();
    void SetLastExport(const std::string& dir);
    std::string GetLastImport();
    void SetLastImport(const std::string& dir);

    std::string GetRoot();
    std::string GetWorkDir();
    std::string GetGlobalDir();
    std::string GetSkeletonDir();
    std::string GetStaticDir();
    std::string GetLookupsDir();
    std::string GetBinDir();
    std::string GetHelpDir();
    std::string GetProjectsDir();
    std::string GetTempDir();

    // The alias names in the order they are defined.
    static const std::vector<std::string>& aliasNames();

private:
    int readNumber(platform::Hive hive, const char* section, const char* name, int fallback, bool create);
    bool readFlag(platform::Hive hive, const char* section, const char* name, bool create);
    std::string readText(platform::Hive hive, const char* section, const char* name, const std::string& fallback,
                         bool create);
    void write(platform::Hive hive, const char* section, const char* name, const platform::RegistryValue& v);
    std::string dir(const char* name);
    std::string defaultRoot() const;

    platform::RegistryBackend& backend_;
    db::Session& session_;
    RegistryOptions options_;
    std::string rootKey_;
};

// The Root a fresh installation uses: "c:\projects\tivel" where there are drive
// letters, else the per-user application data directory handed in by the caller.
// OSTREL_ROOT, when set, replaces this default (settings still win).
std::string defaultRootDirectory(const std::string& perUserDataDir);

// Reads [section] key=value text as the string-table file holds it.
std::string readIniValue(const std::filesystem::path& file, const std::string& section, const std::string& key);

} // namespace store
