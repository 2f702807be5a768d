/*
 * Draws laid-out pages with QPainter onto images and PDF. Millimetre positions are scaled by dots
 * per millimetre, and each item's lines are drawn one per equal slice of its height. paintPages
 * repeats a page range once per copy and asks for a new page between pages; the PDF writers use it
 * over the whole report.
 */
#include "reports/render/report_painter.h"

#include "reports/render/qt_font_metrics.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QBuffer>
#include <QPdfWriter>

#include <algorithm>
#include <stdexcept>

namespace reports {

double deviceDotsPerMm(const QPaintDevice& device) { return device.logicalDpiX() / 25.4; }

void paintPage(QPainter& painter, const LaidOutReport& report, int pageIndex, double dotsPerMm, const QFont& base)
{
    // A page index outside the report draws nothing.
    if (pageIndex < 0 || pageIndex >= report.pageCount())
        return;
    // Qt turns points into pixels at the device's resolution; rescale so the
    // text keeps its size in millimetres at our scale instead.
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 72.0;
    // Example: at 4 dots per mm on a 96 dpi image, ptScale ≈ 1.06, so a 10-point font is set as
    // about 10.6 points, about 14 px, which matches 3.53 mm at 4 dots per mm.
    const double ptScale = 25.4 * dotsPerMm / deviceDpi;
    painter.save();
    painter.setPen(Qt::black);
    for (const TextItem& t : report.pages[std::size_t(pageIndex)].items) {
        if (t.lines.empty())
            continue;
        Font f = t.font;
        f.size = (f.size > 0 ? f.size : 10) * ptScale;
        painter.setFont(toQFont(f, base));
        // The item's height is split evenly among its lines, and each line is drawn top-aligned in
        // its own box.
        const double lineMm = t.height / double(t.lines.size());
        Qt::Alignment h = t.align == Align::Right ? Qt::AlignRight : t.align == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft;
        for (std::size_t n = 0; n < t.lines.size(); ++n) {
            QRectF box(t.x * dotsPerMm, (t.y + double(n) * lineMm) * dotsPerMm, t.width * dotsPerMm, lineMm * dotsPerMm);
            painter.drawText(box, int(h | Qt::AlignTop | Qt::TextSingleLine), QString::fromStdString(t.lines[n]));
        }
    }
    painter.restore();
}

QImage renderPage(const LaidOutReport& report, int pageIndex, double dotsPerMm, const QFont& base)
{
    // The size is rounded to whole pixels, with at least one each way: A4 portrait at 4 dots per
    // mm is 840 by 1188.
    QSize size(std::max(1, int(report.page.paperWidth() * dotsPerMm + 0.5)),
               std::max(1, int(report.page.paperHeight() * dotsPerMm + 0.5)));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintPage(p, report, pageIndex, dotsPerMm, base);
    return image;
}

QPageLayout pageLayoutOf(const PageSetup& page)
{
    QPageSize size(page.paper == PaperSize::A4 ? QPageSize::A4 : QPageSize::Letter);
    // Zero margins keep the drawing origin at the paper's corner, since item coordinates count
    // from the paper's edge and already include the report's margins.
    return QPageLayout(size, page.orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void paintPages(QPainter& painter, const LaidOutReport& report, int first, int last, int copies, const QFont& base,
                const std::function<void()>& newPage)
{
    const double dots = deviceDotsPerMm(*painter.device());
    bool started = false;
    // newPage runs between pages and never before the first: pages 0 to 1 in two copies draw 0, 1,
    // 0, 1 with three new pages.
    for (int c = 0; c < copies; ++c)
        for (int i = first; i <= last; ++i) {
            if (started)
                newPage();
            started = true;
            paintPage(painter, report, i, dots, base);
        }
}

namespace {

void paintPdf(QPdfWriter& writer, const LaidOutReport& report, const QFont& base, const std::string& target)
{
    writer.setPageLayout(pageLayoutOf(report.page));
    writer.setTitle(QString::fromStdString(report.title));
    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("Cannot write " + target);
    // With no pages, last is -1 and nothing is drawn.
    paintPages(painter, report, 0, report.pageCount() - 1, 1, base, [&] { writer.newPage(); });
    painter.end();
}

} // namespace

void writePdf(const LaidOutReport& report, const QString& fileName, const QFont& base)
{
    QPdfWriter writer(fileName);
    paintPdf(writer, report, base, fileName.toStdString());
}

QByteArray pdfBytes(const LaidOutReport& report, const QFont& base)
{
    QByteArray bytes;
    {
        // The buffer and the writer live only in this block, so both are gone before bytes is
        // returned.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        paintPdf(writer, report, base, "a PDF document");
    }
    return bytes;
}

} // namespace reports
