// The System Error Report: findings grouped by type and required version,
// each group under its heading, and the exports of the same pages.
#include "validate/system_error_report.h"

#include "image/project_fixture.h"

#include "reports/export.h"
#include "store/catalogue.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using reports::BandKind;
using reports::TextItem;

// One row for the temporary Errors table: the finding's type, its text and the version it
// requires.
struct Finding {
    int type;
    std::string description;
    std::string version;
};

class SystemErrorReportTest : public fixture::Project {
protected:
    SystemErrorReportTest()
    {
        // The Errors table is created in Tivel_Temp from the built-in catalogue definition before
        // any finding is added. The project name and version set here feed the page header.
        session.createTable("Tivel_Temp", store::Catalogue::builtIn().table("Errors", store::Place::Temp));
        state.projectName = "Harbour View";
        state.projectVersion = "01.02.03";
    }

    void findings(const std::vector<Finding>& rows)
    {
        // Rows are added in the order given; the tests rely on the report, not the insertion
        // order, to sort them.
        for (const Finding& f : rows)
            add("Errors", {{"Type", f.type}, {"Description", f.description}, {"VersionRequired", f.version}},
                "Tivel_Temp");
    }

    // The heading the shipped SystemErrors table gives a type.
    std::string headingText(int type)
    {
        db::Table t(session, "Tivel_Static", "SystemErrors");
        t.open();
        // Returns an empty string when SystemErrors has no row for the type; type 40, for example,
        // gives "".
        return t.find(type) ? t["Description"].asString() : std::string();
    }

    reports::LaidOutReport laidOut()
    {
        validate::TSystemErrorReport report(session, state);
        // The timestamp is passed as fixed text, so the header's right-hand item is predictable.
        return report.layout(metrics, "05/06/2024 07:08");
    }

    static std::vector<const TextItem*> items(const reports::LaidOutReport& r, BandKind kind)
    {
        // The pointers point into the given report and stay valid only while that report lives;
        // items are collected across all pages.
        std::vector<const TextItem*> out;
        for (const auto& p : r.pages)
            for (const TextItem& t : p.items)
                if (t.band == kind)
                    out.push_back(&t);
        return out;
    }

    // Group headings and detail lines in printed order, headings marked "# ".
    static std::vector<std::string> outline(const reports::LaidOutReport& r)
    {
        // Title, page header and page footer items are left out, so the outline compares only the
        // grouped content.
        std::vector<std::string> out;
        for (const auto& p : r.pages)
            for (const TextItem& t : p.items)
                if (t.band == BandKind::GroupHeader)
                    out.push_back("# " + t.text);
                else if (t.band == BandKind::Detail)
                    out.push_back(t.text);
        return out;
    }

    reports::FixedFontMetrics metrics;
};

TEST_F(SystemErrorReportTest, GroupsFindingsByTypeAndVersionUnderTheirHeadings)
{
    // With the fixture's marked translator, translated text comes out in angle brackets, as the
    // expected strings below show; the other tests leave the translator as the fixture set it and
    // expect the same text without brackets.
    state.translator = &marked;
    // Written in the order checks might write them, not the order printed.
    findings({{27, "AC Trouble Delay Value of 3 hours is required", ""},
              {2, "01:01:002, Bell 2, East", ""},
              {9, "01:02:004, Heat, Hall", "02.00.00"},
              {1, "Zone 3, Lobby, ", ""},
              {2, "01:01:001, Bell 1, West", ""},
              {9, "01:02:001, Heat, Store", "01.05.00"},
              {9, "01:02:003, Heat, Office", "01.05.00"},
              {40, "A finding without a heading", ""}});

    const reports::LaidOutReport r = laidOut();
    // Groups are ordered by type, then by version within a type (01.05.00 before 02.00.00 for type
    // 9), and lines by description within a group. A heading is the heading text, a space and the
    // version, so an empty version still leaves "<Heading >".
    const std::vector<std::string> expected{
        "# <" + headingText(1) + " >",
        "Zone 3, Lobby, ",
        "# <" + headingText(2) + " >",
        "01:01:001, Bell 1, West",
        "01:01:002, Bell 2, East",
        "# <" + headingText(9) + " 01.05.00>",
        "01:02:001, Heat, Store",
        "01:02:003, Heat, Office",
        "# <" + headingText(9) + " 02.00.00>",
        "01:02:004, Heat, Hall",
        "# <" + headingText(27) + " >",
        "AC Trouble Delay Value of 3 hours is required",
        "# < >", // no heading row: the group still prints
        "A finding without a heading",
    };
    EXPECT_EQ(outline(r), expected);
    // Guards against the two type 9 groups passing only because their heading is empty.
    EXPECT_FALSE(headingText(9).empty());

    EXPECT_EQ(r.title, "<System Error Report>");
    EXPECT_EQ(r.page.paper, reports::PaperSize::Letter);
    EXPECT_EQ(r.page.orientation, reports::Orientation::Portrait);
    ASSERT_EQ(r.pageCount(), 1);
    auto title = items(r, BandKind::Title);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0]->text, "<System Error Report>");
    auto header = items(r, BandKind::PageHeader);
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(header[0]->text, "<Harbour View Version 01.02.03>");
    EXPECT_EQ(header[1]->text, "05/06/2024 07:08");
    auto footer = items(r, BandKind::PageFooter);
    ASSERT_EQ(footer.size(), 1u);
    EXPECT_EQ(footer[0]->text, "<Page 1 of 1>");
}

TEST_F(SystemErrorReportTest, LongListRunsOverPagesWithHeaderAndPageNumberOnEach)
{
    std::vector<Finding> rows;
    // A type 2 heading without a version ends in a single space, and it is expected once, although
    // its 150 lines run over several pages.
    std::vector<std::string> expected{"# " + headingText(2) + " "};
    for (int a = 1; a <= 150; ++a) {
        char d[32];
        // Descriptions look like "01:03:001" through "01:03:150", so their text order is also
        // their numeric order.
        std::snprintf(d, sizeof d, "%2.2d:%2.2d:%3.3d, Bell, ", 1, 3, a);
        rows.push_back({2, d, ""});
        expected.push_back(d);
    }
    findings(rows);

    const reports::LaidOutReport r = laidOut();
    ASSERT_GE(r.pageCount(), 3);
    EXPECT_EQ(outline(r), expected);
    for (const auto& p : r.pages) {
        int project = 0, pageNumbers = 0;
        for (const TextItem& t : p.items) {
            // Each page must carry the project line exactly once and one footer with its own page
            // number out of the total.
            if (t.band == BandKind::PageHeader && t.text == "Harbour View Version 01.02.03")
                ++project;
            if (t.band == BandKind::PageFooter) {
                ++pageNumbers;
                EXPECT_EQ(t.text, "Page " + std::to_string(p.number) + " of " + std::to_string(r.pageCount()));
            }
            if (t.band == BandKind::Detail) { // nothing runs into the footer
                // A detail line's bottom must stay 5 units above the bottom margin, with 1e-6 of
                // slack for rounding.
                EXPECT_LE(t.y + t.height, r.page.paperHeight() - r.page.marginBottom - 5 + 1e-6);
            }
        }
        EXPECT_EQ(project, 1) << "page " << p.number;
        EXPECT_EQ(pageNumbers, 1) << "page " << p.number;
    }
}

TEST_F(SystemErrorReportTest, LongDescriptionWrapsWithoutLosingText)
{
    std::string longText;
    while (longText.size() < 240)
        longText += "Account 12 Normal Test String is invalid ";
    // The text is built past 240 characters and then cut to 255, so it may end inside a word.
    longText.resize(255);
    findings({{4, longText, ""}});
    const reports::LaidOutReport r = laidOut();
    auto detail = items(r, BandKind::Detail);
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0]->text, longText);
    ASSERT_GT(detail[0]->lines.size(), 1u);
    std::string joined;
    for (const std::string& l : detail[0]->lines)
        joined += (joined.empty() ? "" : " ") + l;
    EXPECT_EQ(joined, longText);
}

TEST_F(SystemErrorReportTest, ExportsCarryHeadingsAndFindingsInOrder)
{
    findings({{5, "Account 2 Account Number is invalid", ""},
              {3, "Default Alarm String is invalid", ""},
              {5, "Account 1 Account Number is invalid, \"A&B\" <x>", ""}});
    const reports::LaidOutReport r = laidOut();

    std::ostringstream text;
    reports::exportText(r, text);
    std::vector<std::string> lines;
    {
        std::istringstream in(text.str());
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
    }
    // Letter portrait: 98 columns between the margins, a line every 5 mm.
    ASSERT_GE(lines.size(), 10u);
    // The title is centred in 98 columns: (98 − 19) / 2 = 39.5, giving 39 leading spaces.
    EXPECT_EQ(lines[0], std::string(39, ' ') + "System Error Report");
    EXPECT_EQ(lines[1], "");
    // 29 characters of project line, 53 spaces and a 16-character timestamp fill the 98 columns
    // exactly.
    EXPECT_EQ(lines[2], "Harbour View Version 01.02.03" + std::string(53, ' ') + "05/06/2024 07:08");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], headingText(3));
    // Findings are indented three spaces under their heading, and a blank line separates the
    // groups.
    EXPECT_EQ(lines[5], "   Default Alarm String is invalid");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], headingText(5));
    // Within type 5, Account 1 prints before Account 2 although it was added after it.
    EXPECT_EQ(lines[8], "   Account 1 Account Number is invalid, \"A&B\" <x>");
    EXPECT_EQ(lines[9], "   Account 2 Account Number is invalid");
    // The page number is right-aligned: 87 spaces plus the 11 characters of "Page 1 of 1" make 98.
    EXPECT_EQ(lines.back(), std::string(87, ' ') + "Page 1 of 1");
    // A one-page export contains no form feed.
    EXPECT_EQ(text.str().find('\f'), std::string::npos);

    std::ostringstream csv;
    reports::exportCsv(r, csv);
    // The CSV has a Description header and CRLF line ends; a field containing a comma or a quote
    // is quoted, with its inner quotes doubled.
    EXPECT_EQ(csv.str(), "Description\r\n"
                         "Default Alarm String is invalid\r\n"
                         "\"Account 1 Account Number is invalid, \"\"A&B\"\" <x>\"\r\n"
                         "Account 2 Account Number is invalid\r\n");

    std::ostringstream html;
    reports::exportHtml(r, html);
    const std::string h = html.str();
    const std::vector<std::string> inOrder{"<h1><span>System Error Report</span></h1>",
                                           "Harbour View Version 01.02.03",
                                           "<h2><span>" + headingText(3) + " </span></h2>",
                                           "<td>Default Alarm String is invalid</td>",
                                           "<h2><span>" + headingText(5) + " </span></h2>",
                                           "<td>Account 1 Account Number is invalid, &quot;A&amp;B&quot; &lt;x&gt;</td>",
                                           "<td>Account 2 Account Number is invalid</td>"};
    // Each piece is searched for only after the end of the previous one, so the pieces must appear
    // in this order, not merely be present.
    std::size_t at = 0;
    for (const std::string& piece : inOrder) {
        std::size_t found = h.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece;
        at = found + piece.size();
    }
}

TEST_F(SystemErrorReportTest, EmptyListHasNoDataAndPrintsNoGroups)
{
    validate::TSystemErrorReport report(session, state);
    EXPECT_FALSE(report.hasData());
    EXPECT_EQ(report.rowCount(), 0);
    // Even with no findings the layout has one page, and the CSV holds only its header.
    const reports::LaidOutReport r = report.layout(metrics, "");
    EXPECT_EQ(r.pageCount(), 1);
    EXPECT_TRUE(outline(r).empty());
    std::ostringstream csv;
    reports::exportCsv(r, csv);
    EXPECT_EQ(csv.str(), "Description\r\n");
}

TEST_F(SystemErrorReportTest, ReportsTheListAsItStoodWhenMade)
{
    findings({{26, "", ""}});
    validate::TSystemErrorReport report(session, state);
    EXPECT_TRUE(report.hasData());
    EXPECT_EQ(report.rowCount(), 1);
    // The table is emptied after the report object was made, yet the report still lays out the
    // finding it read at construction.
    emptyTable("Errors", "Tivel_Temp");
    // Type 26 writes no description: the heading says it all.
    EXPECT_EQ(outline(report.layout(metrics, "")), (std::vector<std::string>{"# " + headingText(26) + " ", ""}));
    // The free function reads the now empty table and prints no groups.
    EXPECT_EQ(outline(validate::SystemErrorReport(session, state, metrics, "")), std::vector<std::string>{});
}

} // namespace
