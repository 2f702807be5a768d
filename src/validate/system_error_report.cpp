#include "system_error_report.h"

#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "store/app_state.h"

namespace validate {

namespace {

using reports::Align;
using reports::Item;

// Letter portrait; heights are whole lines of the text export (5 mm), so the
// exported text keeps the preview's shape.
constexpr double kLine = 5;
constexpr double kTitleHeight = 2 * kLine;
constexpr double kPageHeaderHeight = 2 * kLine; // project line, then a blank line
constexpr double kGroupGap = kLine;             // a blank line after each group
constexpr double kIndent = 6;                   // findings sit under their heading
constexpr double kPrintedAtWidth = 60;

const reports::Font kTitleFont{14, true, false};
const reports::Font kHeadingFont{10, true, false};

// Rows of one type may need different microcode versions (two compatibility
// checks write the same types), so the version is part of the order; within a
// group the rows follow the table's own key.
constexpr const char* kErrorsInReportOrder =
    "select * from Errors order by Type, VersionRequired, Description, Entry";

} // namespace

TSystemErrorReport::TSystemErrorReport(db::Session& session, const store::AppState& state) : state_(state)
{
    {
        db::Table headings(session, "Tivel_Static", "SystemErrors");
        headings.open();
        for (headings.first(); !headings.eof(); headings.next())
            headings_[headings["Index"].asInteger()] = headings["Description"].asString();
    }
    errors_ = session.query("Tivel_Temp", kErrorsInReportOrder);

    auto r = std::make_unique<reports::Report>(*errors_, &state_);
    r->title = "System Error Report";
    r->page.paper = reports::PaperSize::Letter;
    r->page.orientation = reports::Orientation::Portrait;

    r->titleBand.height = kTitleHeight;
    r->titleBand.add(Item::label("System Error Report", 0, 0, Align::Center).withFont(kTitleFont));

    const double printable = r->page.printableWidth();
    r->pageHeader.height = kPageHeaderHeight;
    r->pageHeader.add(
        Item::labelf("%s Version %s", {state_.projectName, state_.projectVersion}, 0, printable - kPrintedAtWidth));
    r->pageHeader.add(Item::printedAt(printable - kPrintedAtWidth, kPrintedAtWidth, Align::Right));

    // One group per type and version, as the heading names both.
    reports::Group g;
    g.key = [](db::Dataset& ds) { return ds["Type"].asString() + "\x1f" + ds["VersionRequired"].asString(); };
    g.header.height = kLine;
    g.header.add(Item::calculated(
                     [this](db::Dataset& ds) {
                         return heading(ds["Type"].asInteger(), ds["VersionRequired"].asString());
                     },
                     0, 0)
                     .withFont(kHeadingFont));
    g.footer.height = kGroupGap;
    r->groups.push_back(std::move(g));

    // A description is up to 255 characters: wrap it rather than cut it.
    r->detail.height = kLine;
    r->detail.add(Item::dataField("Description", kIndent, 0).wrapped().withTitle("Description"));

    r->pageFooter.height = kLine;
    r->pageFooter.add(Item::pageNumber(0, 0, Align::Right));
    report_ = std::move(r);
}

TSystemErrorReport::~TSystemErrorReport() = default;

int TSystemErrorReport::rowCount() const
{
    return errors_->recordCount();
}

std::string TSystemErrorReport::heading(int type, const std::string& versionRequired) const
{
    auto it = headings_.find(type);
    // A type without a heading row still gets its group; its heading is empty.
    const std::string text = it == headings_.end() ? std::string() : it->second;
    return state_.format("%s %s", text, versionRequired);
}

reports::LaidOutReport TSystemErrorReport::layout(const reports::FontMetrics& metrics,
                                                  const std::string& printedAt) const
{
    reports::LayoutOptions options;
    options.printedAt = printedAt;
    return reports::layoutReport(*report_, metrics, options);
}

reports::LaidOutReport SystemErrorReport(db::Session& session, const store::AppState& state,
                                         const reports::FontMetrics& metrics, const std::string& printedAt)
{
    TSystemErrorReport report(session, state);
    return report.layout(metrics, printedAt);
}

} // namespace validate
