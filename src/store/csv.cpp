/*
 * Splits comma-separated text into rows of cells, each row with its starting line, and quotes
 * single cells for writing in the form parseCsv reads.
 */
#include "csv.h"

namespace store {

std::vector<CsvRow> parseCsv(std::string_view text)
{
    std::vector<CsvRow> rows;
    std::size_t i = 0;
    int line = 1;
    // A fixed three-byte prefix at the very start is skipped, so it never ends up in the first
    // cell.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        i = 3;
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        std::string cell;
        bool rowDone = false;
        while (!rowDone) {
            cell.clear();
            if (i < text.size() && text[i] == '"') {
                int startLine = line;
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    char c = text[i];
                    if (c == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            cell += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    // Carriage returns inside quotes are dropped, so a quoted line break reaches
                    // the cell as a bare newline; each newline still counts, so later errors name
                    // the right line.
                    if (c != '\r')
                        cell += c;
                    ++i;
                }
                if (!closed)
                    throw CsvError(startLine, "quote not closed");
                if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                    throw CsvError(line, "text after a closing quote");
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                    cell += text[i++];
            }
            row.cells.push_back(cell);
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            // A row ends at CRLF, a lone CR or LF, or the end of the text; a trailing comma leaves
            // an empty last cell.
            if (i < text.size() && text[i] == '\r')
                ++i;
            if (i < text.size() && text[i] == '\n') {
                ++i;
                ++line;
            }
            rowDone = true;
        }
        // A blank line parses as one empty cell and is dropped, and so is a line that holds only
        // "".
        bool blank = row.cells.size() == 1 && row.cells[0].empty();
        if (!blank)
            rows.push_back(std::move(row));
    }
    return rows;
}

std::string csvQuote(std::string_view cell)
{
    // A cell is quoted when it holds a comma, a quote or a line break, or starts or ends with a
    // blank; a"b becomes "a""b".
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos && (cell.empty() || (cell.front() != ' ' && cell.back() != ' ')))
        return std::string(cell);
    std::string r = "\"";
    for (char c : cell) {
        if (c == '"')
            r += '"';
        r += c;
    }
    return r + "\"";
}

} // namespace store
