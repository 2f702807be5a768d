// Rows of a second dataset printed under each row of the report's own.
#include "reports/export.h"
#include "reports/font_metrics.h"
#include "reports/report.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace reports;

namespace {

// The text of every laid-out band in order, as "kind:text".
std::vector<std::string> bands(const LaidOutReport& laid)
{
    std::vector<std::string> out;
    int seq = -1;
    for (const auto& page : laid.pages)
        for (const auto& t : page.items) {
            if (t.band == BandKind::PageFooter || t.band == BandKind::PageHeader)
                continue;
            const char* kind = t.band == BandKind::Detail            ? "D"
                               : t.band == BandKind::SubDetailHeader ? "H"
                               : t.band == BandKind::SubDetail       ? "S"
                               : t.band == BandKind::SubDetailFooter ? "F"
                                                                     : "?";
            if (t.bandSeq != seq)
                out.push_back(std::string(kind) + ":" + t.text);
            else
                out.back() += "|" + t.text;
            seq = t.bandSeq;
        }
    return out;
}

TEST(SubDetail, EachMasterRowIsFollowedByItsOwnRows)
{
    reportstest::Fixture f;
    f.build({{1, 10, "Smoke 1"}, {2, 10, "Smoke 2"}, {3, 30, "Heat 3"}}, {{10, "Hall"}, {20, "Stairs"}, {30, "Plant"}});
    Report r(*f.zones);
    r.detail.add(Item::dataField("Label", 0, 40).withTitle("Zone"));
    SubDetail points;
    points.data = f.points.get();
    points.onMasterRow = [&](db::Dataset& zone) { f.points->filter("Zone = %d", zone.field("Zone").asInteger()); };
    points.header.add(Item::label("Points", 5, 40));
    points.detail.add(Item::dataField("Name", 5, 40));
    points.footer.add(Item::calculated([](db::Dataset& d) { return "last " + d.field("Name").asString(); }, 5, 40));
    r.subDetails.push_back(points);

    FixedFontMetrics metrics;
    const LaidOutReport laid = layoutReport(r, metrics);
    EXPECT_EQ(bands(laid), (std::vector<std::string>{"D:Hall", "H:Points", "S:Smoke 1", "S:Smoke 2", "F:last Smoke 2",
                                                     "D:Stairs", // no points: nothing under it
                                                     "D:Plant", "H:Points", "S:Heat 3", "F:last Heat 3"}));

    // The CSV export lists the report's own rows only.
    std::ostringstream csv;
    exportCsv(laid, csv);
    EXPECT_EQ(csv.str(), "Zone\r\nHall\r\nStairs\r\nPlant\r\n");

    // The HTML page keeps its tables whole around the rows under a row.
    std::ostringstream html;
    exportHtml(laid, html);
    auto count = [&](const std::string& tag) {
        std::size_t n = 0;
        for (auto at = html.str().find(tag); at != std::string::npos; at = html.str().find(tag, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<table"), count("</table>"));
    EXPECT_EQ(count("<td>Smoke 2</td>"), 1u);

    // Shown even without rows when asked.
    r.subDetails[0].printWhenEmpty = true;
    const auto withEmpty = bands(layoutReport(r, metrics));
    EXPECT_EQ(withEmpty[5], "D:Stairs");
    EXPECT_EQ(withEmpty[6], "H:Points");
}

} // namespace
