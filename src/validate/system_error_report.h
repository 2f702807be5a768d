#pragma once

// The System Error Report: the findings of the last validation or
// compatibility check (the scratch table Errors in Tivel_Temp), grouped by
// finding type and required microcode version under the heading of the type.
// Free of any toolkit, so the command line can print and export it too.

#include "reports/font_metrics.h"
#include "reports/report.h"

#include <map>
#include <memory>
#include <string>

namespace db {
class Query;
class Session;
} // namespace db
namespace store {
struct AppState;
}

namespace validate {

class TSystemErrorReport {
public:
    // Reads the error list and the headings now; the report shows them as they
    // were at this moment.
    TSystemErrorReport(db::Session& session, const store::AppState& state);
    ~TSystemErrorReport();
    TSystemErrorReport(const TSystemErrorReport&) = delete;
    TSystemErrorReport& operator=(const TSystemErrorReport&) = delete;

    // False when the error list is empty.
    bool hasData() const { return report_->hasData(); }
    int rowCount() const;
    const reports::Report& report() const { return *report_; }

    // printedAt: the date and time printed under the title.
    reports::LaidOutReport layout(const reports::FontMetrics& metrics, const std::string& printedAt) const;

    // The heading of a group: the type's text from SystemErrors, then the
    // version the findings need (empty for validation findings).
    std::string heading(int type, const std::string& versionRequired) const;

private:
    const store::AppState& state_;
    std::map<int, std::string> headings_; // SystemErrors: Index -> Description
    std::unique_ptr<db::Query> errors_;
    std::unique_ptr<reports::Report> report_;
};

// The report laid out in one call, for callers that only render or export it.
reports::LaidOutReport SystemErrorReport(db::Session& session, const store::AppState& state,
                                         const reports::FontMetrics& metrics, const std::string& printedAt);

} // namespace validate
