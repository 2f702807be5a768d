#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

namespace platform {

// A settings value as the registry keeps it: a number or a text.
using RegistryValue = std::variant<std::int64_t, std::string>;

// The two hives of settings: the machine's (written by the installation) and the user's.
enum class Hive { Machine, User };

// Keys are paths such as "Software\Kelmar\Ostrel\1.0\Branding".
class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;
    // True when the key can be used; with create it is made when missing.
    virtual bool openKey(Hive hive, const std::string& key, bool create) = 0;
    // Nothing when the value is absent.
    virtual std::optional<RegistryValue> readValue(Hive hive, const std::string& key, const std::string& name) = 0;
    // Creates the key when needed; throws std::runtime_error when the value cannot be written.
    virtual void writeValue(Hive hive, const std::string& key, const std::string& name,
                            const RegistryValue& value) = 0;
};

// Settings held in memory: for tests, and for runs that must not touch the user's settings.
class MemoryRegistry : public RegistryBackend {
public:
    bool openKey(Hive hive, const std::string& key, bool create) override
    {
        auto& keys = keys_[int(hive)];
        if (keys.count(key))
            return true;
        if (!create || readOnly_)
            return false;
        keys.insert(key);
        return true;
    }
    std::optional<RegistryValue> readValue(Hive hive, const std::string& key, const std::string& name) override
    {
        auto it = values_[int(hive)].find({key, name});
        if (it == values_[int(hive)].end())
            return std::nullopt;
        return it->second;
    }
    void writeValue(Hive hive, const std::string& key, const std::string& name, const RegistryValue& value) override
    {
        if (readOnly_)
            throw std::runtime_error("Cannot write setting " + name + ": the settings are read-only");
        keys_[int(hive)].insert(key);
        values_[int(hive)][{key, name}] = value;
    }
    bool hasKey(Hive hive, const std::string& key) const { return keys_[int(hive)].count(key) != 0; }
    void setReadOnly(bool on) { readOnly_ = on; }

private:
    std::set<std::string> keys_[2];
    std::map<std::pair<std::string, std::string>, RegistryValue> values_[2];
    bool readOnly_ = false;
};

} // namespace platform
