/*
 * Tests report rendering, the preview form's navigation and zoom, and its print and save paths,
 * all on a 300-row point report that SetUp lays out once with Qt font metrics. Pages are rendered
 * to images and judged by counting dark pixels. The form is driven in two ways: key events go to
 * its scroll area's viewport, and buttons are found by object name and clicked. The print and save
 * dialogs are replaced by lambdas that choose a file. Output files are checked by counting PDF
 * page objects, or by comparing their bytes with exportReport writing the same layout to a stream.
 */
#include "fixture.h"

#include "reports/export.h"
#include "reports/report.h"
#include "reports/ui/preview_form.h"
#include "reports/render/qt_font_metrics.h"
#include "reports/render/report_painter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

#include <QProcess>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sstream>

using namespace reports;
using reportstest::Fixture;
using reportstest::PointRow;

namespace {

// Enough rows for more than three pages, so that navigation steps to page 3, n - 2 and the last
// page land on different pages.
constexpr int kRows = 300;

// Fills the fixture with kRows points and builds a report over them with a centred title, Id and
// Name columns and a page number in each footer. The second row value is (id - 1) / 40 + 1, so
// rows come in runs of 40: ids 1 to 40 get 1, 41 to 80 get 2, and id 300 gets 8.
Report pointReport(Fixture& f, const store::AppState& state)
{
    std::vector<PointRow> rows;
    for (int id = 1; id <= kRows; ++id)
        rows.push_back({id, (id - 1) / 40 + 1, "Point " + std::to_string(id)});
    // build must run before the Report is constructed, because the Report is made from *f.points.
    f.build(rows);
    Report r(*f.points, &state);
    r.title = "Point Report";
    r.titleBand.add(Item::label("Point Report", 0, 0, Align::Center).withFont({14, true, false}));
    r.columnHeader.add(Item::label("Id", 0, 20, Align::Right));
    r.columnHeader.add(Item::label("Name", 24, 60));
    r.detail.add(Item::dataField("Id", 0, 20, Align::Right).withTitle("Id"));
    r.detail.add(Item::dataField("Name", 24, 60).withTitle("Name"));
    r.pageFooter.add(Item::pageNumber(0, 0, Align::Right));
    return r;
}

// Each test gets a fresh fixture, app state and temporary directory. Tests hand laid to the form,
// or copy it before changing its export filters.
struct PreviewTest : ::testing::Test {
    Fixture f;
    store::AppState state;
    QtFontMetrics metrics;
    LaidOutReport laid;
    QTemporaryDir tmp;

    void SetUp() override
    {
        Report r = pointReport(f, state);
        laid = layoutReport(r, metrics);
        // A fatal failure in SetUp skips the test body, so no test writes into a directory that
        // could not be created.
        ASSERT_TRUE(tmp.isValid());
    }

    // Full path of name inside the temporary directory, which is removed together with the outputs
    // written there.
    QString path(const char* name) const { return tmp.filePath(name); }
};

// Status line the form must show, e.g. page 2 of 8 gives "Page 2 of 8".
QString expectedStatus(int page, int count) { return QString("Page %1 of %2").arg(page).arg(count); }

// sendEvent delivers the press synchronously, so the form has handled it when press returns. No
// key release is sent.
void press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent ev(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &ev);
}

// A failed ASSERT returns only from this helper, so a missing button fails the test while the
// caller's later checks still run.
void click(TPreviewForm& form, const char* buttonName)
{
    auto* b = form.findChild<QToolButton*>(buttonName);
    ASSERT_NE(b, nullptr) << buttonName;
    b->click();
}

QByteArray readAll(const QString& file)
{
    QFile f(file);
    // A file that cannot be opened reads as an empty array, so a missing output fails the content
    // checks that follow.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pages of a PDF, counted on its page objects (not the page tree, "/Pages").
int pdfPages(const QByteArray& pdf)
{
    // The lookahead rejects a following letter, so "/Type /Pages" is skipped while "/Type/Page"
    // followed by a space, slash or bracket counts.
    static const QRegularExpression page(R"(/Type\s*/Page(?![a-zA-Z]))");
    int n = 0;
    // Latin-1 maps every byte to one character, so binary stream data cannot break the match. Each
    // match counts as one page.
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++n;
    return n;
}

// Counts pixels with a gray level below 128 and, when box is given, returns their bounding
// rectangle. A default QRect is null, so the first dark pixel becomes the box and later ones widen
// it. An image with no dark pixels gives 0 and a null box.
int darkPixels(const QImage& img, QRect* box = nullptr)
{
    int n = 0;
    QRect b;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                ++n;
                b |= QRect(x, y, 1, 1);
            }
    if (box)
        *box = b;
    return n;
}

} // namespace

// Line heights must fall just above the font size, and widths of repeated text must add up within
// 5%. Going from 10 to 20 points must give at least 1.8 times the width, and empty text measures
// zero.
TEST(QtFontMetricsTest, MeasuresInMillimetres)
{
    QtFontMetrics m;
    struct Case {
        Font font;
        double minLine, maxLine; // a line is a little more than the font's size
    } cases[] = {{{10, false, false}, 3.5, 6.0}, {{14, true, false}, 4.9, 8.4}, {{8, false, true}, 2.8, 4.8}};
    for (const Case& c : cases) {
        EXPECT_GT(m.lineHeight(c.font), c.minLine) << c.font.size;
        EXPECT_LT(m.lineHeight(c.font), c.maxLine) << c.font.size;
        const double one = m.textWidth("Zone 12", c.font);
        EXPECT_GT(one, 0);
        EXPECT_NEAR(m.textWidth("Zone 12Zone 12", c.font), 2 * one, one * 0.05);
    }
    EXPECT_GT(m.textWidth("MMMM", {20, false, false}), 2 * m.textWidth("MMMM", {10, false, false}) * 0.9);
    EXPECT_DOUBLE_EQ(m.textWidth("", {}), 0);
}

// Places one text item at 50 mm by 100 mm, 80 by 5 mm in size, and renders it at 4 dots per
// millimetre. Its ink must stay inside the box and sit against the edge its alignment names.
TEST(ReportPainterTest, DrawsItemsWhereTheLayoutPutsThem)
{
    struct Case {
        Align align;
        bool nearLeft;
    } cases[] = {{Align::Left, true}, {Align::Right, false}};
    for (const Case& c : cases) {
        LaidOutReport r;
        r.page.paper = PaperSize::A4;
        TextItem t;
        t.x = 50, t.y = 100, t.width = 80, t.height = 5;
        t.text = "WWW";
        t.lines = {"WWW"};
        t.align = c.align;
        r.pages.push_back({1, {t}});
        const double dots = 4;
        QImage img = renderPage(r, 0, dots);
        // A4 is 210 by 297 mm, so 4 dots per millimetre gives 840 by 1188 pixels.
        EXPECT_EQ(img.size(), QSize(840, 1188));
        QRect box;
        ASSERT_GT(darkPixels(img, &box), 0);
        // The item spans x 200 to 520 and y 400 to 420, with a pixel or two allowed at the edges.
        EXPECT_GE(box.left(), 50 * dots - 1);
        EXPECT_LE(box.right(), 130 * dots + 1);
        EXPECT_GE(box.top(), 100 * dots - 1);
        EXPECT_LE(box.bottom(), 105 * dots + 2);
        // "WWW" is narrower than 80 mm, so its ink starts within 8 pixels of the left edge when
        // left aligned and ends within 8 pixels of the right edge when right aligned.
        if (c.nearLeft)
            EXPECT_LT(box.left(), 50 * dots + 8);
        else
            EXPECT_GT(box.right(), 130 * dots - 8);
    }
}

// Each page is rendered at 2 dots per millimetre and must not come out blank.
TEST_F(PreviewTest, EveryPageRendersSomething)
{
    ASSERT_GT(laid.pageCount(), 3);
    for (int i = 0; i < laid.pageCount(); ++i)
        EXPECT_GT(darkPixels(renderPage(laid, i, 2)), 0) << i;
}

TEST_F(PreviewTest, KeysAndButtonsMoveThroughPagesAndTheStatusFollows)
{
    const int n = laid.pageCount();
    ASSERT_GT(n, 3);
    TPreviewForm form(laid, state);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Report Preview");
    EXPECT_EQ(form.statusText(), expectedStatus(1, n));

    // Keys go to the scroll area's viewport, and the form must handle them from there.
    QWidget* control = form.findChild<QScrollArea*>()->viewport();
    struct Step {
        const char* what;
        std::function<void()> act;
        int page;
    } steps[] = {
        {"PageDown", [&] { press(control, Qt::Key_PageDown); }, 2},
        {"Shift+PageDown", [&] { press(control, Qt::Key_PageDown, Qt::ShiftModifier); }, 3},
        {"Ctrl+PageDown", [&] { press(control, Qt::Key_PageDown, Qt::ControlModifier); }, n},
        {"PageDown at the end", [&] { press(control, Qt::Key_PageDown); }, n},
        {"PageUp", [&] { press(control, Qt::Key_PageUp); }, n - 1},
        {"Shift+PageUp", [&] { press(control, Qt::Key_PageUp, Qt::ShiftModifier); }, n - 2},
        {"Ctrl+PageUp", [&] { press(control, Qt::Key_PageUp, Qt::ControlModifier); }, 1},
        {"PageUp at the start", [&] { press(control, Qt::Key_PageUp); }, 1},
        {"Ctrl+Shift+PageDown is not Ctrl alone", [&] { press(control, Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier); }, 2},
        {"End", [&] { press(control, Qt::Key_End); }, n},
        {"Home", [&] { press(control, Qt::Key_Home); }, 1},
        {"Next Page", [&] { click(form, "nextPageButton"); }, 2},
        {"Last Page", [&] { click(form, "lastPageButton"); }, n},
        {"Previous Page", [&] { click(form, "previousPageButton"); }, n - 1},
        {"First Page", [&] { click(form, "firstPageButton"); }, 1},
        {"Previous Page at the start", [&] { click(form, "previousPageButton"); }, 1},
    };
    // Steps run in order, each starting where the previous one stopped. Plain and Shift moves go
    // one page, Ctrl jumps to the end, moves stop at the first and last page, and
    // Ctrl+Shift+PageDown from page 1 goes only to page 2.
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(form.pageNumber(), s.page) << s.what;
        EXPECT_EQ(form.statusText(), expectedStatus(s.page, n)) << s.what;
    }

    // Escape hides the form.
    press(control, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(PreviewTest, ZoomModesChangeThePageShown)
{
    TPreviewForm form(laid, state);
    // Leaving any maximised state lets resize set 900 by 500. A wide, short window makes
    // fit-to-page narrower than fit-to-width.
    form.setWindowState(Qt::WindowNoState);
    form.resize(900, 500);
    form.show();
    // Processes the pending show and resize so the viewport and page sizes are final before they
    // are read.
    QApplication::processEvents();
    EXPECT_EQ(form.zoom(), TPreviewForm::Zoom::ToWidth);
    EXPECT_TRUE(form.findChild<QAction*>("zoomToWidthAction")->isChecked());
    const QSize viewport = form.findChild<QScrollArea*>()->viewport()->size();
    const QSize width = form.shownPageSize();

    click(form, "zoomToFitButton");
    EXPECT_EQ(form.zoom(), TPreviewForm::Zoom::ToFit);
    EXPECT_TRUE(form.findChild<QAction*>("zoomToFitAction")->isChecked());
    const QSize fit = form.shownPageSize();
    EXPECT_LE(fit.height(), viewport.height());
    EXPECT_LE(fit.width(), viewport.width());
    EXPECT_LT(fit.width(), width.width());
    // Fit to width fills more than half of the viewport's width without exceeding it.
    EXPECT_GT(width.width(), viewport.width() / 2);
    EXPECT_LE(width.width(), viewport.width());

    click(form, "zoom100Button");
    EXPECT_EQ(form.zoom(), TPreviewForm::Zoom::Percent100);
    // Pixels per millimetre come from the logical DPI: 96 dpi gives about 3.78, so a 210 mm page
    // shows about 794 pixels wide. One pixel of rounding is allowed.
    const double dots = form.logicalDpiX() / 25.4;
    EXPECT_NEAR(form.shownPageSize().width(), laid.page.paperWidth() * dots, 1.0);
    EXPECT_NEAR(form.shownPageSize().height(), laid.page.paperHeight() * dots, 1.0);
}

// Each case prints through a fresh form into a PDF. The range case prints pages 2 and 3, and the
// copies case prints page 2 twice, which must appear as two page objects.
TEST_F(PreviewTest, PrintAcceptedWritesTheChosenPages)
{
    const int n = laid.pageCount();
    struct Case {
        const char* file;
        int from, to; // 0: all pages
        int copies;
        int expectedPages;
    } cases[] = {{"all.pdf", 0, 0, 1, n}, {"range.pdf", 2, 3, 1, 2}, {"copies.pdf", 2, 2, 2, 2}};
    for (const Case& c : cases) {
        TPreviewForm form(laid, state);
        form.show();
        int offeredPages = 0;
        // The hook stands in for the modal dialog. It receives the printer to set up and the page
        // count, and returning true accepts.
        form.printDialog = [&](QPrinter& printer, int pageCount, QWidget*) {
            offeredPages = pageCount;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path(c.file));
            printer.setCopyCount(c.copies);
            if (c.from > 0) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(c.from, c.to);
            }
            return true;
        };
        click(form, "printButton");
        // The dialog is always offered every page, whatever range the case then chooses.
        EXPECT_EQ(offeredPages, n);
        const QByteArray pdf = readAll(path(c.file));
        EXPECT_TRUE(pdf.startsWith("%PDF-")) << c.file;
        EXPECT_EQ(pdfPages(pdf), c.expectedPages) << c.file;
        EXPECT_TRUE(form.isVisible());
    }
}

// When the hook returns false, its printer settings must be dropped: no file appears, the form
// stays open and the page is unchanged.
TEST_F(PreviewTest, PrintCancelledWritesNothingAndStaysOpen)
{
    TPreviewForm form(laid, state);
    form.show();
    bool asked = false;
    form.printDialog = [&](QPrinter& printer, int, QWidget*) {
        asked = true;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path("cancel.pdf"));
        return false;
    };
    click(form, "printButton");
    EXPECT_TRUE(asked);
    EXPECT_FALSE(QFile::exists(path("cancel.pdf")));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.statusText(), expectedStatus(1, laid.pageCount()));
}

// Filter index 0 saves a PDF, and 1 to 3 choose the text, CSV and HTML exports in the order
// offered. Exports must match exportReport on the same layout byte for byte.
TEST_F(PreviewTest, SaveWritesThePdfOrTheChosenExport)
{
    struct Case {
        const char* file;
        int filter;
        std::optional<ExportFormat> format; // none: PDF
    } cases[] = {{"report.pdf", 0, std::nullopt},
                 {"report.txt", 1, ExportFormat::Text},
                 {"report.csv", 2, ExportFormat::Csv},
                 {"report.html", 3, ExportFormat::Html}};
    for (const Case& c : cases) {
        TPreviewForm form(laid, state);
        form.show();
        QString title;
        QStringList offered;
        // The hook stands in for the file dialog and returns the file and filter index. The title
        // and filters it received are checked after the click.
        form.saveDialog = [&](QWidget*, const QString& t, const QStringList& filters) {
            title = t;
            offered = filters;
            return std::optional<SaveChoice>(SaveChoice{path(c.file), c.filter});
        };
        click(form, "saveButton");
        EXPECT_EQ(title, "Save report");
        EXPECT_EQ(offered, (QStringList{"PDF file (*.pdf)", "Text file (*.txt)", "Comma separated values (*.csv)",
                                        "HTML document (*.html)"}));
        const QByteArray written = readAll(path(c.file));
        if (!c.format) {
            EXPECT_TRUE(written.startsWith("%PDF-"));
            EXPECT_EQ(pdfPages(written), laid.pageCount());
            // A standard converter turns every page into a picture with the report on it.
            QProcess convert;
            // Requires pdftoppm on the path. At 30 dpi it writes one PNG per page, named from the
            // page prefix, into the temporary directory.
            convert.start("pdftoppm", {"-png", "-r", "30", path(c.file), path("page")});
            // Waits up to 60 seconds. A timeout or a non-zero exit stops the test and shows the
            // tool's error output.
            ASSERT_TRUE(convert.waitForFinished(60000));
            ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
            // There must be as many PNGs as laid-out pages, and each must have more than 50 dark
            // pixels.
            const QStringList pages = QDir(QFileInfo(path("page")).absolutePath()).entryList({"page-*.png"});
            EXPECT_EQ(pages.size(), laid.pageCount());
            for (const QString& png : pages)
                EXPECT_GT(darkPixels(QImage(QFileInfo(path("page")).absolutePath() + "/" + png)), 50) << png.toStdString();
        } else {
            std::ostringstream expected;
            exportReport(laid, *c.format, expected);
            // A non-empty expectation keeps the comparison from passing when both sides are empty.
            EXPECT_FALSE(expected.str().empty());
            EXPECT_EQ(written.toStdString(), expected.str()) << c.file;
        }
    }
}

// PDF is always offered first, followed only by the carried formats in their carried order. Index
// 1 must choose the first carried format.
TEST_F(PreviewTest, SaveOffersOnlyTheFiltersTheReportCarries)
{
    struct Case {
        std::vector<ExportFormat> carried;
        QStringList offered;
    } cases[] = {{{}, {"PDF file (*.pdf)"}},
                 {{ExportFormat::Csv}, {"PDF file (*.pdf)", "Comma separated values (*.csv)"}},
                 {{ExportFormat::Html, ExportFormat::Text},
                  {"PDF file (*.pdf)", "HTML document (*.html)", "Text file (*.txt)"}}};
    for (const Case& c : cases) {
        LaidOutReport r = laid;
        r.exportFilters = c.carried;
        TPreviewForm form(r, state);
        QStringList offered;
        form.saveDialog = [&](QWidget*, const QString&, const QStringList& filters) {
            offered = filters;
            // Chooses index 0 (PDF) when nothing is carried, otherwise index 1.
            return std::optional<SaveChoice>(SaveChoice{path("only.out"), c.carried.empty() ? 0 : 1});
        };
        click(form, "saveButton");
        EXPECT_EQ(offered, c.offered);
        // Entry 1 is the first carried filter, never one the report lacks.
        if (c.carried.empty()) {
            EXPECT_TRUE(readAll(path("only.out")).startsWith("%PDF-"));
        } else {
            std::ostringstream expected;
            exportReport(r, c.carried.front(), expected);
            EXPECT_EQ(readAll(path("only.out")).toStdString(), expected.str());
        }
        // Removes the output so the next case cannot read this case's file.
        QFile::remove(path("only.out"));
    }
}
