#pragma once

#include "report.h"

#include <iosfwd>

namespace reports {

// Character cell of the text export, in millimetres: a column every charWidth,
// a line every lineHeight, counted from the top left margin.
struct TextGrid {
    double charWidth = 2.0;
    double lineHeight = 5.0;
};

// Plain text. Each page is its grid of lines, trailing spaces dropped and
// blank lines kept (so the page footer stays at the foot of the page); every
// page but the last is followed by a line holding only a form feed ("\f\n").
// Items are cut to their column width and aligned within it with spaces.
void exportText(const LaidOutReport& report, std::ostream& out, const TextGrid& grid = {});

// RFC 4180: the detail items' column titles first, then one record per printed
// detail band, fields quoted when they hold a comma, quote or line break, and
// records ended by CRLF.
void exportCsv(const LaidOutReport& report, std::ostream& out);

// One self-contained UTF-8 HTML page: the title, the first page header, a
// table of detail rows per group (one table when there are no groups) with the
// group headings and footers between them, and the summary. No scripts and
// nothing fetched from elsewhere; page headers and footers after the first
// page are left out, page numbers mean nothing on one page.
void exportHtml(const LaidOutReport& report, std::ostream& out);

void exportReport(const LaidOutReport& report, ExportFormat format, std::ostream& out);

std::string csvField(const std::string& value);
std::string htmlEscape(const std::string& text);

} // namespace reports
