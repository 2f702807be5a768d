#pragma once

#include <string>
#include <string_view>

namespace reports {

struct Font {
    double size = 10; // points
    bool bold = false;
    bool italic = false;
    bool operator==(const Font&) const = default;
};

// How much room text takes, in millimetres. The layout asks only this, so it
// stays free of any toolkit: the drawing side answers with real font metrics.
class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    virtual double textWidth(std::string_view text, const Font& font) const = 0;
    virtual double lineHeight(const Font& font) const = 0;
};

// Every character the same width, every line the same height: what the text
// export and the tests assume.
class FixedFontMetrics : public FontMetrics {
public:
    FixedFontMetrics(double charWidth = 2.0, double lineHeight = 5.0) : charWidth_(charWidth), lineHeight_(lineHeight) {}
    double textWidth(std::string_view text, const Font&) const override;
    double lineHeight(const Font&) const override { return lineHeight_; }
    double charWidth() const { return charWidth_; }

private:
    double charWidth_;
    double lineHeight_;
};

// Characters, not bytes, of UTF-8 text.
int utf8Length(std::string_view text);
// Cuts UTF-8 text to at most n characters without splitting one.
std::string utf8Left(std::string_view text, int n);

} // namespace reports
