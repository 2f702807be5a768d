#include "build_commands.h"

#include "main_window.h"
#include "system_errors.h"

#include "image/transmit_build.h"
#include "store/project_files.h"

#include <QApplication>

namespace app {

void InstallBuildCommands(TForm1& window, db::Session& session, store::AppState& state, platform::Prompter& prompter,
                          platform::TaskRunner& runner, store::ProjectFiles* files)
{
    window.setCommandBody("SystemErrorReport1", [&window, &session, &state, &prompter] {
        muSystemErrorsClick(&window, session, state, prompter, window.registry().GetBrand());
    });
    window.setCommandBody("SendDatabaseToPanel1", [&window, &session, &state, &prompter, &runner, files] {
        image::SendContext c{session, state, prompter, runner};
        c.brand = window.registry().GetBrand();
        c.debugFlag = window.registry().GetDebugFlag();
        c.previewErrors = [&window, &session, &state] { PreviewSystemErrorReport(&window, session, state); };
        c.processMessages = [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
        c.conversionDone = [files] {
            if (files)
                files->WriteConvertStatus();
        };
        image::SendDatabase(c);
        window.UpdateMenus();
    });
}

} // namespace app
