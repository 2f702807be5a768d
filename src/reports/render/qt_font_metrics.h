#pragma once

#include "reports/font_metrics.h"

#include <QFont>
#include <QImage>

namespace reports {

// The toolkit font for a report font: the base family at the report's size and style.
QFont toQFont(const Font& font, const QFont& base = QFont());

// Real font metrics for the layout, measured at a printer's resolution (1200
// dpi unless told) so that what the layout plans is what print and PDF draw.
class QtFontMetrics : public FontMetrics {
public:
    explicit QtFontMetrics(const QFont& base = QFont(), int dpi = 1200);

    double textWidth(std::string_view text, const Font& font) const override;
    double lineHeight(const Font& font) const override;
    const QFont& base() const { return base_; }

private:
    QFont base_;
    QImage device_; // carries only the resolution the metrics are taken at
    double dotsPerMm_;
};

} // namespace reports
