/*
 * Prints a laid-out report through a QPrinter, with one painter for the whole job; paintPages
 * draws the pages and calls back for each page break.
 */
#include "reports/ui/report_printer.h"

#include "reports/render/report_painter.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <stdexcept>

namespace reports {

void printReport(const LaidOutReport& report, QPrinter& printer, const QFont& base)
{
    printer.setFullPage(true);
    int first = 0, last = report.pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(0, printer.fromPage() - 1);
        // A range whose end is 0 runs to the last page, so pages 3 to 0 of a ten-page report print
        // indexes 2 through 9.
        last = std::min(last, (printer.toPage() > 0 ? printer.toPage() : report.pageCount()) - 1);
    }
    if (last < first)
        return;
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("Cannot print to " + printer.printerName().toStdString() +
                                 printer.outputFileName().toStdString());
    paintPages(painter, report, first, last, copies, base, [&] { printer.newPage(); });
    painter.end();
}

} // namespace reports
