/*
 * Turns a laid-out report into plain text, CSV or HTML. The text export places each page's items
 * on a character grid from their positions in millimetres. CSV and HTML instead regroup the items
 * into printed bands, ordered by band number with items in column order, and walk those bands by
 * kind. CSV keeps only detail bands as records, while HTML opens a table at the first detail band
 * and closes it at group headings, footers, sub-details and the summary.
 */
#include "export.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>

namespace reports {

namespace {

// UTF-8 text as characters, so a cell of the text grid holds one character.
std::vector<std::string> characters(const std::string& s)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A byte of the form 10xxxxxx continues the character before it, and any other byte starts
        // a new one, so "é" (0xC3 0xA9) stays one entry; a continuation byte at the very start
        // begins an entry too.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || out.empty())
            out.emplace_back();
        out.back() += s[i];
    }
    return out;
}

// The printed bands in order, each with its items in item order.
struct BandText {
    BandKind kind;
    int groupLevel;
    int page;
    std::vector<const TextItem*> items;
};

std::vector<BandText> bandsOf(const LaidOutReport& report)
{
    std::vector<BandText> bands;
    std::map<int, std::size_t> bySeq;
    for (std::size_t p = 0; p < report.pages.size(); ++p)
        for (const TextItem& t : report.pages[p].items) {
            auto it = bySeq.find(t.bandSeq);
            if (it == bySeq.end()) {
                it = bySeq.emplace(t.bandSeq, bands.size()).first;
                // The first item met with a band number fixes that band's kind, group level and
                // page; later items with the number are only added to its list.
                bands.push_back({t.band, t.groupLevel, int(p), {}});
            }
            bands[it->second].items.push_back(&t);
        }
    // Page footers are placed when their page ends, after the bands above them
    // were numbered: order by number, not by arrival.
    std::vector<std::pair<int, std::size_t>> order(bySeq.begin(), bySeq.end());
    std::vector<BandText> sorted;
    for (auto& [seq, index] : order)
        sorted.push_back(std::move(bands[index]));
    // The sort is stable, so items sharing a column keep their page and item order.
    for (BandText& b : sorted)
        std::stable_sort(b.items.begin(), b.items.end(),
                         [](const TextItem* a, const TextItem* c) { return a->column < c->column; });
    return sorted;
}

std::string joinLines(const TextItem& t, const std::string& sep)
{
    std::string s;
    for (std::size_t i = 0; i < t.lines.size(); ++i)
        s += (i ? sep : std::string()) + t.lines[i];
    return s;
}

} // namespace

void exportText(const LaidOutReport& report, std::ostream& out, const TextGrid& grid)
{
    for (std::size_t p = 0; p < report.pages.size(); ++p) {
        std::map<int, std::vector<std::string>> rows;
        int lastRow = -1;
        for (const TextItem& t : report.pages[p].items) {
            // Columns and rows count from the top left margin, rounded to the nearest cell: with
            // the default 2 by 5 mm grid and 10 mm margins, an item at x 30, y 20 starts at column
            // 10, row 2.
            int col = std::max(0, int(std::lround((t.x - report.page.marginLeft) / grid.charWidth)));
            // An item narrower than half a cell still gets one column.
            int cols = std::max(1, int(std::lround(t.width / grid.charWidth)));
            int row0 = std::max(0, int(std::lround((t.y - report.page.marginTop) / grid.lineHeight)));
            for (std::size_t n = 0; n < t.lines.size(); ++n) {
                std::vector<std::string> chars = characters(t.lines[n]);
                if (int(chars.size()) > cols)
                    chars.resize(std::size_t(cols));
                int pad = 0;
                // After the cut the text fits, so pad is never negative; centering puts the odd
                // space on the right, so 4 characters in 7 columns get 1 space before them.
                if (t.align == Align::Right)
                    pad = cols - int(chars.size());
                else if (t.align == Align::Center)
                    pad = (cols - int(chars.size())) / 2;
                int row = row0 + int(n);
                std::vector<std::string>& line = rows[row];
                lastRow = std::max(lastRow, row);
                std::size_t need = std::size_t(col + pad) + chars.size();
                // Items are written in page order, so where two overlap, the later one's
                // characters replace the earlier one's.
                if (line.size() < need)
                    line.resize(need, " ");
                for (std::size_t c = 0; c < chars.size(); ++c)
                    line[std::size_t(col + pad) + c] = chars[c];
            }
        }
        // Rows from 0 to the lowest used are printed, with missing rows as blank lines; a page
        // with no lines prints nothing before its form feed.
        for (int r = 0; r <= lastRow; ++r) {
            auto it = rows.find(r);
            if (it != rows.end()) {
                std::vector<std::string>& line = it->second;
                // Trailing single-space cells are dropped, whether they are padding or spaces from
                // the text itself.
                while (!line.empty() && line.back() == " ")
                    line.pop_back();
                for (const std::string& c : line)
                    out << c;
            }
            out << '\n';
        }
        if (p + 1 < report.pages.size())
            out << "\f\n";
    }
}

std::string csvField(const std::string& value)
{
    // Text without a comma, quote or line break is returned as is; otherwise it is quoted and
    // quotes are doubled, so a"b becomes "a""b".
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string s = "\"";
    for (char c : value) {
        if (c == '"')
            s += '"';
        s += c;
    }
    return s + "\"";
}

void exportCsv(const LaidOutReport& report, std::ostream& out)
{
    auto record = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            out << (i ? "," : "") << csvField(fields[i]);
        out << "\r\n";
    };
    record(report.detailTitles);
    for (const BandText& b : bandsOf(report)) {
        if (b.kind != BandKind::Detail)
            continue;
        // Each record has exactly as many fields as there are titles: a column with no item stays
        // empty, and an item whose column is negative or beyond the titles is left out.
        std::vector<std::string> fields(report.detailTitles.size());
        for (const TextItem* t : b.items)
            if (t->column >= 0 && std::size_t(t->column) < fields.size())
                fields[std::size_t(t->column)] = t->text;
        record(fields);
    }
}

std::string htmlEscape(const std::string& text)
{
    std::string s;
    s.reserve(text.size());
    // Escaping goes byte by byte; the bytes of multi-byte UTF-8 characters are never one of these
    // five, so they pass unchanged.
    for (char c : text) {
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        case '\'': s += "&#39;"; break;
        default: s += c;
        }
    }
    return s;
}

void exportHtml(const LaidOutReport& report, std::ostream& out)
{
    std::vector<BandText> bands = bandsOf(report);

    // Column headings: the detail titles when the report gives them, else the
    // first column header band.
    std::vector<std::string> headings;
    if (std::any_of(report.detailTitles.begin(), report.detailTitles.end(),
                    [](const std::string& t) { return !t.empty(); }))
        headings = report.detailTitles;
    else
        for (const BandText& b : bands)
            if (b.kind == BandKind::ColumnHeader) {
                for (const TextItem* t : b.items)
                    headings.push_back(t->text);
                break;
            }

    // Cells keep line breaks as "\n" and rely on the white-space:pre-wrap style to show them,
    // while paragraph items use <br>.
    auto cellText = [](const TextItem& t) { return htmlEscape(joinLines(t, "\n")); };
    auto brText = [](const TextItem& t) {
        std::string s;
        for (std::size_t i = 0; i < t.lines.size(); ++i)
            s += (i ? "<br>" : "") + htmlEscape(t.lines[i]);
        return s;
    };
    auto paragraph = [&](const BandText& b, const char* tag) {
        out << '<' << tag << '>';
        for (std::size_t i = 0; i < b.items.size(); ++i)
            out << (i ? " " : "") << "<span>" << brText(*b.items[i]) << "</span>";
        out << "</" << tag << ">\n";
    };

    out << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" << htmlEscape(report.title)
        << "</title>\n<style>table{border-collapse:collapse;margin:0.5em 0}"
           "th,td{border:1px solid #888;padding:2px 6px;text-align:left;vertical-align:top;white-space:pre-wrap}"
           "</style>\n</head>\n<body>\n";
    bool tableOpen = false;
    bool headerDone = false;
    auto closeTable = [&] {
        if (tableOpen)
            out << "</tbody>\n</table>\n";
        tableOpen = false;
    };
    for (const BandText& b : bands) {
        switch (b.kind) {
        case BandKind::Title:
            paragraph(b, "h1");
            break;
        case BandKind::PageHeader:
            // Only the first page header is written; later ones, like every page footer and column
            // header band, are left out.
            if (!headerDone)
                paragraph(b, "p");
            headerDone = true;
            break;
        case BandKind::ColumnHeader:
        case BandKind::PageFooter:
            break;
        case BandKind::GroupHeader:
            closeTable();
            // Group level 0 or below gives a second-level heading, and deeper levels give a
            // third-level one.
            paragraph(b, b.groupLevel <= 0 ? "h2" : "h3");
            break;
        case BandKind::Detail:
            // A table opens at the start or at the first detail band after a heading, footer or
            // sub-detail, repeating the headings each time. Cells follow item order, one per item,
            // and are not placed by column index as in CSV.
            if (!tableOpen) {
                out << "<table>\n";
                if (!headings.empty()) {
                    out << "<thead><tr>";
                    for (const std::string& h : headings)
                        out << "<th>" << htmlEscape(h) << "</th>";
                    out << "</tr></thead>\n";
                }
                out << "<tbody>\n";
                tableOpen = true;
            }
            out << "<tr>";
            for (const TextItem* t : b.items)
                out << "<td>" << cellText(*t) << "</td>";
            out << "</tr>\n";
            break;
        case BandKind::GroupFooter:
        case BandKind::Summary:
        case BandKind::SubDetailHeader:
        case BandKind::SubDetailFooter:
            closeTable();
            paragraph(b, "p");
            break;
        case BandKind::SubDetail:
            // Rows under a detail row: a small table of their own.
            closeTable();
            // A sub-detail also closes the running table, so the next detail band opens a new one
            // with its headings.
            out << "<table class=\"sub\">\n<tbody>\n<tr>";
            for (const TextItem* t : b.items)
                out << "<td>" << cellText(*t) << "</td>";
            out << "</tr>\n</tbody>\n</table>\n";
            break;
        }
    }
    closeTable();
    out << "</body>\n</html>\n";
}

void exportReport(const LaidOutReport& report, ExportFormat format, std::ostream& out)
{
    switch (format) {
    // The text export uses the default 2 by 5 mm grid here.
    case ExportFormat::Text: exportText(report, out); break;
    case ExportFormat::Csv: exportCsv(report, out); break;
    case ExportFormat::Html: exportHtml(report, out); break;
    }
}

} // namespace reports
