#pragma once

#include "font_metrics.h"
#include "page_setup.h"

#include "db/dataset.h"
#include "i18n/format.h"
#include "store/app_state.h"

#include <functional>
#include <string>
#include <vector>

namespace reports {

enum class Align { Left, Center, Right };

enum class BandKind {
    Title,
    PageHeader,
    ColumnHeader,
    GroupHeader,
    Detail,
    GroupFooter,
    Summary,
    PageFooter,
    SubDetailHeader,
    SubDetail,
    SubDetailFooter
};

enum class ItemKind {
    Static,     // text translated, then its arguments inserted
    Field,      // a field of the report's dataset
    Lookup,     // a field of another dataset, found by key
    Calculated, // computed from the current row
    PageNumber, // "Page %d of %d", filled in once the page count is known
    PrintedAt,  // the date and time of printing the layout was given
};

using RowText = std::function<std::string(db::Dataset&)>;

// One thing printed in a band, placed in millimetres from the band's left
// edge (the left margin) and top.
struct Item {
    ItemKind kind = ItemKind::Static;
    double x = 0;
    double y = 0;
    double width = 0;
    Align align = Align::Left;
    Font font;
    bool wordWrap = false;
    std::string title; // column title of a detail item (CSV and HTML headings), translated

    std::string text; // Static: the English format; PageNumber: the English format
    std::vector<i18n::FormatArg> args;
    std::string field;       // Field: the field; Lookup: the key field of the report's dataset
    db::Dataset* lookup = nullptr;
    std::string lookupKey;   // Lookup: the key field in the looked-up dataset
    std::string lookupField; // Lookup: the field shown
    RowText calc;

    static Item label(std::string english, double x, double width, Align a = Align::Left);
    static Item labelf(std::string englishFormat, std::vector<i18n::FormatArg> args, double x, double width,
                       Align a = Align::Left);
    static Item dataField(std::string field, double x, double width, Align a = Align::Left);
    static Item lookupOf(std::string keyField, db::Dataset& other, std::string otherKey, std::string otherField,
                         double x, double width, Align a = Align::Left);
    static Item calculated(RowText fn, double x, double width, Align a = Align::Left);
    static Item pageNumber(double x, double width, Align a = Align::Right);
    static Item printedAt(double x, double width, Align a = Align::Left);

    Item& withTitle(std::string englishTitle) { title = std::move(englishTitle); return *this; }
    Item& withFont(Font f) { font = f; return *this; }
    Item& wrapped(bool on = true) { wordWrap = on; return *this; }
    Item& at(double top) { y = top; return *this; }
};

struct Band {
    double height = 0; // at least this tall; taller when its items need more room
    std::vector<Item> items;
    bool startNewPage = false; // group headers only
    std::function<bool(db::Dataset&)> printIf; // empty: always

    bool empty() const { return items.empty() && height <= 0; }
    Band& add(Item i) { items.push_back(std::move(i)); return *this; }
};

// A group of consecutive rows sharing a key. Header items that are calculated
// see the group's first row, footer items its last row.
struct Group {
    RowText key;
    Band header;
    Band footer;
};

// Rows of another dataset printed under each row of the report's own: the
// commands of an object, the members of a group. Before each master row the
// caller's onMasterRow narrows the dataset to that row (a filter or a
// master-detail link); its bands read the sub dataset.
struct SubDetail {
    db::Dataset* data = nullptr;
    std::function<void(db::Dataset& master)> onMasterRow;
    Band header;
    Band detail;
    Band footer;
    bool printWhenEmpty = false; // header and footer even without rows
};

enum class ExportFormat { Text, Csv, Html };

// A report bound to a dataset: a filtered table or a query, read in its order.
class Report {
public:
    Report(db::Dataset& data, const store::AppState* state = nullptr) : data_(&data), state_(state) {}

    std::string title;
    PageSetup page;
    Band titleBand;    // first page only, above the page header
    Band pageHeader;   // every page
    Band columnHeader; // every page, below the page header
    std::vector<Group> groups; // outermost first
    Band detail;
    std::vector<SubDetail> subDetails; // under each detail row, in order
    Band summary;
    Band pageFooter; // every page, at the bottom
    std::vector<ExportFormat> exportFilters{ExportFormat::Text, ExportFormat::Csv, ExportFormat::Html};

    db::Dataset& data() const { return *data_; }
    const store::AppState* state() const { return state_; }
    std::string translate(const std::string& english) const { return state_ ? state_->Translate(english) : english; }
    // False when the dataset has no row: the caller says "No Data to Report" instead.
    bool hasData() const { return !data_->isEmpty(); }

private:
    db::Dataset* data_;
    const store::AppState* state_;
};

// One positioned piece of text of a laid-out page: what a painter draws.
struct TextItem {
    double x = 0, y = 0, width = 0, height = 0; // page coordinates, mm from the paper's top left
    std::string text;               // the whole value
    std::vector<std::string> lines; // as laid out: wrapped and split at line breaks
    Font font;
    Align align = Align::Left;
    BandKind band = BandKind::Detail;
    int bandSeq = 0;  // which printed band it belongs to, counted over the whole report
    int column = 0;   // its item's index in the band
    int groupLevel = -1; // group headers and footers: the group's index
    std::string title;   // the item's translated column title
};

struct LaidOutPage {
    int number = 1;
    std::vector<TextItem> items;
};

struct LaidOutReport {
    std::string title; // translated
    PageSetup page;
    std::vector<LaidOutPage> pages;
    std::vector<ExportFormat> exportFilters;
    std::vector<std::string> detailTitles; // translated titles of the detail items, in item order
    int pageCount() const { return int(pages.size()); }
};

struct LayoutOptions {
    std::string printedAt; // what PrintedAt items show
};

// Pages of the report: bands stacked from the top margin down; a band that
// does not fit moves whole to the next page; page and column headers repeat;
// the page footer sits at the bottom margin; the summary follows the last row.
LaidOutReport layoutReport(const Report& report, const FontMetrics& metrics, const LayoutOptions& options = {});

// The filter list of a save dialog: "Text file (*.txt)" and so on, translated.
std::string exportFilterName(ExportFormat f, const store::AppState* state = nullptr);
std::string exportExtension(ExportFormat f);

} // namespace reports
