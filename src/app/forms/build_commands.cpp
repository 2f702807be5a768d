/*
 * Installs the bodies of the two commands on the main window as lambdas that hold the passed
 * references, so those objects must outlive the window. Each send builds a fresh context, reading
 * the brand and debug flag from the registry at that moment, then refreshes the menus.
 */
#include "build_commands.h"

#include "main_window.h"
#include "system_errors.h"

#include "image/transmit_build.h"
#include "store/project_files.h"

namespace app {

void InstallBuildCommands(TForm1& window, db::Session& session, store::AppState& state, platform::Prompter& prompter,
                          platform::TaskRunner& runner, store::ProjectFiles* files)
{
    window.setCommandBody("SystemErrorReport1", [&window, &session, &state, &prompter, &runner] {
        muSystemErrorsClick(&window, session, state, prompter, runner, window.registry().GetBrand());
    });
    window.setCommandBody("SendDatabaseToPanel1", [&window, &session, &state, &prompter, &runner, files] {
        image::SendContext c{session, state, prompter, runner};
        c.brand = window.registry().GetBrand();
        c.debugFlag = window.registry().GetDebugFlag();
        c.previewErrors = [&window, &session, &state] { PreviewSystemErrorReport(&window, session, state); };
        c.conversionDone = [files] {
            // files may be null; the conversion status is then not written.
            if (files)
                files->WriteConvertStatus();
        };
        image::SendDatabase(c);
        window.UpdateMenus();
    });
}

} // namespace app
