#pragma once

#include "db/dataset.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gui {

// A key shown as the text of another dataset's row: "device type 3" reads as
// "Smoke". Rows are read with valueAt, so the lookup's cursor never moves and
// its contents are current on every read.
struct LookupSource {
    db::Dataset* dataset = nullptr;
    std::string keyField;
    std::string resultField;

    // Every (key, text) pair in the lookup's order.
    std::vector<std::pair<db::Value, std::string>> entries() const;
    std::vector<std::string> texts() const;
    // "" for a blank key or one the lookup does not hold.
    std::string textFor(const db::Value& key) const;
    // The key of the first row showing the text; none when no row does.
    std::optional<db::Value> keyFor(const std::string& text) const;

private:
    bool resolve(int& keyIndex, int& resultIndex) const;
};

} // namespace gui
