/*
 * Measures report text with the toolkit's font metrics on a tiny image set to a printer's
 * resolution, then turns the device dots back into millimetres.
 */
#include "reports/render/qt_font_metrics.h"

#include <QFontMetricsF>
#include <QString>

namespace reports {

QFont toQFont(const Font& font, const QFont& base)
{
    QFont f(base);
    // A size of zero or below falls back to 10 points.
    f.setPointSizeF(font.size > 0 ? font.size : 10);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    return f;
}

QtFontMetrics::QtFontMetrics(const QFont& base, int dpi)
    : base_(base), device_(1, 1, QImage::Format_RGB32), dotsPerMm_(dpi / 25.4)
{
    // At 1200 dpi this is 47244 dots per metre.
    const int dotsPerMeter = int(dpi / 0.0254 + 0.5);
    device_.setDotsPerMeterX(dotsPerMeter);
    device_.setDotsPerMeterY(dotsPerMeter);
}

double QtFontMetrics::textWidth(std::string_view text, const Font& font) const
{
    QFontMetricsF fm(toQFont(font, base_), &device_);
    return fm.horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size()))) / dotsPerMm_;
}

double QtFontMetrics::lineHeight(const Font& font) const
{
    QFontMetricsF fm(toQFont(font, base_), &device_);
    return fm.lineSpacing() / dotsPerMm_;
}

} // namespace reports
