#pragma once

#include "dataset.h"

namespace db {

// The rows of a select statement, read once; navigation only.
class Query : public Dataset {
public:
    Query(std::string name, std::vector<FieldDef> columns, std::vector<Value> cells);
};

} // namespace db
