/*
 * Checks each export form of a laid-out report: plain text byte for byte, CSV by reading it back
 * with a small RFC 4180 reader, HTML by a tag-balance scan and searches for escaped fragments, and
 * the dispatcher against the direct calls. Each test fills the fixture's point table, lays the
 * report out with FixedFontMetrics and writes into a string stream. smallReport is shared; its
 * title and the row names hold commas, quotes, angle brackets and ampersands so that every form's
 * escaping is exercised.
 */
#include "fixture.h"

#include "reports/export.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace reports;
using reportstest::Fixture;
using reportstest::PointRow;

namespace {

// Zones on pages of their own, so the text shows a page break.
Report smallReport(Fixture& f)
{
    // In the text export one character takes 2 mm, as the expected strings show: the 10 mm Id
    // header becomes five characters, Name at 12 mm starts in column 6, and Zones centred in 40 mm
    // (20 characters) gets 7 leading spaces.
    Report r(*f.points);
    r.title = "Zones & <Points>";
    r.titleBand.add(Item::label("Zones", 0, 40, Align::Center));
    r.columnHeader.add(Item::label("Id", 0, 10, Align::Right));
    r.columnHeader.add(Item::label("Name", 12, 30));
    Group g;
    g.key = [](db::Dataset& ds) { return ds.field("Zone").asString(); };
    // Each zone header starts a page, so two zones give the two pages of the exact text test; the
    // first zone stays on page 1 under the title.
    g.header.startNewPage = true;
    g.header.add(Item::calculated([](db::Dataset& ds) { return "Zone " + ds.field("Zone").asString(); }, 0, 30));
    r.groups.push_back(std::move(g));
    r.detail.add(Item::dataField("Id", 0, 10, Align::Right).withTitle("Id"));
    r.detail.add(Item::dataField("Name", 12, 30).withTitle("Name"));
    // Right-aligned in 60 mm, which is 30 characters, so the 11-character Page 1 of 2 gets 19
    // leading spaces.
    r.pageFooter.add(Item::pageNumber(0, 60, Align::Right));
    return r;
}

std::string blankLines(int n) { return std::string(std::size_t(n), '\n'); }

TEST(TextExport, SmallReportExactly)
{
    Fixture f;
    // Beta's comma and quotes are written unchanged in text; Gamma's name is cut to the 15
    // characters of its 30 mm column.
    f.build({{1, 1, "Alpha"}, {2, 1, "Beta, \"b\""}, {3, 2, "Gamma very long name that is cut"}});
    LaidOutReport out = layoutReport(smallReport(f), FixedFontMetrics{});
    ASSERT_EQ(out.pageCount(), 2);
    std::ostringstream s;
    exportText(out, s);

    // Letter portrait, 10 mm margins: the footer's line is (279.4 - 10 - 5 - 10) / 5 = 50.88, so line 51.
    const std::string footer1 = std::string(19, ' ') + "Page 1 of 2\n";
    const std::string footer2 = std::string(19, ' ') + "Page 2 of 2\n";
    // Counting lines from zero, 51 lines come before each footer: page 1 has 5 written lines and
    // 46 blank ones; page 2 repeats the column header but not the title, so 3 written and 48
    // blank.
    const std::string page1 = "       Zones\n"
                              "   Id Name\n"
                              "Zone 1\n"
                              "    1 Alpha\n"
                              "    2 Beta, \"b\"\n" +
                              blankLines(51 - 5) + footer1;
    const std::string page2 = "   Id Name\n"
                              "Zone 2\n"
                              "    3 Gamma very long\n" +
                              blankLines(51 - 3) + footer2;
    // Pages are joined by a form feed and a line feed, with nothing after the last page.
    EXPECT_EQ(s.str(), page1 + "\f\n" + page2);
}

TEST(TextExport, MultiLineItemsTakeTheirLinesAndUtf8CountsCharacters)
{
    Fixture f;
    // Ō and ü are two bytes each in UTF-8 but count as one character; the 20 mm column holds 10
    // characters, so the break falls after the 10 characters of Ōsaka-Süd-.
    f.build({{1, 1, "Zürich\nNorth"}, {2, 1, "Ōsaka-Süd-Ost"}});
    Report r(*f.points);
    r.detail.add(Item::dataField("Id", 0, 4, Align::Right));
    r.detail.add(Item::dataField("Name", 6, 20).wrapped());
    std::ostringstream s;
    // With no page footer nothing is padded, so the text ends after the last detail line;
    // continuation lines are indented to the Name column at 6 mm, character 3, while the Id column
    // stays blank.
    exportText(layoutReport(r, FixedFontMetrics{}), s);
    EXPECT_EQ(s.str(), " 1 Zürich\n"
                       "   North\n"
                       " 2 Ōsaka-Süd-\n"
                       "   Ost\n");
}

// RFC 4180, as a spreadsheet would read it.
std::vector<std::vector<std::string>> readCsv(const std::string& text)
{
    // Splits records at CRLF and fields at commas; inside quotes, commas, CR and LF belong to the
    // field and a doubled quote stands for one. A misplaced quote, a bare LF, an open quote at the
    // end or a last record without CRLF fails the test, but parsing goes on.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, inQuotes = false;
    std::size_t i = 0;
    auto endField = [&] {
        row.push_back(field);
        field.clear();
        quoted = false;
    };
    while (i < text.size()) {
        char c = text[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                i += 2;
                continue;
            }
            if (c == '"')
                inQuotes = false;
            else
                field += c;
            ++i;
            continue;
        }
        if (c == '"') {
            EXPECT_TRUE(field.empty() && !quoted) << "quote inside an unquoted field at " << i;
            inQuotes = quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            endField();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "bare line feed outside quotes at " << i;
            field += c;
        }
        ++i;
    }
    EXPECT_FALSE(inQuotes) << "unterminated quote";
    EXPECT_TRUE(row.empty() && field.empty()) << "last record not ended by CRLF";
    return rows;
}

TEST(CsvExport, ReadsBackAsTheDetailRows)
{
    const std::vector<PointRow> data{{1, 1, "Plain"},
                                     {2, 1, "Comma, here"},
                                     {3, 2, "Say \"hi\""},
                                     {4, 2, "Two\nlines"},
                                     {5, 3, "All, \"of\"\r\nthem"},
                                     {6, 3, ""}};
    Fixture f;
    f.build(data);
    Report r = smallReport(f);
    r.detail.items[1].wrapped(); // wrapping changes the picture, not the value
    std::ostringstream s;
    exportCsv(layoutReport(r, FixedFontMetrics{}), s);

    // Only the title row and the detail rows may appear: the report title, zone headers and page
    // footers must stay out of the CSV, and every value must come back unchanged.
    std::vector<std::vector<std::string>> expected{{"Id", "Name"}};
    for (const PointRow& p : data)
        expected.push_back({std::to_string(p.id), p.name});
    EXPECT_EQ(readCsv(s.str()), expected);
}

TEST(CsvExport, QuotesOnlyWhatNeedsIt)
{
    // A field is quoted only when it holds a comma, quote, LF or CR, with its quotes doubled;
    // empty fields and surrounding spaces are left as they are.
    struct Case {
        std::string in, out;
    } cases[] = {{"a", "a"}, {"", ""}, {"a,b", "\"a,b\""}, {"a\"b", "\"a\"\"b\""}, {"a\nb", "\"a\nb\""},
                 {"a\rb", "\"a\rb\""}, {" x ", " x "}};
    for (const Case& c : cases)
        EXPECT_EQ(csvField(c.in), c.out) << c.in;
}

// Every opened tag is closed in order; void elements stand alone.
void expectBalanced(const std::string& html)
{
    // The tag name is read up to the first space or slash, so attributes are ignored; DOCTYPE,
    // meta and br open nothing, and each closing tag must match the last tag still open.
    std::vector<std::string> open;
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string::npos) {
        std::size_t end = html.find('>', i);
        ASSERT_NE(end, std::string::npos);
        std::string tag = html.substr(i + 1, end - i - 1);
        i = end + 1;
        if (tag.rfind("!DOCTYPE", 0) == 0)
            continue;
        bool closing = !tag.empty() && tag[0] == '/';
        std::string name = tag.substr(closing ? 1 : 0, tag.find_first_of(" /", closing ? 1 : 0) - (closing ? 1 : 0));
        ASSERT_FALSE(name.empty()) << tag;
        for (char c : name)
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << "odd tag <" << tag << ">";
        if (name == "meta" || name == "br")
            continue;
        if (closing) {
            ASSERT_FALSE(open.empty()) << "</" << name << "> closes nothing";
            ASSERT_EQ(open.back(), name);
            open.pop_back();
        } else {
            open.push_back(name);
        }
    }
    EXPECT_TRUE(open.empty()) << open.size() << " tags left open";
}

TEST(HtmlExport, WellFormedEscapedAndSelfContained)
{
    Fixture f;
    f.build({{1, 1, "<b>bold</b> & \"quoted\" 'single'"},
             {2, 1, "Two\nlines"},
             {3, 2, "Ünïcode"},
             {4, 3, "<script>alert(1)</script>"}});
    Report r = smallReport(f);
    r.summary.add(Item::label("a > b", 0, 40));
    std::ostringstream s;
    exportHtml(layoutReport(r, FixedFontMetrics{}), s);
    const std::string html = s.str();

    expectBalanced(html);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<title>Zones &amp; &lt;Points&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("<td>&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot; &#39;single&#39;</td>"),
              std::string::npos);
    EXPECT_NE(html.find("<td>Two\nlines</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>Ünïcode</td>"), std::string::npos);
    EXPECT_NE(html.find("<p><span>a &gt; b</span></p>"), std::string::npos);
    // None of these may appear, so the page loads nothing from outside and runs no script.
    for (const char* banned : {"<script", "src=", "href=", "http:", "https:", "url(", "@import"})
        EXPECT_EQ(html.find(banned), std::string::npos) << banned;

    // One table per group, each under its heading and with the column titles.
    std::size_t at = 0;
    // Each search starts after the previous zone's table, so the headings must come in zone order,
    // each followed by its own table.
    for (const char* zone : {"Zone 1", "Zone 2", "Zone 3"}) {
        std::size_t heading = html.find(std::string("<h2><span>") + zone + "</span></h2>", at);
        ASSERT_NE(heading, std::string::npos) << zone;
        std::size_t table = html.find("<table>\n<thead><tr><th>Id</th><th>Name</th></tr></thead>", heading);
        ASSERT_NE(table, std::string::npos) << zone;
        at = table + 1;
    }
    EXPECT_EQ(html.find("<table>", at), std::string::npos);
    EXPECT_EQ(html.find("Page 1 of"), std::string::npos);
}

TEST(Export, DispatchMatchesTheFilters)
{
    Fixture f;
    f.build({{1, 1, "a"}});
    LaidOutReport out = layoutReport(smallReport(f), FixedFontMetrics{});
    // Only the formats the laid-out report lists are checked; each must give the same bytes
    // through exportReport as through its own function.
    for (ExportFormat fmt : out.exportFilters) {
        std::ostringstream a, b;
        exportReport(out, fmt, a);
        switch (fmt) {
        case ExportFormat::Text: exportText(out, b); break;
        case ExportFormat::Csv: exportCsv(out, b); break;
        case ExportFormat::Html: exportHtml(out, b); break;
        }
        EXPECT_EQ(a.str(), b.str());
    }
}

} // namespace
