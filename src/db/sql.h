#pragma once

#include "value.h"

#include <memory>
#include <string_view>

namespace db {
class Session;
class Query;
}

namespace db::sql {

// The statements of the SQL subset, each over one table of an alias.
int execute(Session& session, std::string_view aliasOrDir, std::string_view text, const Args& args);
std::unique_ptr<Query> select(Session& session, std::string_view aliasOrDir, std::string_view text, const Args& args);

} // namespace db::sql
