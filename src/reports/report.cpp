/*
 * Lays out a report into pages of positioned text. Items built by the Item factories are evaluated
 * against the current dataset row, wrapped into lines with the given font metrics, and stacked
 * band by band down each page. Layouter::run reads the dataset twice: first to collect every row's
 * group keys, then to emit group headers, the detail, sub-details and group footers for each row,
 * so a footer can be decided while its group's last row is still current. emit, place, newPage and
 * finishPage share Layouter's y_, fresh_ and page list. Page-number items are recorded as they are
 * placed and filled in once the page count is known.
 */
#include "report.h"

#include <algorithm>
#include <cmath>

namespace reports {

// ---------------------------------------------------------------- metrics

int utf8Length(std::string_view text)
{
    // Counts code points by counting every byte that is not a UTF-8 continuation byte (10xxxxxx);
    // "né" is 3 bytes but 2 code points.
    int n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string utf8Left(std::string_view text, int n)
{
    if (n <= 0)
        return {};
    // Stops at the start of code point n+1, so the cut never splits a multibyte character; for
    // "né!" with n = 2, starts are at bytes 0, 1 and 3, seen reaches 2 at byte 3, giving "né".
    // Text with n or fewer code points comes back whole.
    int seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n)
                return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

double FixedFontMetrics::textWidth(std::string_view text, const Font&) const
{
    // Every code point counts as equally wide here, and the font argument is not used.
    return charWidth_ * utf8Length(text);
}

// ---------------------------------------------------------------- items

namespace {

// An item of a kind placed in its band; the factories below add what is theirs.
Item placed(ItemKind kind, double x, double width, Align a)
{
    // y, font and wrapping keep their defaults; callers change them with at(), withFont() and
    // wrapped().
    Item i;
    i.kind = kind;
    i.x = x;
    i.width = width;
    i.align = a;
    return i;
}

} // namespace

Item Item::label(std::string english, double x, double width, Align a)
{
    Item i = placed(ItemKind::Static, x, width, a);
    i.text = std::move(english);
    return i;
}

Item Item::labelf(std::string englishFormat, std::vector<i18n::FormatArg> args, double x, double width, Align a)
{
    // Built as a label, so evaluate translates the English format first and then inserts args.
    Item i = label(std::move(englishFormat), x, width, a);
    i.args = std::move(args);
    return i;
}

Item Item::dataField(std::string field, double x, double width, Align a)
{
    Item i = placed(ItemKind::Field, x, width, a);
    i.field = std::move(field);
    return i;
}

Item Item::lookupOf(std::string keyField, db::Dataset& other, std::string otherKey, std::string otherField, double x,
                    double width, Align a)
{
    Item i = placed(ItemKind::Lookup, x, width, a);
    i.field = std::move(keyField);
    i.lookup = &other;
    i.lookupKey = std::move(otherKey);
    i.lookupField = std::move(otherField);
    return i;
}

Item Item::calculated(RowText fn, double x, double width, Align a)
{
    Item i = placed(ItemKind::Calculated, x, width, a);
    i.calc = std::move(fn);
    return i;
}

Item Item::pageNumber(double x, double width, Align a)
{
    Item i = placed(ItemKind::PageNumber, x, width, a);
    // Stored untranslated; run translates it and inserts the page and the count after the whole
    // layout.
    i.text = "Page %d of %d";
    return i;
}

Item Item::printedAt(double x, double width, Align a)
{
    return placed(ItemKind::PrintedAt, x, width, a);
}

// ---------------------------------------------------------------- layout

namespace {

// Tolerance for comparisons of widths and heights, so rounding in the sums does not push something
// that fits onto the next line or page.
constexpr double kEpsilon = 1e-6; // heights are sums of decimals

// Splits at line breaks and, when asked, wraps at spaces; a word wider than
// the column is cut between characters so nothing is lost.
std::vector<std::string> breakLines(const std::string& text, double width, const Font& font, const FontMetrics& m,
                                    bool wrap)
{
    std::vector<std::string> paragraphs;
    std::string cur;
    // First pass: splits at "\n", "\r" or "\r\n", the pair counting as one break; text ending in a
    // break gives a final empty paragraph.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            paragraphs.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    paragraphs.push_back(cur);
    // Without wrapping, or with no positive width, each paragraph is one line however wide it is.
    if (!wrap || width <= 0)
        return paragraphs;

    std::vector<std::string> lines;
    for (const std::string& para : paragraphs) {
        std::string line;
        std::size_t pos = 0;
        bool any = false;
        // The last word is taken when find returns npos, and pos is then set past the end to stop
        // the loop; an empty paragraph yields one empty word.
        while (pos <= para.size()) {
            std::size_t sp = para.find(' ', pos);
            std::string word = para.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
            pos = sp == std::string::npos ? para.size() + 1 : sp + 1;
            std::string candidate = line.empty() ? word : line + " " + word;
            // Words are rejoined with single spaces, so consecutive spaces produce empty words
            // that still add a space to the line.
            if (m.textWidth(candidate, font) <= width + kEpsilon) {
                line = candidate;
                continue;
            }
            if (!line.empty()) {
                lines.push_back(line);
                any = true;
                line.clear();
            }
            // A word still too wide is cut into the longest prefixes that fit, at least one code
            // point each, so the loop always moves on; with room for 3 characters, "abcdefg" gives
            // the lines "abc" and "def", and "g" starts the next line.
            while (m.textWidth(word, font) > width + kEpsilon && utf8Length(word) > 1) {
                int n = 1;
                while (n < utf8Length(word) && m.textWidth(utf8Left(word, n + 1), font) <= width + kEpsilon)
                    ++n;
                std::string head = utf8Left(word, n);
                lines.push_back(head);
                any = true;
                word = word.substr(head.size());
            }
            line = word;
        }
        // An empty paragraph still gives one empty line, so a blank line keeps its height.
        if (!line.empty() || !any)
            lines.push_back(line);
    }
    return lines;
}

// Item y values stay relative to the band's top until place adds the page position; isPageNumber
// runs parallel to items.
struct PlacedBand {
    std::vector<TextItem> items;
    std::vector<bool> isPageNumber;
    double height = 0;
};

class Layouter {
public:
    // ds_ is the report's own dataset; cur_ starts on it and points at a sub dataset only inside
    // emitSubDetail.
    Layouter(const Report& r, const FontMetrics& m, const LayoutOptions& o) : r_(r), m_(m), o_(o), ds_(r.data()) {}

    LaidOutReport run()
    {
        out_.title = r_.translate(r_.title);
        out_.page = r_.page;
        out_.exportFilters = r_.exportFilters;
        for (const Item& i : r_.detail.items)
            out_.detailTitles.push_back(i.title.empty() ? std::string() : r_.translate(i.title));

        const int nGroups = int(r_.groups.size());
        // Keys first, so that a footer can be printed while its group's last
        // row is still current.
        std::vector<std::vector<std::string>> keys{std::size_t(nGroups)};
        int rows = 0;
        // First pass: counts the rows and stores each group's key for every row; a group without a
        // key function gets an empty key on each row, so it never changes after the first row.
        for (ds_.first(); !ds_.eof(); ds_.next()) {
            for (int g = 0; g < nGroups; ++g)
                keys[std::size_t(g)].push_back(r_.groups[std::size_t(g)].key ? r_.groups[std::size_t(g)].key(ds_)
                                                                              : std::string());
            ++rows;
        }

        // The page footer's height is reserved at the bottom: bottom_ is the lowest y a band may
        // reach, e.g. paper 297, bottom margin 10 and footer 8 give 279.
        footerHeight_ = r_.pageFooter.empty() ? 0 : measure(r_.pageFooter, BandKind::PageFooter, -1).height;
        bottom_ = r_.page.paperHeight() - r_.page.marginBottom - footerHeight_;
        // Opens page one before any row, placing the title band and the headers.
        newPage();

        auto changedFrom = [&](int a, int b) { // the outermost group whose key differs between rows a and b
            for (int g = 0; g < nGroups; ++g)
                if (keys[std::size_t(g)][std::size_t(a)] != keys[std::size_t(g)][std::size_t(b)])
                    return g;
            return nGroups;
        };

        ds_.first();
        for (int row = 0; row < rows; ++row, ds_.next()) {
            // The first row opens every group header; a later row reopens from the outermost
            // changed group inward, e.g. keys (A,x) then (A,y) give from = 1, only the inner
            // header.
            int from = row == 0 ? 0 : changedFrom(row - 1, row);
            for (int g = from; g < nGroups; ++g) {
                const Group& grp = r_.groups[std::size_t(g)];
                emit(grp.header, BandKind::GroupHeader, g);
            }
            emit(r_.detail, BandKind::Detail, -1);
            for (const SubDetail& sub : r_.subDetails)
                emitSubDetail(sub);
            // The last row closes every group (to = 0); otherwise footers close from the innermost
            // group outward down to the outermost group whose key changes at the next row.
            int to = row == rows - 1 ? 0 : changedFrom(row, row + 1);
            for (int g = nGroups - 1; g >= to; --g)
                emit(r_.groups[std::size_t(g)].footer, BandKind::GroupFooter, g);
        }
        // The summary follows the last row, then finishPage puts the footer on the last page.
        emit(r_.summary, BandKind::Summary, -1);
        finishPage();

        const int count = int(out_.pages.size());
        // Each recorded page-number item is translated and formatted with its 1-based page and the
        // total, e.g. "Page 2 of 5", as a single unwrapped line.
        for (auto& [page, index] : pageNumbers_) {
            TextItem& t = out_.pages[std::size_t(page)].items[std::size_t(index)];
            t.text = i18n::formatText(r_.translate(t.text), {i18n::formatArg(page + 1), i18n::formatArg(count)});
            t.lines = {t.text};
        }
        return std::move(out_);
    }

private:
    void emitSubDetail(const SubDetail& sub)
    {
        if (!sub.data)
            return;
        // Called before first(), so the sub dataset is narrowed to the current master row before
        // it is read.
        if (sub.onMasterRow)
            sub.onMasterRow(ds_);
        db::Dataset& d = *sub.data;
        d.first();
        // With no rows and printWhenEmpty set, only the header and footer print.
        if (d.eof() && !sub.printWhenEmpty)
            return;
        // Bands read the sub dataset through cur_ until it is reset at the end.
        cur_ = &d;
        emit(sub.header, BandKind::SubDetailHeader, -1);
        for (; !d.eof(); d.next())
            emit(sub.detail, BandKind::SubDetail, -1);
        // The loop leaves the dataset at eof; last() puts it back on the final row, so footer
        // items read that row.
        if (!d.isEmpty())
            d.last();
        emit(sub.footer, BandKind::SubDetailFooter, -1);
        cur_ = &ds_;
    }

    std::string evaluate(const Item& i)
    {
        db::Dataset& ds_ = *cur_;
        switch (i.kind) {
        case ItemKind::Static:
            return i.args.empty() ? r_.translate(i.text) : i18n::formatText(r_.translate(i.text), i.args);
        case ItemKind::Field:
            // An empty dataset gives empty text instead of reading a field.
            return ds_.isEmpty() ? std::string() : ds_.field(i.field).asString();
        case ItemKind::Lookup: {
            if (ds_.isEmpty() || !i.lookup)
                return {};
            db::Value key = ds_.field(i.field).value();
            // A missing row leaves the text empty.
            if (key.isNull() || !i.lookup->locate({i.lookupKey}, {key}))
                return {};
            return i.lookup->field(i.lookupField).asString();
        }
        case ItemKind::Calculated:
            return i.calc ? i.calc(ds_) : std::string();
        case ItemKind::PageNumber:
            return i.text; // the format; the numbers go in once the page count is known
        case ItemKind::PrintedAt:
            return o_.printedAt;
        }
        return {};
    }

    PlacedBand measure(const Band& band, BandKind kind, int level)
    {
        PlacedBand p;
        // The band's height is a minimum; it grows to the bottom of its lowest item.
        p.height = band.height;
        const double printable = r_.page.printableWidth();
        for (std::size_t n = 0; n < band.items.size(); ++n) {
            const Item& i = band.items[n];
            TextItem t;
            t.text = evaluate(i);
            t.x = r_.page.marginLeft + i.x;
            t.y = i.y;
            // A width of 0 means up to the right edge of the printable width: printable 190 and x
            // 40 give 150, never below 0.
            t.width = i.width > 0 ? i.width : std::max(0.0, printable - i.x);
            // A page number stays on one line, since its text is replaced after layout.
            t.lines = i.kind == ItemKind::PageNumber ? std::vector<std::string>{t.text}
                                                     : breakLines(t.text, t.width, i.font, m_, i.wordWrap);
            // The item's height is its line count times the font's line height.
            t.height = double(t.lines.size()) * m_.lineHeight(i.font);
            t.font = i.font;
            t.align = i.align;
            t.band = kind;
            t.column = int(n);
            t.groupLevel = level;
            t.title = i.title.empty() ? std::string() : r_.translate(i.title);
            p.height = std::max(p.height, t.y + t.height);
            p.items.push_back(std::move(t));
            p.isPageNumber.push_back(i.kind == ItemKind::PageNumber);
        }
        return p;
    }

    // Moves the band's items to the current y, tags them all with one band sequence number,
    // appends them to the last page and advances y_ by the band's height.
    void place(PlacedBand&& p)
    {
        LaidOutPage& page = out_.pages.back();
        const int seq = seq_++;
        for (std::size_t n = 0; n < p.items.size(); ++n) {
            TextItem& t = p.items[n];
            t.y += y_;
            t.bandSeq = seq;
            // Stores the page index and the item's index on that page, taken before the push, so
            // run can find the item later.
            if (p.isPageNumber[n])
                pageNumbers_.emplace_back(int(out_.pages.size()) - 1, int(page.items.size()));
            page.items.push_back(std::move(t));
        }
        y_ += p.height;
    }

    void emit(const Band& band, BandKind kind, int level)
    {
        if (band.empty())
            return;
        // printIf sees cur_, which is the sub dataset within a sub-detail.
        if (band.printIf && !band.printIf(*cur_))
            return;
        PlacedBand p = measure(band, kind, level);
        // A page that holds only its headers takes the band as it is, even one
        // too tall for it, so the layout always moves on.
        if (!fresh_ && (band.startNewPage || y_ + p.height > bottom_ + kEpsilon))
            newPage();
        place(std::move(p));
        fresh_ = false;
    }

    void newPage()
    {
        // The previous page gets its footer before the next one is opened.
        if (!out_.pages.empty())
            finishPage();
        LaidOutPage page;
        page.number = int(out_.pages.size()) + 1;
        out_.pages.push_back(std::move(page));
        y_ = r_.page.marginTop;
        // The title band goes only on the first page, above the page header.
        if (out_.pages.size() == 1 && !r_.titleBand.empty())
            place(measure(r_.titleBand, BandKind::Title, -1));
        if (!r_.pageHeader.empty())
            place(measure(r_.pageHeader, BandKind::PageHeader, -1));
        if (!r_.columnHeader.empty())
            place(measure(r_.columnHeader, BandKind::ColumnHeader, -1));
        // Marks a page holding only its headers, which emit never breaks.
        fresh_ = true;
    }

    void finishPage()
    {
        if (r_.pageFooter.empty())
            return;
        // The footer sits at bottom_ wherever the content ended.
        y_ = bottom_;
        place(measure(r_.pageFooter, BandKind::PageFooter, -1));
    }

    const Report& r_;
    const FontMetrics& m_;
    const LayoutOptions& o_;
    db::Dataset& ds_;
    db::Dataset* cur_ = &ds_; // the dataset the bands being laid out read
    LaidOutReport out_;
    double y_ = 0;
    double bottom_ = 0;
    double footerHeight_ = 0;
    bool fresh_ = true;
    int seq_ = 0;
    std::vector<std::pair<int, int>> pageNumbers_;
};

} // namespace

// A fresh Layouter for each call, since run moves its result out.
LaidOutReport layoutReport(const Report& report, const FontMetrics& metrics, const LayoutOptions& options)
{
    return Layouter(report, metrics, options).run();
}

std::string exportFilterName(ExportFormat f, const store::AppState* state)
{
    std::string english;
    switch (f) {
    case ExportFormat::Text: english = "Text file (*.txt)"; break;
    case ExportFormat::Csv: english = "Comma separated values (*.csv)"; break;
    case ExportFormat::Html: english = "HTML document (*.html)"; break;
    }
    // Without an app state, the English name is returned untranslated.
    return state ? state->Translate(english) : english;
}

std::string exportExtension(ExportFormat f)
{
    switch (f) {
    case ExportFormat::Text: return "txt";
    case ExportFormat::Csv: return "csv";
    case ExportFormat::Html: return "html";
    }
    return {};
}

} // namespace reports
