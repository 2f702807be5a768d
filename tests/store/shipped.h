#pragma once

// Access to the shipped tables that the build generated from data/.
#include "db/session.h"
#include "db/table.h"
#include "store/catalogue.h"

#include <filesystem>
#include <memory>
#include <string>

namespace shipped {

inline std::filesystem::path dir()
{
    return OSTREL_SHIPPED_DIR;
}

inline std::filesystem::path dataDir()
{
    return OSTREL_DATA_DIR;
}

// A session with the shipped directories bound to the aliases the program uses.
inline db::Session& session()
{
    static db::Session s;
    static bool ready = false;
    if (!ready) {
        s.addAlias("Tivel_Static", dir() / "STATIC");
        s.addAlias("Tivel_Lookups", dir() / "LOOKUPS");
        s.addAlias("Tivel_Skeleton", dir() / "STATIC" / "SKELETON");
        s.addAlias("Tivel_Global", dir() / "GLOBAL");
        s.addAlias("Tivel_Temp", dir() / "TEMP");
        ready = true;
    }
    return s;
}

// An open cursor on a shipped table, e.g. table("Tivel_Static", "DevTypes").
inline std::unique_ptr<db::Table> table(const std::string& alias, const std::string& name)
{
    auto t = std::make_unique<db::Table>(session(), alias, name);
    t->open();
    return t;
}

} // namespace shipped
