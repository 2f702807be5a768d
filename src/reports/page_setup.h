/*
 * Describes the paper and its margins in millimetres, against which the layout, the text export
 * and the drawing all measure.
 */
#pragma once

namespace reports {

// Every length in the report engine is in millimetres.
inline constexpr double kMmPerPoint = 25.4 / 72.0;
// One point is 1/72 inch, 25.4/72 ≈ 0.353 mm, so 10 points is about 3.53 mm.
inline constexpr double pointsToMm(double pt) { return pt * kMmPerPoint; }

enum class PaperSize { Letter, A4 };
enum class Orientation { Portrait, Landscape };

struct PageSetup {
    PaperSize paper = PaperSize::Letter;
    Orientation orientation = Orientation::Portrait;
    double marginLeft = 10;
    double marginTop = 10;
    double marginRight = 10;
    double marginBottom = 10;

    double paperWidth() const
    {
        double w = paper == PaperSize::Letter ? 215.9 : 210.0;
        double h = paper == PaperSize::Letter ? 279.4 : 297.0;
        // Landscape swaps the sides: A4 landscape is 297 mm wide.
        return orientation == Orientation::Portrait ? w : h;
    }
    double paperHeight() const
    {
        double w = paper == PaperSize::Letter ? 215.9 : 210.0;
        double h = paper == PaperSize::Letter ? 279.4 : 297.0;
        return orientation == Orientation::Portrait ? h : w;
    }
    // With the default margins, A4 portrait gives 190 by 277 mm.
    double printableWidth() const { return paperWidth() - marginLeft - marginRight; }
    double printableHeight() const { return paperHeight() - marginTop - marginBottom; }
};

} // namespace reports
