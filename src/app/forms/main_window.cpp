/*
 * The main window. Its menus are built once, and each action is stored in actions_ under its
 * object name. Every command goes through runCommand, which shows "not available" when no body is
 * installed, ends quietly on cancellation and shows any other std::exception through the prompter.
 * Bodies come from two places: useProjectFiles fills commands_ with the project file operations,
 * and setCommandBody fills bodies_ under the same object names the menu actions use. UpdateMenus,
 * AskToSave and the Tools menu depend on loaded_ together with state_.projectModified,
 * projectImported and requiresConversion. The stored language, and with it the menu translation,
 * is applied on the first show.
 */
#include "main_window.h"

#include "debug_options_form.h"
#include "app/gui/about_form.h"
#include "app/gui/help_window.h"
#include "app/gui/translate_form.h"
#include "i18n/translation_data_module.h"

#include "db/error.h"
#include "db/session.h"
#include "db/table.h"
#include "platform/progress.h"
#include "store/user_message.h"
#include "store/branding.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QVBoxLayout>

namespace app {

// Object names of the language actions, indexed by the language number that selectLanguage and the
// registry use, so the order must match kLanguageCaptions entry for entry.
const char* const kLanguageItems[9] = {"English1",   "Spanish1", "French1",        "Portugese1",       "EnglishUK1",
                                       "Italian1",   "Dutch1",   "SpanishEurope1", "PortugueseEurope1"};

namespace {

// Same order as kLanguageItems; index 0 is the fallback language.
const char* const kLanguageCaptions[9] = {"English US", "Español (Mexico)", "Français",
                                          "Português (Brazil)", "English UK", "Italian",
                                          "Dutch", "Español  (Europe)", "Português (Europe)"};

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TForm1::TForm1(MainWindowContext context, QWidget* parent)
    : QMainWindow(parent), ctx_(std::move(context)), state_(ctx_.state)
{
    setObjectName("Form1");
    // The settings store also defines the seven table aliases.
    registry_ = std::make_unique<store::TRegistryManager>(ctx_.settings, ctx_.session, ctx_.registryOptions);
    // registry_ must exist before this point, because the brand, the bin directory, the root and
    // the language are all read through it.
    deviceInfo_ = std::make_unique<store::TDeviceInfoList>(ctx_.session);
    const store::Brand& brand = store::brandInfo(registry_->GetBrand());

    // A missing icon or splash file is not an error: the default icon stays, and the splash
    // becomes an empty 480x300 label.
    QPixmap icon(q((std::filesystem::path(registry_->GetBinDir()) / brand.iconFile).string()));
    if (!icon.isNull())
        setWindowIcon(icon);

    central_ = new QWidget(this);
    central_->setObjectName("ClientArea");
    setCentralWidget(central_);
    splash_ = new QLabel(central_);
    splash_->setObjectName("SplashPanel");
    QPixmap picture(q((std::filesystem::path(registry_->GetBinDir()) / brand.splashFile).string()));
    if (!picture.isNull()) {
        splash_->setPixmap(picture);
        splash_->resize(picture.size());
    } else {
        splash_->resize(480, 300);
    }

    // buildMenus must run before UpdateMenus and the language loop, because both index actions_ by
    // names that only buildMenus registers.
    buildMenus();
    state_.projectModified = false;
    loaded_ = false;
    state_.projectImported = false;
    UpdateMenus();
    layoutSplash();
    // Languages the brand does not offer are hidden, not removed, so indices 0..8 stay aligned
    // with kLanguageItems.
    for (int i = 0; i < 9; ++i)
        actions_[kLanguageItems[i]]->setVisible(brand.offersLanguage(i));
    UpdateCaption();
    resize(800, 560);
}

TForm1::~TForm1() = default;

QAction* TForm1::menuAction(const QString& name) const
{
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

// The callbacks capture this, so the returned ProjectWindow must not be used after the window is
// destroyed.
store::ProjectWindow TForm1::projectWindow()
{
    return store::ProjectWindow{[this](bool on) { loaded_ = on; }, [this] { UpdateMenus(); },
                                [this] { UpdateCaption(); }};
}

void TForm1::useProjectFiles(store::ProjectFiles& files)
{
    // Each lambda captures files by reference, so files must outlive the window; a second call
    // replaces every earlier binding.
    commands_.NewProject = [&files] { return files.NewProject(); };
    commands_.OpenProject = [&files] { return files.OpenProject(); };
    commands_.SaveProject = [&files] { files.SaveProject(); };
    commands_.SaveProjectAs = [&files] { return files.SaveProjectAs(); };
    commands_.ImportProject = [&files] { return files.ImportProject(); };
    commands_.ExportProject = [&files] { files.ExportProject(); };
    commands_.DeleteProject = [&files] { files.DeleteProject(); };
    commands_.ReadConvertStatus = [&files] { return files.ReadConvertStatus(); };
    commands_.WriteConvertStatus = [&files] { files.WriteConvertStatus(); };
}

void TForm1::setTranslation(i18n::TTranslationDataModule* translation)
{
    translation_ = translation;
    // The same module also becomes state_.translator; passing null clears both.
    state_.translator = translation;
}

void TForm1::setCommandBody(const std::string& objectName, std::function<void()> body)
{
    // Replaces any earlier body for that name. Actions look bodies_ up only when triggered, so a
    // body can be installed after the menus are built.
    bodies_[objectName] = std::move(body);
}

QAction* TForm1::addCommand(QMenu* menu, const char* objectName, const char* caption, std::function<void()> run,
                            const QKeySequence& shortcut)
{
    // The caption is translated when the action is created and again later by TranslateMainMenu.
    auto* a = menu->addAction(q(T(caption)));
    a->setObjectName(objectName);
    a->setData(QString::fromUtf8(caption)); // the design caption, for translation
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    // run is copied into the slot, so the caller's function object need not outlive the action.
    connect(a, &QAction::triggered, this, [run] { run(); });
    actions_[objectName] = a;
    return a;
}

void TForm1::buildMenus()
{
    auto menu = [this](const char* objectName, const char* caption) {
        QMenu* m = menuBar()->addMenu(q(T(caption)));
        m->setObjectName(objectName);
        m->menuAction()->setObjectName(objectName);
        m->menuAction()->setData(QString::fromUtf8(caption));
        actions_[objectName] = m->menuAction();
        return m;
    };
    // The returned lambda reads bodies_[name] at trigger time. operator[] inserts an empty
    // function for an unknown name, and runCommand then reports the command as not available.
    auto body = [this](const char* name) { return [this, name] { runCommand(name, bodies_[name], false); }; };

    QMenu* project = menu("Project1", "&Project");
    addCommand(project, "New1", "&New", [this] { newProject(); }, QKeySequence("Ctrl+N"));
    addCommand(project, "Open1", "&Open", [this] { openProject(); }, QKeySequence("Ctrl+O"));
    addCommand(project, "Save1", "&Save", [this] { saveProject(); }, QKeySequence("Ctrl+S"));
    addCommand(project, "SaveAs1", "Save &As", [this] { saveProjectAs(); });
    addCommand(project, "Import1", "&Import", [this] { importProject(); }, QKeySequence("Ctrl+I"));
    addCommand(project, "Export1", "&Export", [this] { exportProject(); }, QKeySequence("Ctrl+E"));
    addCommand(project, "Delete1", "&Delete", [this] { deleteProject(); });
    project->addSeparator();
    addCommand(project, "Exit1", "E&xit", [this] { close(); });

    configureMenu_ = menu("Configure1", "&Configure");
    addCommand(configureMenu_, "ConfigProject1", "&Project", [this] {
        runCommand("ConfigProject1", bodies_["ConfigProject1"], false);
        UpdateMenus();
    });
    const std::pair<const char*, const char*> editors[] = {{"Cabinet1", "&Cabinet"},
                                                           {"Messages1", "&Messages"},
                                                           {"Correlations1", "Co&rrelations"},
                                                           {"Switches1", "&Switches"},
                                                           {"Routing1", "R&outing"}};
    for (auto [name, caption] : editors)
        addCommand(configureMenu_, name, caption, [this, name] { editorCommand(name); });

    reportsMenu_ = menu("Reports1", "&Reports");
    addCommand(reportsMenu_, "CabinetReport1", "&Cabinet Report", body("CabinetReport1"));
    addCommand(reportsMenu_, "ObjectReport1", "&Object Report", body("ObjectReport1"));
    addCommand(reportsMenu_, "SwitchReport1", "S&witch Report", body("SwitchReport1"));
    addCommand(reportsMenu_, "ZoneReport1", "&Zone Report", [this] {
        // guardedReport shows "No Data to Report" unless the work Object table has a row of type
        // 105, 106 or 107.
        guardedReport("ZoneReport1", "Type = %d or Type = %d or Type = %d", {105, 106, 107});
    });
    addCommand(reportsMenu_, "OutputGroups1", "Output &Groups",
               [this] { guardedReport("OutputGroups1", "Type = %d", {103}); });
    addCommand(reportsMenu_, "SystemErrorReport1", "S&ystem Error Report", body("SystemErrorReport1"));
    addCommand(reportsMenu_, "LogicGroups1", "&Logic Groups", [this] {
        guardedReport("LogicGroups1", "Type = %d or Type = %d or Type = %d or Type = %d", {100, 101, 102, 104});
    });
    addCommand(reportsMenu_, "CorrelationReport1", "Co&rrelation Report", [this] { correlationReport(); });
    addCommand(reportsMenu_, "ADCReport1", "&ADC Report", body("ADCReport1"));
    addCommand(reportsMenu_, "TessaraSeriesReport1", "&Tessara Series Report", body("TessaraSeriesReport1"));
    addCommand(reportsMenu_, "TessaraSeriesBarcodeReport1", "Tessara Series &Barcode Report",
               body("TessaraSeriesBarcodeReport1"));
    addCommand(reportsMenu_, "Dialer1", "D&ialer", body("Dialer1"));
    addCommand(reportsMenu_, "CMSReport1", "C&MS Report", body("CMSReport1"));
    addCommand(reportsMenu_, "DifferenceReport1", "&Difference Report", body("DifferenceReport1"));
    connect(reportsMenu_, &QMenu::aboutToShow, this, [this] { applyReportsVisibility(); });

    toolsMenu_ = menu("Tools1", "&Tools");
    // The project is marked modified and the menus refreshed even when sending failed or was
    // cancelled, because runCommand absorbs both.
    addCommand(toolsMenu_, "SendDatabaseToPanel1", "&Send Database To Panel", [this] {
        if (!bodies_["SendDatabaseToPanel1"])
            return notAvailable();
        runCommand("SendDatabaseToPanel1", bodies_["SendDatabaseToPanel1"], false);
        state_.projectModified = true;
        UpdateMenus();
    });
    addCommand(toolsMenu_, "RetrieveDatabaseFromPanel1", "&Retrieve Database From Panel", [this] {
        if (!bodies_["RetrieveDatabaseFromPanel1"])
            return notAvailable();
        // Retrieving replaces the work data, so unsaved changes are offered for saving first; a
        // Cancel there stops the command.
        if (!AskToSave())
            return;
        runCommand("RetrieveDatabaseFromPanel1", bodies_["RetrieveDatabaseFromPanel1"], true);
        UpdateMenus();
        UpdateCaption();
    });
    addCommand(toolsMenu_, "Debugging1", "&Debugging", [this] { debuggingOptions(); });
    QAction* rc = addCommand(toolsMenu_, "RequiresConversion1", "Requires Conversion",
                             [this] { requiresConversionToggled(); });
    // Its check mark is set from state_.requiresConversion each time the Tools menu opens, and
    // toggling it writes the value back.
    rc->setCheckable(true);
    addCommand(toolsMenu_, "ManualUploadConversion1", "Manual Upload Conversion", body("ManualUploadConversion1"));
    connect(toolsMenu_, &QMenu::aboutToShow, this, [this] { applyToolsVisibility(); });

    QMenu* language = menu("Language1", "&Language");
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < 9; ++i) {
        // Language names are shown in their own language, never translated.
        auto* a = language->addAction(QString::fromUtf8(kLanguageCaptions[i]));
        a->setObjectName(kLanguageItems[i]);
        a->setCheckable(true);
        // English US is checked until FormShow applies the stored language.
        a->setChecked(i == 0);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { selectLanguage(i); });
        actions_[kLanguageItems[i]] = a;
    }

    QMenu* help = menu("Help1", "Help");
    addCommand(help, "HelpTopics1", "Help &Topics", [this] { helpTopics(); }, QKeySequence(Qt::Key_F1));
    addCommand(help, "About1", "About", [this] { about(); });
}

void TForm1::runCommand(const char* objectName, const std::function<void()>& body, bool backToRoot)
{
    // A null body counts as not installed. Exceptions not derived from std::exception are not
    // caught here.
    if (!body) {
        notAvailable();
        return;
    }
    (void)objectName;
    try {
        body();
    } catch (const platform::Cancelled&) {
        // a cancelled command ends quietly
    } catch (const std::exception& e) {
        ctx_.prompter.showError(store::userMessage(e, ctx_.state));
    }
    // The current directory returns to the root even when the body threw or was cancelled.
    if (backToRoot)
        QDir::setCurrent(q(registry_->GetRoot()));
}

void TForm1::notAvailable()
{
    message("This command is not available yet.");
}

void TForm1::message(const std::string& english)
{
    ctx_.prompter.showMessage(T(english));
}

void TForm1::UpdateMenus()
{
    try {
        // Open and Delete depend only on whether the Projects register has any row; everything
        // else depends on loaded_.
        db::Table projects(ctx_.session, "Tivel_Global", "Projects");
        projects.open();
        projectsExist_ = !projects.isEmpty();
    } catch (const db::Error&) {
        projectsExist_ = false; // no register yet: nothing to open or delete
    }
    for (const char* name : {"SendDatabaseToPanel1", "Debugging1", "RequiresConversion1", "ManualUploadConversion1",
                             "SaveAs1", "Export1"})
        actions_[name]->setEnabled(loaded_);
    actions_["Reports1"]->setEnabled(loaded_);
    actions_["Configure1"]->setEnabled(loaded_);
    for (QAction* a : reportsMenu_->actions())
        a->setEnabled(loaded_);
    for (QAction* a : configureMenu_->actions())
        a->setEnabled(loaded_);
    // An imported project cannot be saved in place; AskToSave sends it to Save As instead.
    actions_["Save1"]->setEnabled(state_.projectModified && loaded_ && !state_.projectImported);
    actions_["Open1"]->setEnabled(projectsExist_);
    actions_["Delete1"]->setEnabled(projectsExist_);
}

void TForm1::applyToolsVisibility()
{
    // The debug flag is read each time the menu opens, so a changed flag takes effect without
    // restarting.
    bool debug = registry_->GetDebugFlag();
    for (const char* name : {"Debugging1", "RequiresConversion1", "ManualUploadConversion1"})
        actions_[name]->setVisible(debug);
    actions_["RequiresConversion1"]->setChecked(state_.requiresConversion == 1);
}

int TForm1::countRows(const char* alias, const char* table, const char* filter, const std::vector<int>& args)
{
    try {
        db::Table t(ctx_.session, alias, table);
        // The values fill the %d placeholders of filter in order.
        db::Args a(args.begin(), args.end());
        t.setFilter(filter, a);
        t.open();
        return t.recordCount();
    } catch (const db::Error&) {
        return 0; // no such table in the work directory: nothing of that kind
    }
}

void TForm1::applyReportsVisibility()
{
    // Only cards of panel 1 count for the Tessara (type 5) and ADC (type 12) reports, while a type
    // 8 card in any panel shows both Dialer and CMS.
    bool tessara = countRows("Tivel_Work", "Cards", "Panel = %d and Type = %d", {1, 5}) > 0;
    bool adc = countRows("Tivel_Work", "Cards", "Panel = %d and Type = %d", {1, 12}) > 0;
    bool dialer = countRows("Tivel_Work", "Cards", "Type = %d", {8}) > 0;
    actions_["TessaraSeriesReport1"]->setVisible(tessara);
    actions_["TessaraSeriesBarcodeReport1"]->setVisible(tessara);
    actions_["ADCReport1"]->setVisible(adc);
    actions_["Dialer1"]->setVisible(dialer);
    actions_["CMSReport1"]->setVisible(dialer);
}

void TForm1::UpdateCaption()
{
    const store::Brand& brand = store::brandInfo(registry_->GetBrand());
    if (!state_.projectName.empty())
        setWindowTitle(q(state_.format("%s - %s Version %s", brand.title, state_.projectName, state_.projectVersion)));
    else
        setWindowTitle(q(T(brand.title)));
}

bool TForm1::AskToSave(bool closing)
{
    // Returns true when the caller may go on. Closing with nothing loaded never asks, even when a
    // project is marked modified.
    if (!state_.projectModified || (closing && !loaded_))
        return true;
    platform::Answer a = ctx_.prompter.askYesNoCancel(T("Current project has been modified. Do you wish to save it?"));
    if (a == platform::Answer::Cancel)
        return false;
    if (a == platform::Answer::No)
        return true;
    // For a named project, Yes returns true whether or not the save succeeded, because saveProject
    // and saveProjectAs report errors themselves.
    if (!state_.projectName.empty()) {
        if (state_.projectImported)
            saveProjectAs();
        else
            saveProject();
        return true;
    }
    if (!commands_.SaveProjectAs) {
        notAvailable();
        return false;
    }
    bool ok = false;
    // An unnamed project continues only if Save As reports success; a cancelled or failed Save As
    // leaves ok false.
    runCommand("SaveAs1", [&] { ok = commands_.SaveProjectAs(); }, true);
    UpdateMenus();
    return ok;
}

void TForm1::newProject()
{
    if (!commands_.NewProject)
        return notAvailable();
    if (!AskToSave())
        return;
    bool created = false;
    runCommand("New1", [&] { created = commands_.NewProject(); }, false);
    // A new project is configured, given default route labels when translation is installed, and
    // marked as needing conversion. Each step runs only if its body or module exists.
    if (created) {
        loaded_ = true;
        if (bodies_["ConfigProject1"])
            runCommand("ConfigProject1", bodies_["ConfigProject1"], false);
        if (translation_)
            runCommand("WriteDefaultRouteLabels", [this] { translation_->WriteDefaultRouteLabels(); }, false);
        state_.requiresConversion = 1;
    }
    // The directory is reset and the menus refreshed even when creation failed or was cancelled.
    QDir::setCurrent(q(registry_->GetRoot()));
    UpdateMenus();
    UpdateCaption();
}

// Open and Import replace the work directory with another project.
void TForm1::replaceProject(const char* objectName, const std::function<bool()>& body)
{
    if (!body)
        return notAvailable();
    if (!AskToSave())
        return;
    bool ok = false;
    runCommand(objectName, [&] { ok = body(); }, true);
    if (ok) {
        loaded_ = true;
        // Without a status reader, requiresConversion keeps its previous value after opening or
        // importing.
        if (commands_.ReadConvertStatus)
            state_.requiresConversion = commands_.ReadConvertStatus();
    }
    UpdateMenus();
    UpdateCaption();
}

void TForm1::openProject()
{
    replaceProject("Open1", commands_.OpenProject);
}

void TForm1::saveProject()
{
    // A project without a name is saved through Save As instead.
    if (state_.projectName.empty())
        return saveProjectAs();
    if (!commands_.SaveProject)
        return notAvailable();
    runCommand("Save1", commands_.SaveProject, true);
    UpdateMenus();
    UpdateCaption();
}

void TForm1::saveProjectAs()
{
    if (!commands_.SaveProjectAs)
        return notAvailable();
    // The result of Save As is ignored here; only the menus and caption are refreshed.
    runCommand("SaveAs1", [this] { commands_.SaveProjectAs(); }, true);
    UpdateMenus();
    UpdateCaption();
}

void TForm1::importProject()
{
    replaceProject("Import1", commands_.ImportProject);
}

void TForm1::exportProject()
{
    if (!commands_.ExportProject)
        return notAvailable();
    runCommand("Export1", [this] {
        // The conversion status is written first so that the exported project carries the current
        // flag.
        if (commands_.WriteConvertStatus)
            commands_.WriteConvertStatus();
        commands_.ExportProject();
    }, true);
}

void TForm1::deleteProject()
{
    if (!commands_.DeleteProject)
        return notAvailable();
    runCommand("Delete1", commands_.DeleteProject, true);
    UpdateMenus();
}

void TForm1::editorCommand(const char* objectName)
{
    if (!bodies_[objectName])
        return notAvailable();
    // Whatever button closed the editor, the project counts as changed.
    runCommand(objectName, bodies_[objectName], false);
    state_.projectModified = true;
    UpdateMenus();
}

void TForm1::guardedReport(const char* objectName, const char* filter, std::vector<int> types)
{
    // countRows returns 0 for a missing Object table, so a missing table also gives "No Data to
    // Report".
    if (countRows("Tivel_Work", "Object", filter, types) == 0)
        return message("No Data to Report");
    runCommand(objectName, bodies_[objectName], false);
}

void TForm1::correlationReport()
{
    // Any command whose Card is not 22 is enough. Commands on card 22 count only when ObjectDev
    // holds a record found by the key (0, 22, Address), and the loop stops at the first hit.
    bool any = countRows("Tivel_Work", "ObjectCmd", "Card <> %d", {22}) > 0;
    if (!any) {
        // Commands of output zones count only when some object activates the zone.
        try {
            db::Table cmds(ctx_.session, "Tivel_Work", "ObjectCmd");
            cmds.filter("Card = %d", 22);
            cmds.open();
            db::Table members(ctx_.session, "Tivel_Work", "ObjectDev");
            members.open();
            for (cmds.first(); !cmds.eof() && !any; cmds.next())
                any = members.find(0, 22, cmds["Address"].asInteger());
        } catch (const db::Error&) {
            // A missing table means nothing to report.
            any = false;
        }
    }
    if (!any)
        return message("No Data to Report");
    runCommand("CorrelationReport1", bodies_["CorrelationReport1"], false);
}

void TForm1::requiresConversionToggled()
{
    // Qt has already toggled the check mark when this runs, so the new state is read back from the
    // action.
    state_.requiresConversion = actions_["RequiresConversion1"]->isChecked() ? 1 : 0;
}

void TForm1::debuggingOptions()
{
    runCommand("Debugging1", [this] {
        // The dialog is modal and lives on the stack, so it is gone before runCommand restores
        // anything.
        TDebugOptionsForm form(ctx_.session, state_, this);
        form.exec();
    }, false);
}

void TForm1::helpTopics()
{
    // The help window is created once, parented to the main window, and reused afterwards.
    if (!helpWindow_)
        helpWindow_ = new gui::HelpWindow(state_, registry_->GetHelpDir(), this);
    helpWindow_->showTopic(gui::kHelpWelcomePage);
}

void TForm1::about()
{
    gui::TAboutForm form(state_, registry_->GetBrand(), registry_->GetBinDir(), this);
    form.exec();
}

void TForm1::selectLanguage(int language)
{
    // An out-of-range number falls back to 0, for example 12 becomes English US.
    if (language < 0 || language > 8)
        language = 0;
    if (translation_) {
        // Rewrites the lookup tables in the new language.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            translation_->SelectLanguage(language);
        } catch (const std::exception& e) {
            ctx_.prompter.showError(store::userMessage(e, ctx_.state));
        }
        QApplication::restoreOverrideCursor();
    }
    registry_->SetLanguage(language);
    actions_[kLanguageItems[language]]->setChecked(true);
    if (translation_)
        gui::TranslateMainMenu(this, *translation_);
    UpdateCaption();
}

void TForm1::FormShow()
{
    int n = registry_->GetLanguage();
    // A stored value outside 1..8, including 0 or a garbage value, selects English US.
    selectLanguage(n >= 1 && n <= 8 ? n : 0);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // shown_ keeps FormShow to the first show only, so hiding and showing again does not reapply
    // the language.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing goes ahead only if AskToSave agrees, so Cancel in the save prompt keeps the window
    // open.
    if (AskToSave(true))
        event->accept();
    else
        event->ignore();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutSplash();
}

void TForm1::layoutSplash()
{
    // Centred, each half truncated toward zero on its own.
    int left = (central_->width() - splash_->width()) / 2;
    int top = (central_->height() - splash_->height()) / 2;
    splash_->move(left, top);
}

} // namespace app
