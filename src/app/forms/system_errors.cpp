/*
 * Runs project validation as a task of the runner, then previews the system error report on the
 * calling thread. The validation module exists only inside the task and hands back just its error
 * count, which decides between the preview and a plain message.
 */
#include "system_errors.h"

#include "validate/system_error_report.h"
#include "validate/validation_data_module.h"
#include "platform/prompter.h"
#include "platform/task_runner.h"
#include "reports/ui/preview_form.h"
#include "reports/render/qt_font_metrics.h"
#include "store/app_state.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>

namespace app {

void PreviewSystemErrorReport(QWidget* parent, db::Session& session, const store::AppState& state)
{
    const QFont font; // the preview draws with the font the layout measured
    const reports::QtFontMetrics metrics(font);
    const std::string printedAt =
        QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString();
    reports::LaidOutReport laid;
    {
        // The report object is scoped to the layout alone; only its laid-out result outlives it
        // and is moved into the preview.
        validate::TSystemErrorReport report(session, state);
        laid = report.layout(metrics, printedAt);
    }
    reports::TPreviewForm preview(std::move(laid), state, parent, font);
    preview.exec();
}

void muSystemErrorsClick(QWidget* parent, db::Session& session, store::AppState& state, platform::Prompter& prompter,
                         platform::TaskRunner& runner, int brand)
{
    // Written inside the task and read only after run() has returned.
    int errors = 0;
    // A false from the runner ends the command with neither a preview nor a message.
    if (!runner.run("Validating Project. Please Wait.", [&](platform::Progress& progress) {
            validate::TValidationDataModule validation(session, state, brand);
            validation.Validate(progress);
            errors = validation.ErrorCount();
        }))
        return;
    if (errors != 0)
        PreviewSystemErrorReport(parent, session, state);
    else
        prompter.showMessage(state.Translate("No Data to Report"));
}

} // namespace app
