/*
 * Reads a lookup dataset as key/text pairs without moving its cursor. resolve checks the dataset
 * is set and active and finds the two field indexes; every query calls it first and returns empty
 * when it fails. Each query then scans all rows with valueAt, so results reflect the dataset's
 * current contents, and lookups by key or text return the first matching row.
 */
#include "lookup_source.h"

namespace gui {

bool LookupSource::resolve(int& keyIndex, int& resultIndex) const
{
    // No dataset, an inactive one, or a missing field makes every query return empty.
    if (!dataset || !dataset->active())
        return false;
    auto k = dataset->findField(keyField);
    auto r = dataset->findField(resultField);
    if (!k || !r)
        return false;
    keyIndex = *k;
    resultIndex = *r;
    return true;
}

std::vector<std::pair<db::Value, std::string>> LookupSource::entries() const
{
    std::vector<std::pair<db::Value, std::string>> out;
    int k = 0, r = 0;
    if (!resolve(k, r))
        return out;
    const int n = dataset->recordCount();
    out.reserve(std::size_t(n));
    for (int row = 0; row < n; ++row)
        out.emplace_back(dataset->valueAt(row, k), dataset->valueAt(row, r).toString());
    return out;
}

std::vector<std::string> LookupSource::texts() const
{
    std::vector<std::string> out;
    for (auto& e : entries())
        out.push_back(std::move(e.second));
    return out;
}

std::string LookupSource::textFor(const db::Value& key) const
{
    int k = 0, r = 0;
    // A null key never matches, not even a row whose key is null.
    if (key.isNull() || !resolve(k, r))
        return {};
    const int n = dataset->recordCount();
    for (int row = 0; row < n; ++row)
        if (db::Value::compare(dataset->valueAt(row, k), key) == 0)
            return dataset->valueAt(row, r).toString();
    return {};
}

std::optional<db::Value> LookupSource::keyFor(const std::string& text) const
{
    int k = 0, r = 0;
    if (!resolve(k, r))
        return std::nullopt;
    const int n = dataset->recordCount();
    // Texts are compared exactly; with duplicate texts the first row wins, e.g. two rows "Smoke"
    // with keys 3 and 7 give 3.
    for (int row = 0; row < n; ++row)
        if (dataset->valueAt(row, r).toString() == text)
            return dataset->valueAt(row, k);
    return std::nullopt;
}

} // namespace gui
