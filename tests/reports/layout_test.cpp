/*
 * Tests report layout. PaperTest lays out a 300-row report grouped by zone on several papers and
 * orientations and compares it with expectedLayout, which works out the page count and the group
 * header positions from the band heights alone. Smaller tests cover paper sizes, translation,
 * filtered and empty data, wrapped text, a band taller than a page, printIf and export filter
 * names. Items are located by band and by their position within the band.
 */
#include "fixture.h"

#include "reports/report.h"

#include <gtest/gtest.h>

#include <map>

using namespace reports;
using reportstest::Fixture;
using reportstest::PointRow;

namespace {

// Band heights of the test report; every item is one 5 mm line, so these are
// the heights the layout must use.
constexpr double kTitle = 12, kPageHeader = 10, kColumnHeader = 6, kGroupHeader = 7, kDetail = 5, kGroupFooter = 5,
                 kSummary = 10, kPageFooter = 5;

// 300 rows in zones of 23 make 13 full zones and a 14th holding only row 300, because (300 - 1) /
// 23 + 1 = 14.
constexpr int kRows = 300;
constexpr int kPerZone = 23;

int zoneOf(int id) { return (id - 1) / kPerZone + 1; }

std::vector<PointRow> pointRows()
{
    std::vector<PointRow> rows;
    for (int id = 1; id <= kRows; ++id)
        rows.push_back({id, zoneOf(id), "Point " + std::to_string(id)});
    return rows;
}

// The map keeps zones in order, so the result is thirteen 23s followed by a single 1.
std::vector<int> groupSizes()
{
    std::map<int, int> sizes;
    for (int id = 1; id <= kRows; ++id)
        ++sizes[zoneOf(id)];
    std::vector<int> out;
    for (auto& [z, n] : sizes)
        out.push_back(n);
    return out;
}

std::string zoneKey(db::Dataset& ds) { return ds.field("Zone").asString(); }

// state may be null, in which case the project name and version are empty. An item width of 0 is
// laid out to reach the right margin, as PaperTest's page-footer check requires.
Report makeReport(Fixture& f, const store::AppState* state, PageSetup page, bool pagePerGroup)
{
    Report r(*f.points, state);
    r.title = "Point Report";
    r.page = page;
    r.titleBand.height = kTitle;
    r.titleBand.add(Item::label("Point Report", 0, 0, Align::Center).withFont({14, true, false}));
    r.pageHeader.height = kPageHeader;
    // The format goes through the translator, and the arguments are put in afterwards unchanged,
    // as the translation test shows.
    r.pageHeader.add(Item::labelf("%s Version %s", {state ? state->projectName : "", state ? state->projectVersion : ""},
                                  0, 100));
    r.pageHeader.add(Item::printedAt(0, 100).at(5));
    r.columnHeader.height = kColumnHeader;
    r.columnHeader.add(Item::label("Id", 0, 20, Align::Right));
    r.columnHeader.add(Item::label("Name", 24, 60));

    Group g;
    g.key = zoneKey;
    g.header.height = kGroupHeader;
    g.header.startNewPage = pagePerGroup;
    g.header.add(Item::calculated([](db::Dataset& ds) { return "Zone " + ds.field("Zone").asString(); }, 0, 30));
    // Takes the Label whose Zone matches the row's Zone; a zone with no label gives empty text.
    g.header.add(Item::lookupOf("Zone", *f.zones, "Zone", "Label", 32, 60));
    g.footer.height = kGroupFooter;
    g.footer.add(Item::calculated([](db::Dataset& ds) { return "End of zone " + ds.field("Zone").asString(); }, 0, 60));
    r.groups.push_back(std::move(g));

    r.detail.add(Item::dataField("Id", 0, 20, Align::Right).withTitle("Id"));
    r.detail.add(Item::dataField("Name", 24, 60).withTitle("Name"));
    r.summary.height = kSummary;
    r.summary.add(Item::label("End of report", 0, 60));
    r.pageFooter.add(Item::pageNumber(0, 0, Align::Right));
    return r;
}

// Where the rules put things, worked out from the band heights alone.
struct Expected {
    int pages = 0;
    std::vector<std::pair<int, double>> groupHeaders; // page (from 1), top
};

// Walks the bands in report order, placing each under the last. pageTop lies below the page header
// and column header on every page, and page 1 also has the title above them; bottom is the top of
// the page footer. With marginTop 12.5, pageTop is 12.5 + 10 + 6 = 28.5 mm, and page 1 starts at
// 40.5.
Expected expectedLayout(const PageSetup& ps, const std::vector<int>& groups, bool pagePerGroup)
{
    const double bottom = ps.paperHeight() - ps.marginBottom - kPageFooter;
    const double pageTop = ps.marginTop + kPageHeader + kColumnHeader;
    Expected e;
    e.pages = 1;
    double y = pageTop + kTitle;
    bool fresh = true;
    auto put = [&](double h, bool breakBefore) {
        // fresh is true only for the report's first band, so the first group header never breaks
        // the page. A band that overflows even a new page is still placed after a single break,
        // and the 1e-6 tolerance lets a band end exactly on bottom.
        if (!fresh && (breakBefore || y + h > bottom + 1e-6)) {
            ++e.pages;
            y = pageTop;
        }
        double top = y;
        y += h;
        fresh = false;
        return top;
    };
    for (int n : groups) {
        double top = put(kGroupHeader, pagePerGroup);
        e.groupHeaders.emplace_back(e.pages, top);
        for (int i = 0; i < n; ++i)
            put(kDetail, false);
        put(kGroupFooter, false);
    }
    put(kSummary, false);
    return e;
}

// column is the item's position in the order items were added to the band, as the tests below rely
// on. Returns the first match, or null.
const TextItem* find(const LaidOutPage& p, BandKind band, int column = 0)
{
    for (const TextItem& t : p.items)
        if (t.band == band && t.column == column)
            return &t;
    return nullptr;
}

struct PaperCase {
    PaperSize paper;
    Orientation orientation;
    bool pagePerGroup;
};

class PaperTest : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PaperTest, PagesGroupsAndPageNumbersFollowTheBandHeights)
{
    Fixture f;
    // Only zones 1 and 2 get labels, so zone 3 shows the empty lookup.
    f.build(pointRows(), {{1, "Ground floor"}, {2, "First floor"}});
    store::AppState state;
    state.projectName = "Demo";
    state.projectVersion = "01.02.03";
    PageSetup ps;
    ps.paper = GetParam().paper;
    ps.orientation = GetParam().orientation;
    ps.marginTop = 12.5;
    Report r = makeReport(f, &state, ps, GetParam().pagePerGroup);
    FixedFontMetrics metrics;
    LaidOutReport out = layoutReport(r, metrics, {"2024-05-06 07:08"});

    Expected e = expectedLayout(ps, groupSizes(), GetParam().pagePerGroup);
    ASSERT_EQ(out.pageCount(), e.pages);

    const double bottom = ps.paperHeight() - ps.marginBottom - kPageFooter;
    std::vector<std::pair<int, double>> headers;
    std::vector<std::string> headerTexts, lookupTexts;
    std::vector<int> ids;
    for (const LaidOutPage& p : out.pages) {
        const TextItem* footer = find(p, BandKind::PageFooter);
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->text, "Page " + std::to_string(p.number) + " of " + std::to_string(e.pages));
        EXPECT_DOUBLE_EQ(footer->y, bottom);
        EXPECT_DOUBLE_EQ(footer->x + footer->width, ps.paperWidth() - ps.marginRight);

        const TextItem* project = find(p, BandKind::PageHeader, 0);
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(project->text, "Demo Version 01.02.03");
        EXPECT_EQ(find(p, BandKind::PageHeader, 1)->text, "2024-05-06 07:08");
        // On page 1 the 12 mm title band sits above the page header.
        EXPECT_DOUBLE_EQ(project->y, ps.marginTop + (p.number == 1 ? kTitle : 0));
        ASSERT_NE(find(p, BandKind::ColumnHeader), nullptr);
        EXPECT_EQ(find(p, BandKind::Title) != nullptr, p.number == 1);

        for (const TextItem& t : p.items) {
            if (t.band == BandKind::GroupHeader && t.column == 0) {
                headers.emplace_back(p.number, t.y);
                headerTexts.push_back(t.text);
            }
            if (t.band == BandKind::GroupHeader && t.column == 1)
                lookupTexts.push_back(t.text);
            if (t.band == BandKind::Detail && t.column == 0) {
                ids.push_back(std::stoi(t.text));
                EXPECT_LE(t.y + t.height, bottom + 1e-6);
                // No detail row may cross the page footer or rise into the header area.
                EXPECT_GE(t.y, ps.marginTop + kPageHeader + kColumnHeader - 1e-6);
            }
        }
    }
    ASSERT_EQ(headers.size(), e.groupHeaders.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        EXPECT_EQ(headers[i].first, e.groupHeaders[i].first) << "group " << i + 1;
        EXPECT_NEAR(headers[i].second, e.groupHeaders[i].second, 1e-6) << "group " << i + 1;
        EXPECT_EQ(headerTexts[i], "Zone " + std::to_string(i + 1));
    }
    ASSERT_GE(lookupTexts.size(), 3u);
    EXPECT_EQ(lookupTexts[0], "Ground floor");
    EXPECT_EQ(lookupTexts[1], "First floor");
    EXPECT_EQ(lookupTexts[2], ""); // no label: the lookup stays empty
    std::vector<int> all;
    for (int id = 1; id <= kRows; ++id)
        all.push_back(id);
    // Every id appears exactly once and in order, so page breaks lose and repeat no row.
    EXPECT_EQ(ids, all);

    const LaidOutPage& last = out.pages.back();
    const TextItem* summary = find(last, BandKind::Summary);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text, "End of report");
}

// Four paper and orientation pairs without a page per group, and two with it.
INSTANTIATE_TEST_SUITE_P(Papers, PaperTest,
                         ::testing::Values(PaperCase{PaperSize::Letter, Orientation::Portrait, false},
                                           PaperCase{PaperSize::Letter, Orientation::Landscape, false},
                                           PaperCase{PaperSize::A4, Orientation::Portrait, false},
                                           PaperCase{PaperSize::A4, Orientation::Landscape, false},
                                           PaperCase{PaperSize::Letter, Orientation::Portrait, true},
                                           PaperCase{PaperSize::A4, Orientation::Landscape, true}));

TEST(PageSetup, PaperSizesInMillimetres)
{
    struct Case {
        PaperSize paper;
        Orientation o;
        double w, h;
    } cases[] = {{PaperSize::Letter, Orientation::Portrait, 215.9, 279.4},
                 {PaperSize::Letter, Orientation::Landscape, 279.4, 215.9},
                 {PaperSize::A4, Orientation::Portrait, 210.0, 297.0},
                 {PaperSize::A4, Orientation::Landscape, 297.0, 210.0}};
    for (const Case& c : cases) {
        // Only one split of 10, 11, 12 and 13 sums to 22 and 24, so the first and third margins
        // are horizontal (10 + 12) and the second and fourth vertical (11 + 13).
        PageSetup ps{c.paper, c.o, 10, 11, 12, 13};
        EXPECT_DOUBLE_EQ(ps.paperWidth(), c.w);
        EXPECT_DOUBLE_EQ(ps.paperHeight(), c.h);
        EXPECT_DOUBLE_EQ(ps.printableWidth(), c.w - 22);
        EXPECT_DOUBLE_EQ(ps.printableHeight(), c.h - 24);
    }
    // 72 points make one inch, which is 25.4 mm.
    EXPECT_NEAR(pointsToMm(72), 25.4, 1e-9);
}

// Translates a few English texts and returns any other text unchanged.
class Dictionary : public i18n::Translator {
public:
    std::string Translate(const std::string& english) const override
    {
        static const std::map<std::string, std::string> words{{"Page %d of %d", "Seite %d von %d"},
                                                              {"Point Report", "Punktbericht"},
                                                              {"%s Version %s", "%s Fassung %s"},
                                                              {"Name", "Bezeichnung"},
                                                              {"End of report", "Ende"}};
        auto it = words.find(english);
        return it == words.end() ? english : it->second;
    }
};

TEST(Layout, TextsAreTranslatedBeforeTheirArgumentsGoIn)
{
    Fixture f;
    f.build({{1, 1, "A"}, {2, 1, "B"}});
    Dictionary de;
    store::AppState state;
    state.translator = &de;
    state.projectName = "Version %s"; // an argument is never translated or read as a format
    state.projectVersion = "01.00.00";
    Report r = makeReport(f, &state, PageSetup{}, false);
    LaidOutReport out = layoutReport(r, FixedFontMetrics{});
    ASSERT_EQ(out.pageCount(), 1);
    const LaidOutPage& p = out.pages[0];
    EXPECT_EQ(out.title, "Punktbericht");
    EXPECT_EQ(find(p, BandKind::Title)->text, "Punktbericht");
    // The format %s Version %s is translated to %s Fassung %s before the arguments go in, so the
    // project name's own %s and Version come out literally.
    EXPECT_EQ(find(p, BandKind::PageHeader)->text, "Version %s Fassung 01.00.00");
    EXPECT_EQ(find(p, BandKind::ColumnHeader, 1)->text, "Bezeichnung");
    EXPECT_EQ(find(p, BandKind::PageFooter)->text, "Seite 1 von 1");
    EXPECT_EQ(find(p, BandKind::Summary)->text, "Ende");
    EXPECT_EQ(out.detailTitles, (std::vector<std::string>{"Id", "Bezeichnung"}));
    // The dataset has two rows, so the cursor is left on the second.
    EXPECT_EQ(f.points->field("Name").asString(), "B") << "the data stay where the layout left them";
}

TEST(Layout, FilteredTableReportsOnlyItsRows)
{
    Fixture f;
    f.build(pointRows());
    // Zone 3 holds ids 47 to 69, because 2 × 23 + 1 = 47.
    f.points->filter("Zone = %d", 3);
    Report r = makeReport(f, nullptr, PageSetup{}, false);
    ASSERT_TRUE(r.hasData());
    LaidOutReport out = layoutReport(r, FixedFontMetrics{});
    std::vector<std::string> ids, headers;
    for (const LaidOutPage& p : out.pages)
        for (const TextItem& t : p.items) {
            if (t.band == BandKind::Detail && t.column == 0)
                ids.push_back(t.text);
            if (t.band == BandKind::GroupHeader && t.column == 0)
                headers.push_back(t.text);
        }
    ASSERT_EQ(ids.size(), std::size_t(kPerZone));
    EXPECT_EQ(ids.front(), std::to_string(2 * kPerZone + 1));
    EXPECT_EQ(headers, std::vector<std::string>{"Zone 3"});
}

TEST(Layout, EmptyDatasetStillMakesOnePage)
{
    Fixture f;
    f.build(pointRows());
    // No row matches, yet one page is made with its footer and summary; page-per-group adds no
    // pages when there are no groups.
    f.points->filter("Zone = %d", 999);
    Report r = makeReport(f, nullptr, PageSetup{}, true);
    EXPECT_FALSE(r.hasData());
    LaidOutReport out = layoutReport(r, FixedFontMetrics{});
    ASSERT_EQ(out.pageCount(), 1);
    EXPECT_EQ(find(out.pages[0], BandKind::PageFooter)->text, "Page 1 of 1");
    EXPECT_NE(find(out.pages[0], BandKind::Summary), nullptr);
    EXPECT_EQ(find(out.pages[0], BandKind::Detail), nullptr);
    EXPECT_EQ(find(out.pages[0], BandKind::GroupHeader), nullptr);
}

TEST(Layout, WrappedTextGrowsTheBand)
{
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
    } cases[] = {
        {"alpha beta gamma", 20, {"alpha beta", "gamma"}},
        {"abcdefghijklmnopqrstuvwxy", 20, {"abcdefghij", "klmnopqrst", "uvwxy"}},
        {"one\ntwo", 100, {"one", "two"}},
        {"", 20, {""}},
        {"short", 20, {"short"}},
    };
    // At 2 mm per character, a 20 mm column holds 10 characters: the break comes at a space where
    // one fits, a longer word is cut at 10, an embedded line feed always breaks, and empty text
    // keeps one empty line.
    for (const Case& c : cases) {
        Fixture f;
        f.build({{1, 1, c.text}});
        Report r(*f.points);
        r.detail.add(Item::dataField("Name", 10, c.width).wrapped());
        r.detail.add(Item::dataField("Id", 0, 8));
        r.summary.add(Item::label("end", 0, 10));
        LaidOutReport out = layoutReport(r, FixedFontMetrics{});
        const TextItem* d = find(out.pages[0], BandKind::Detail);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->lines, c.lines) << c.text;
        EXPECT_EQ(d->text, c.text);
        // The report has no title or header bands, so the detail starts at the top margin and the
        // summary follows it, 5 mm per wrapped line later.
        EXPECT_DOUBLE_EQ(find(out.pages[0], BandKind::Summary)->y, r.page.marginTop + 5.0 * double(c.lines.size()))
            << c.text;
    }
}

TEST(Layout, BandTallerThanAPageIsPlacedAndTheLayoutMovesOn)
{
    Fixture f;
    f.build({{1, 1, "x"}, {2, 1, "y"}});
    Report r(*f.points);
    // Taller than any page: each row gets a page of its own, and the layout goes on to the second
    // row instead of stopping.
    r.detail.height = 400;
    r.detail.add(Item::dataField("Name", 0, 20));
    LaidOutReport out = layoutReport(r, FixedFontMetrics{});
    ASSERT_EQ(out.pageCount(), 2);
    EXPECT_EQ(find(out.pages[1], BandKind::Detail)->text, "y");
}

TEST(Layout, PrintIfSuppressesABandForARow)
{
    Fixture f;
    f.build({{1, 1, "keep"}, {2, 1, "drop"}, {3, 1, "keep too"}});
    Report r(*f.points);
    r.detail.add(Item::dataField("Name", 0, 40));
    // A row that fails printIf takes no space: keep too is placed straight after keep, 5 mm down.
    r.detail.printIf = [](db::Dataset& ds) { return ds.field("Name").asString() != "drop"; };
    LaidOutReport out = layoutReport(r, FixedFontMetrics{});
    std::vector<std::string> names;
    for (const TextItem& t : out.pages[0].items)
        names.push_back(t.text);
    EXPECT_EQ(names, (std::vector<std::string>{"keep", "keep too"}));
    EXPECT_DOUBLE_EQ(out.pages[0].items[1].y, r.page.marginTop + 5);
}

TEST(Layout, ExportFilterNames)
{
    EXPECT_EQ(exportFilterName(ExportFormat::Csv), "Comma separated values (*.csv)");
    EXPECT_EQ(exportExtension(ExportFormat::Html), "html");
    Fixture f;
    f.build({});
    Report r(*f.points);
    // The laid-out report takes its export filter list from the report, so an empty list stays
    // empty.
    r.exportFilters = {};
    EXPECT_TRUE(layoutReport(r, FixedFontMetrics{}).exportFilters.empty());
}

} // namespace
