// Forms shown in the current language.
#include "app/gui/translate_form.h"
#include "app/forms/main_window.h"

#include "db/session.h"
#include "db/temp_dir.h"
#include "i18n/translation_data_module.h"
#include "store/root_layout.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using platform::Hive;

namespace {

class TranslateFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the machine setting for the root directory at the temporary directory, so the
        // registry manager and the root layout below work inside it.
        settings.writeValue(Hive::Machine, "Software\\Kelmar\\Ostrel\\1.0\\Directories", "Root", dir.path().string());
        options.executablePath = dir / "ostrel";
        // A separate session is used only while laying out the root; the tests themselves use the
        // fixture's session.
        db::Session s;
        store::TRegistryManager reg(settings, s, options);
        store::layOutRoot(reg, OSTREL_SHIPPED_DIR);
    }
    // Expected text for an English design text, taken from the state, so it follows whichever
    // language the translation module has selected.
    std::string t(const char* english) { return state.Translate(english); }

    TempDir dir;
    platform::MemoryRegistry settings;
    store::RegistryOptions options;
    db::Session session;
    store::AppState state;
    platform::ScriptedPrompter prompter;
};

TEST_F(TranslateFormTest, EveryKindOfTextAndTheComboSelection)
{
    // The window is built before the translation module and then given it; the forms are
    // translated through the state.
    app::TForm1 window(app::MainWindowContext{session, settings, options, state, prompter});
    i18n::TTranslationDataModule translation(session);
    window.setTranslation(&translation);

    QDialog form;
    form.setWindowTitle("Debugging Options");
    auto* layout = new QVBoxLayout(&form);
    auto* label = new QLabel("Retry Count");
    auto* button = new QPushButton("Cancel");
    auto* check = new QCheckBox("Constant Stamp");
    auto* group = new QGroupBox("Communications");
    auto* radio = new QRadioButton("Addressing", group);
    auto* combo = new QComboBox;
    combo->addItems({"Addressing", "Communications", "Tweaking"});
    combo->setCurrentIndex(2);
    auto* tabs = new QTabWidget;
    tabs->addTab(new QWidget, "Tweaking");
    for (QWidget* w : std::initializer_list<QWidget*>{label, button, check, group, combo, tabs})
        layout->addWidget(w);

    // English US: the design texts stay.
    gui::TranslateForm(&form, state);
    EXPECT_EQ(label->text(), "Retry Count");

    // Two languages other than English US; the check that the title differs from its design text
    // shows that a translation took place, rather than t and the form both giving back English.
    for (int language : {2, 6}) {
        SCOPED_TRACE(language);
        translation.SelectLanguage(language);
        gui::TranslateForm(&form, state);
        EXPECT_EQ(form.windowTitle().toStdString(), t("Debugging Options"));
        EXPECT_NE(form.windowTitle(), "Debugging Options");
        EXPECT_EQ(label->text().toStdString(), t("Retry Count"));
        EXPECT_EQ(button->text().toStdString(), t("Cancel"));
        EXPECT_EQ(check->text().toStdString(), t("Constant Stamp"));
        EXPECT_EQ(group->title().toStdString(), t("Communications"));
        EXPECT_EQ(radio->text().toStdString(), t("Addressing"));
        EXPECT_EQ(combo->itemText(0).toStdString(), t("Addressing"));
        // Translating the combo's items replaces their texts but keeps the selection, so index 2
        // still shows the translated third item.
        EXPECT_EQ(combo->currentIndex(), 2);
        EXPECT_EQ(combo->currentText().toStdString(), t("Tweaking"));
        EXPECT_EQ(tabs->tabText(0).toStdString(), t("Tweaking"));
    }
}

TEST_F(TranslateFormTest, MainMenuTakesItsColumnInEveryLanguage)
{
    app::TForm1 window(app::MainWindowContext{session, settings, options, state, prompter});
    i18n::TTranslationDataModule translation(session);
    window.setTranslation(&translation);
    // Language 2 is taken as French here; the menu caption must equal the main menu column of the
    // translation table for the item named New1.
    window.selectLanguage(2);
    const std::string french = window.menuAction("New1")->text().toStdString();
    EXPECT_EQ(french, *translation.mainMenuCaption("New1"));
    EXPECT_NE(french, "&New");
    EXPECT_NE(window.menuAction("Project1")->text(), "&Project");
    // Back in English US the menu takes the English column of its table.
    window.selectLanguage(0);
    EXPECT_EQ(window.menuAction("New1")->text(), "&New");
    EXPECT_EQ(window.menuAction("Project1")->text(), "&Project");
    // Selecting language 0 also checks the English1 menu action.
    EXPECT_TRUE(window.menuAction("English1")->isChecked());
}

} // namespace
