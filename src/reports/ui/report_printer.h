#pragma once

#ifndef Q_MOC_RUN
#include "reports/report.h"
#endif

#include <QFont>

class QPrinter;

namespace reports {

// Prints the pages the printer's range asks for (all when none), as many
// copies as asked when the printer cannot make copies itself. Throws
// std::runtime_error when the printer cannot be opened.
void printReport(const LaidOutReport& report, QPrinter& printer, const QFont& base = QFont());

} // namespace reports
