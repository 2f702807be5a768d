/*
 * Shows a laid-out report page by page in a maximised dialog, with zoom modes, page navigation,
 * printing and saving. Every change of page, zoom or size ends in renderShownPage, which picks a
 * scale in device dots per millimetre and renders the current page to a pixmap; page_ is 1-based
 * and kept within 1 and the page count. Print and save call through the printDialog and saveDialog
 * function members, which default to the platform dialogs, inside gui::runGuarded. An
 * application-wide event filter hands key presses in this window to handleKey.
 */
#include "preview_form.h"

#include "reports/render/report_painter.h"
#include "reports/ui/report_printer.h"

#include "app/gui/error_box.h"
#include "app/gui/translate_form.h"
#include "reports/export.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace reports {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

TPreviewForm::TPreviewForm(LaidOutReport report, const store::AppState& state, QWidget* parent, const QFont& font)
    : QDialog(parent), report_(std::move(report)), state_(state), font_(font)
{
    setObjectName("PreviewForm");
    setWindowTitle("Report Preview");
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowState(Qt::WindowMaximized);
    // Print and save call whatever is stored in these two members and do nothing when one is null.
    printDialog = &TPreviewForm::platformPrintDialog;
    saveDialog = &TPreviewForm::platformSaveDialog;

    toolbar_ = new QToolBar(this);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* zooms = new QActionGroup(this);
    zooms->setExclusive(true);
    // The group is exclusive, so checking one zoom action unchecks the others.
    for (QAction* a : {action("zoom100Action", "Zoom 100%", &TPreviewForm::zoom100),
                       action("zoomToFitAction", "Zoom To Fit", &TPreviewForm::zoomToFit),
                       action("zoomToWidthAction", "Zoom To Width", &TPreviewForm::zoomToWidth)}) {
        a->setCheckable(true);
        zooms->addAction(a);
    }
    // Starts checked; setZoom keeps the checks in step with zoom_ from then on.
    findChild<QAction*>("zoomToWidthAction")->setChecked(true);
    toolbar_->addSeparator();
    action("firstPageAction", "First Page", &TPreviewForm::firstPage);
    action("previousPageAction", "Previous Page", &TPreviewForm::previousPage);
    action("nextPageAction", "Next Page", &TPreviewForm::nextPage);
    action("lastPageAction", "Last Page", &TPreviewForm::lastPage);
    toolbar_->addSeparator();
    action("printAction", "Print", &TPreviewForm::print);
    action("saveAction", "Save", &TPreviewForm::save);

    pageView_ = new QLabel(this);
    pageView_->setObjectName("pageView");
    pageView_->setAlignment(Qt::AlignCenter);
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setWidget(pageView_);

    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    // Empty at design time: the translation pass keeps it empty and the page
    // position is written after it, on every show.
    status_ = new QLabel(statusBar_);
    status_->setObjectName("pageStatus");
    statusBar_->addWidget(status_, 1);

    close_ = new QPushButton("Close", this);
    close_->setObjectName("closeButton");
    // Not auto-default, so Enter does not close the preview when the button has the focus.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar_);
    layout->addWidget(scroll_, 1);
    layout->addLayout(bottom);
    layout->addWidget(statusBar_);

    // The form sees the keys before its controls, whichever has the focus.
    qApp->installEventFilter(this);
    gui::translateOnShow(this, state_);
    // Writes the status and draws the page now; showEvent does both again once the translation has
    // run.
    showPageNumber();
    renderShownPage();
}

// Removes the application-wide filter so no key event reaches a destroyed form.
TPreviewForm::~TPreviewForm() { qApp->removeEventFilter(this); }

// Creates a toolbar action that calls slot, and names its toolbar button after it, e.g.
// zoom100Action gives zoom100Button.
QAction* TPreviewForm::action(const char* name, const char* english, void (TPreviewForm::*slot)())
{
    auto* a = new QAction(english, this);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    toolbar_->addAction(a);
    if (QWidget* w = toolbar_->widgetForAction(a))
        w->setObjectName(QString(name).replace("Action", "Button"));
    return a;
}

void TPreviewForm::zoom100() { setZoom(Zoom::Percent100); }
void TPreviewForm::zoomToFit() { setZoom(Zoom::ToFit); }
void TPreviewForm::zoomToWidth() { setZoom(Zoom::ToWidth); }
void TPreviewForm::firstPage() { goTo(1); }
void TPreviewForm::previousPage() { goTo(page_ - 1); }
void TPreviewForm::nextPage() { goTo(page_ + 1); }
void TPreviewForm::lastPage() { goTo(pageCount()); }

void TPreviewForm::setZoom(Zoom z)
{
    // Drawn for the viewport as it is now; a resize still to come draws the
    // page again (resizeEvent).
    zoom_ = z;
    const char* name = z == Zoom::Percent100 ? "zoom100Action" : z == Zoom::ToFit ? "zoomToFitAction" : "zoomToWidthAction";
    if (QAction* a = findChild<QAction*>(name))
        a->setChecked(true);
    renderShownPage();
}

void TPreviewForm::goTo(int page)
{
    // Clamping keeps Previous on page 1 and Next on the last page; with no pages, max(1, 0) gives
    // page 1.
    page_ = std::clamp(page, 1, std::max(1, pageCount()));
    showPageNumber();
    renderShownPage();
}

void TPreviewForm::showPageNumber()
{
    status_->setText(qs(state_.format("Page %d of %d", page_, pageCount())));
}

QString TPreviewForm::statusText() const { return status_->text(); }

QSize TPreviewForm::shownPageSize() const { return pageView_->pixmap().size(); }

void TPreviewForm::renderShownPage()
{
    const double w = report_.page.paperWidth(), h = report_.page.paperHeight();
    // Screen dots per millimetre, e.g. 96 dpi gives about 3.78.
    const double screen = logicalDpiX() / 25.4;
    // Room left for the page inside the scroll area, a small border around it.
    const QSize room = scroll_->viewport()->size() - QSize(16, 16);
    double dots = screen;
    if (zoom_ == Zoom::ToWidth) {
        const int bar = scroll_->verticalScrollBar()->sizeHint().width();
        // The vertical scroll bar's width is left free so the page still fits when the bar
        // appears; a room 816 wide, a bar of 16 and A4 at 210 mm give 800 / 210, about 3.81.
        dots = std::max(1, room.width() - bar) / w;
    } else if (zoom_ == Zoom::ToFit) {
        // The smaller of the two scales shows the whole page; max(1, …) keeps the scale positive
        // in a tiny viewport.
        dots = std::min(std::max(1, room.width()) / w, std::max(1, room.height()) / h);
    }
    if (pageCount() == 0) {
        pageView_->clear();
        return;
    }
    // page_ is 1-based; renderPage takes an index from 0.
    pageView_->setPixmap(QPixmap::fromImage(renderPage(report_, page_ - 1, dots, font_)));
    // The label takes the pixmap's size, so the scroll area can scroll it.
    pageView_->adjustSize();
}

void TPreviewForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    showPageNumber();
    renderShownPage();
}

void TPreviewForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // At 100% the page's size does not depend on the viewport.
    if (zoom_ != Zoom::Percent100)
        renderShownPage();
}

bool TPreviewForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses sent to widgets of this form's window are handled; other windows' keys pass
    // on.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() == this) {
            auto* k = static_cast<QKeyEvent*>(event);
            // Returning true consumes the key, so the focused control does not act on it as well.
            if (handleKey(k->key(), k->modifiers()))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TPreviewForm::handleKey(int key, Qt::KeyboardModifiers mods)
{
    // Ctrl with no other modifier; the keypad flag is ignored, so the keypad's PgUp and PgDn count
    // too.
    const bool ctrlAlone = (mods & ~Qt::KeypadModifier) == Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_PageUp:
        ctrlAlone ? firstPage() : previousPage();
        return true;
    case Qt::Key_PageDown:
        ctrlAlone ? lastPage() : nextPage();
        return true;
    case Qt::Key_Home:
        firstPage();
        return true;
    case Qt::Key_End:
        lastPage();
        return true;
    default:
        return false;
    }
}

QStringList TPreviewForm::saveFilters() const
{
    // PDF is always first, at index 0; the export formats follow at 1 to n in report order, which
    // save relies on.
    QStringList filters{qs(state_.Translate("PDF file (*.pdf)"))};
    for (ExportFormat f : report_.exportFilters)
        filters << qs(exportFilterName(f, &state_));
    return filters;
}

void TPreviewForm::print()
{
    gui::runGuarded(this, state_, [&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(pageLayoutOf(report_.page));
        // Full page puts the origin at the paper's edge, where the painter places items.
        printer.setFullPage(true);
        printer.setDocName(qs(report_.title));
        printer.setFromTo(1, std::max(1, pageCount()));
        printer.setPrintRange(QPrinter::AllPages);
        // No dialog, or a cancelled one, prints nothing.
        if (!printDialog || !printDialog(printer, pageCount(), this))
            return;
        printReport(report_, printer, font_);
    });
}

void TPreviewForm::save()
{
    gui::runGuarded(this, state_, [&] {
        if (!saveDialog)
            return;
        std::optional<SaveChoice> choice = saveDialog(this, qs(state_.Translate("Save report")), saveFilters());
        if (!choice || choice->fileName.isEmpty())
            return;
        // Index 0 is PDF; -1, a filter not found in the list, also writes PDF.
        if (choice->filter <= 0) {
            writePdf(report_, choice->fileName, font_);
            return;
        }
        // Index n maps to exportFilters[n - 1]; anything past the last format throws.
        if (choice->filter > int(report_.exportFilters.size()))
            throw std::runtime_error("Unknown file type");
        // encodeName turns the file name into the bytes the local file system expects.
        std::ofstream out(QFile::encodeName(choice->fileName).toStdString(), std::ios::binary);
        if (!out)
            throw std::runtime_error("Cannot write " + choice->fileName.toStdString());
        exportReport(report_, report_.exportFilters[std::size_t(choice->filter - 1)], out);
        // Closing and checking again reports a failure while the data is flushed as well.
        out.close();
        if (!out)
            throw std::runtime_error("Cannot write " + choice->fileName.toStdString());
    });
}

bool TPreviewForm::platformPrintDialog(QPrinter& printer, int pageCount, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, std::max(1, pageCount));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<SaveChoice> TPreviewForm::platformSaveDialog(QWidget* parent, const QString& title,
                                                           const QStringList& filters)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix("pdf");
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        // The default extension follows the chosen type: "Text file (*.txt)" gives txt.
        const int star = filter.indexOf("*.");
        if (star >= 0)
            dialog.setDefaultSuffix(filter.mid(star + 2).section(')', 0, 0).section(' ', 0, 0));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The filter's index in the list given, -1 when the selected filter is not found there.
    return SaveChoice{dialog.selectedFiles().front(), int(filters.indexOf(dialog.selectedNameFilter()))};
}

} // namespace reports
