#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace store {

struct CsvRow {
    int line = 0; // line on which the row starts, from 1
    std::vector<std::string> cells;
};

// Standard comma-separated text: quotes around cells that hold commas, quotes
// or line breaks, a doubled quote for a quote. Throws CsvError on a broken quote.
std::vector<CsvRow> parseCsv(std::string_view text);

std::string csvQuote(std::string_view cell);

struct CsvError : std::runtime_error {
    CsvError(int line, const std::string& what) : std::runtime_error(what), line(line) {}
    int line;
};

} // namespace store
