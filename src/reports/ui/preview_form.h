#pragma once

// moc cannot parse the engine's C++20 headers; it needs none of their types.
#ifndef Q_MOC_RUN
#include "reports/report.h"
#include "store/app_state.h"
#endif

#include <QDialog>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QPrinter;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QToolBar;

namespace reports {

// What the user chose in the save dialog: a file and the filter entry, 0 for
// the report as PDF and k for the report's k-th export filter.
struct SaveChoice {
    QString fileName;
    int filter = 0;
};

// The preview of a laid-out report: pages, zoom, print and save.
class TPreviewForm : public QDialog {
    Q_OBJECT

public:
    enum class Zoom { Percent100, ToFit, ToWidth };

    // Shows the printer dialog set up for the report; true when the user chose to print.
    using PrintDialog = std::function<bool(QPrinter& printer, int pageCount, QWidget* parent)>;
    // Shows the save dialog; nothing when the user cancelled.
    using SaveDialog = std::function<std::optional<SaveChoice>(QWidget* parent, const QString& title,
                                                               const QStringList& filters)>;

    TPreviewForm(LaidOutReport report, const store::AppState& state, QWidget* parent = nullptr,
                 const QFont& font = QFont());
    ~TPreviewForm() override;

    // The platform dialogs unless replaced (tests answer without a modal dialog).
    PrintDialog printDialog;
    SaveDialog saveDialog;

    void zoom100();
    void zoomToFit();
    void zoomToWidth();
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    void print();
    void save();

    int pageNumber() const { return page_; }
    int pageCount() const { return report_.pageCount(); }
    Zoom zoom() const { return zoom_; }
    QSize shownPageSize() const; // the page as drawn on screen, in pixels
    QString statusText() const;
    // The save dialog's filter entries: the PDF first, then the report's export filters.
    QStringList saveFilters() const;

    static bool platformPrintDialog(QPrinter& printer, int pageCount, QWidget* parent);
    static std::optional<SaveChoice> platformSaveDialog(QWidget* parent, const QString& title,
                                                        const QStringList& filters);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QAction* action(const char* name, const char* english, void (TPreviewForm::*slot)());
    void setZoom(Zoom z);
    void goTo(int page);
    void showPageNumber();
    void renderShownPage();
    bool handleKey(int key, Qt::KeyboardModifiers mods);

    LaidOutReport report_;
    const store::AppState& state_;
    QFont font_;
    int page_ = 1;
    Zoom zoom_ = Zoom::ToWidth;

    QToolBar* toolbar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* pageView_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace reports
