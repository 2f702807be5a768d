#pragma once

#ifndef Q_MOC_RUN
#include "reports/report.h"
#endif

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>

#include <functional>

class QPageLayout;
class QPainter;
class QPaintDevice;

namespace reports {

// Device units per millimetre of a paint device (screen, image, printer, PDF).
double deviceDotsPerMm(const QPaintDevice& device);

// Draws one laid-out page (index from 0) with the painter's origin at the
// paper's top left, dotsPerMm device units to the millimetre. Fonts are sized
// so that text scales with the page, whatever the device's own resolution.
void paintPage(QPainter& painter, const LaidOutReport& report, int pageIndex, double dotsPerMm,
               const QFont& base = QFont());

// The page as an image on white paper, e.g. for the preview at a zoom.
QImage renderPage(const LaidOutReport& report, int pageIndex, double dotsPerMm, const QFont& base = QFont());

// The paper of the report with no margins: items are placed from the paper's edge.
QPageLayout pageLayoutOf(const PageSetup& page);

// Draws pages first..last (from 0), copies times over, onto an opened painter;
// newPage starts a new sheet between pages.
void paintPages(QPainter& painter, const LaidOutReport& report, int first, int last, int copies, const QFont& base,
                const std::function<void()>& newPage);

// Every page into one PDF file. Throws std::runtime_error when it cannot be written.
void writePdf(const LaidOutReport& report, const QString& fileName, const QFont& base = QFont());
// The same document in memory, for a caller that writes it durably itself.
QByteArray pdfBytes(const LaidOutReport& report, const QFont& base = QFont());

} // namespace reports
