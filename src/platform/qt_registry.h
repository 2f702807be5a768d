#pragma once

#include "platform/registry_backend.h"

namespace platform {

// The real settings: the Windows registry there (machine hive = HKEY_LOCAL_MACHINE,
// user hive = HKEY_CURRENT_USER), INI files elsewhere (system scope and user scope,
// found through XDG_CONFIG_DIRS and XDG_CONFIG_HOME).
class QtRegistry : public RegistryBackend {
public:
    bool openKey(Hive hive, const std::string& key, bool create) override;
    std::optional<RegistryValue> readValue(Hive hive, const std::string& key, const std::string& name) override;
    void writeValue(Hive hive, const std::string& key, const std::string& name, const RegistryValue& value) override;
};

} // namespace platform
