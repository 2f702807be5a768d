#include "system_errors.h"

#include "validate/system_error_report.h"
#include "validate/validation_data_module.h"
#include "platform/prompter.h"
#include "reports/ui/preview_form.h"
#include "reports/render/qt_font_metrics.h"
#include "store/app_state.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFont>
#include <QLocale>

namespace app {

namespace {

// The wait cursor for as long as the validation runs, however it ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

void PreviewSystemErrorReport(QWidget* parent, db::Session& session, const store::AppState& state)
{
    const QFont font; // the preview draws with the font the layout measured
    const reports::QtFontMetrics metrics(font);
    const std::string printedAt =
        QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString();
    reports::LaidOutReport laid;
    {
        validate::TSystemErrorReport report(session, state);
        laid = report.layout(metrics, printedAt);
    }
    reports::TPreviewForm preview(std::move(laid), state, parent, font);
    preview.exec();
}

void muSystemErrorsClick(QWidget* parent, db::Session& session, store::AppState& state, platform::Prompter& prompter,
                         int brand)
{
    int errors = 0;
    {
        WaitCursor wait;
        validate::TValidationDataModule validation(session, state, brand);
        // The window keeps painting; clicks and keys wait, so no second command
        // starts while the checks read the tables.
        validation.processMessages = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
        validation.Validate();
        errors = validation.ErrorCount();
    }
    if (errors != 0)
        PreviewSystemErrorReport(parent, session, state);
    else
        prompter.showMessage(state.Translate("No Data to Report"));
}

} // namespace app
