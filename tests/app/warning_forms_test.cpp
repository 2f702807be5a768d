// The retrieval's warning lists: they show the lines they are given, and the
// annunciator form answers Yes only when Yes is chosen.
#include "app/forms/warning_forms.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// Runs the code while a timer hands each modal window that opens, once, to answer.
void whileModal(const std::function<void(QWidget*)>& answer, const std::function<void()>& code)
{
    // Remembers each modal window already answered, because the timer fires every 5 ms and the
    // same window can still be the visible modal one for a while after it has been answered.
    std::set<QWidget*> seen;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && seen.insert(w).second)
            answer(w);
    });
    timer.start();
    // The code is expected to open a modal window; its event loop is what makes the timer fire, so
    // answer runs inside that call.
    code();
    timer.stop();
}

void click(QWidget* form, const char* button)
{
    auto* b = form->findChild<QPushButton*>(button);
    // ASSERT in a void helper returns from click only, not from the test; the message names the
    // button that was missing.
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

std::vector<std::string> listed(const QListWidget* list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

// A language other than English US, so that forms translate when shown.
class Bracketed : public i18n::Translator {
public:
    std::string Translate(const std::string& english) const override { return "[" + english + "]"; }
    // Language 2 rather than 0 makes the forms translate when shown; every text then comes back
    // wrapped in brackets.
    int languageNumber() const override { return 2; }
};

// The annunciator form's texts from top to bottom as designed; the empty entry stands where the
// list sits.
const std::vector<std::string> kDesignTexts{
    "Information for the following remote annunciators was not retrieved.",
    "", // the list
    "This problem occurs for one of the following reasons:",
    "The firware revision installed in the main panel does not support this operation.",
    "The remote annunciator is not communicating with the main panel.",
    "Select yes to proceed. The remote annunciators listed above will be missing information.",
    "Select no to abort.",
    "Do you wish to proceed?",
};

// The form's texts from top to bottom, the list as an empty entry.
std::vector<std::string> textsInOrder(QWidget* form)
{
    std::vector<std::string> out;
    QLayout* layout = form->layout();
    // Only the form's own layout is walked: items that are buttons, spacers or nested layouts give
    // no label or list and are skipped.
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        if (auto* l = qobject_cast<QLabel*>(w))
            out.push_back(l->text().toStdString());
        else if (qobject_cast<QListWidget*>(w))
            out.push_back("");
    }
    return out;
}

TEST(UploadWarningForm, ShowsTheLinesMaximisedAndClosesWithOk)
{
    store::AppState state;
    app::TUploadWarningForm form(state);
    EXPECT_EQ(form.objectName(), "UploadWarningForm");
    EXPECT_EQ(form.windowTitle(), "Upload Warning");
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    ASSERT_NE(form.findChild<QListWidget*>("lbWarnings"), nullptr);
    EXPECT_EQ(form.findChild<QPushButton*>("btnClose")->text(), "&Close");

    form.setLines({"Panel 02 did not answer", "Parcel 71 of panel 01 is missing"});
    // A second setLines replaces the first list, so only its one line remains.
    form.setLines({"Panel 03 did not answer"}); // replaces, does not add
    EXPECT_EQ(listed(form.list()), std::vector<std::string>{"Panel 03 did not answer"});

    // Starts at -1 so that an exec that never returned a result cannot pass as Accepted.
    int result = -1;
    whileModal(
        [&](QWidget* w) {
            EXPECT_EQ(w, &form);
            EXPECT_TRUE(w->isMaximized());
            click(w, "btnClose");
        },
        [&] { result = form.exec(); });
    // The Close button accepts the dialog, so exec returns Accepted.
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST(UploadWarningForm, ShowRunsUntilClosed)
{
    store::AppState state;
    std::vector<std::string> shown;
    whileModal(
        [&](QWidget* w) {
            shown = listed(w->findChild<QListWidget*>("lbWarnings"));
            click(w, "btnClose");
        },
        [&] { app::TUploadWarningForm::Show({"a", "b"}, state); });
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b"}));
}

TEST(AnnunciatorWarningForm, ShowsTheTextsInOrderAroundTheList)
{
    store::AppState state;
    app::TAnnunciatorWarningForm form(state);
    EXPECT_EQ(form.objectName(), "AnnunciatorWarningForm");
    EXPECT_EQ(form.windowTitle(), "Annunciator Warnings");
    EXPECT_EQ(textsInOrder(&form), kDesignTexts);
    EXPECT_EQ(form.findChild<QPushButton*>("btnYes")->text(), "&Yes");
    EXPECT_EQ(form.findChild<QPushButton*>("btnNo")->text(), "&No");
    // Enter must not go on without the annunciators.
    EXPECT_TRUE(form.findChild<QPushButton*>("btnNo")->isDefault());
    EXPECT_FALSE(form.findChild<QPushButton*>("btnYes")->isDefault());

    form.setLines({"Panel 01 Annunciator 02", "Panel 01 Annunciator 05"});
    form.setLines({"Panel 02 Annunciator 01"});
    EXPECT_EQ(listed(form.list()), std::vector<std::string>{"Panel 02 Annunciator 01"});
}

TEST(AnnunciatorWarningForm, AskIsTrueOnlyForYes)
{
    store::AppState state;
    struct Case {
        const char* name;
        std::function<void(QWidget*)> answer;
        bool expected;
    } cases[] = {
        {"Yes", [](QWidget* w) { click(w, "btnYes"); }, true},
        {"No", [](QWidget* w) { click(w, "btnNo"); }, false},
        {"window closed", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> shown;
        bool answer = !c.expected;
        whileModal(
            [&](QWidget* w) {
                shown = listed(w->findChild<QListWidget*>("lbAnnunciators"));
                c.answer(w);
            },
            [&] { answer = app::TAnnunciatorWarningForm::Ask({"Panel 01 Annunciator 02", "Panel 03 Annunciator 01"}, state); });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(shown, (std::vector<std::string>{"Panel 01 Annunciator 02", "Panel 03 Annunciator 01"}));
    }
}

TEST(WarningForms, TranslateThemselvesWhenShownButNotTheirLines)
{
    Bracketed language;
    store::AppState state;
    state.translator = &language;

    app::TAnnunciatorWarningForm annunciators(state);
    annunciators.setLines({"Panel 01 Annunciator 02"});
    // The loop shows the form twice; texts must stay wrapped in one pair of brackets, and the list
    // lines, which are data, must never be translated.
    for (int shows = 0; shows < 2; ++shows) { // a second show does not translate twice
        annunciators.show();
        std::vector<std::string> expected;
        for (const std::string& t : kDesignTexts)
            expected.push_back(t.empty() ? t : "[" + t + "]");
        EXPECT_EQ(textsInOrder(&annunciators), expected);
        EXPECT_EQ(annunciators.windowTitle(), "[Annunciator Warnings]");
        EXPECT_EQ(annunciators.findChild<QPushButton*>("btnYes")->text(), "[&Yes]");
        EXPECT_EQ(annunciators.findChild<QPushButton*>("btnNo")->text(), "[&No]");
        EXPECT_EQ(listed(annunciators.list()), std::vector<std::string>{"Panel 01 Annunciator 02"});
        annunciators.hide();
    }

    app::TUploadWarningForm upload(state);
    upload.setLines({"Panel 02 did not answer"});
    // The upload form translates its title and Close button on show, but not its lines.
    upload.show();
    EXPECT_EQ(upload.windowTitle(), "[Upload Warning]");
    EXPECT_EQ(upload.findChild<QPushButton*>("btnClose")->text(), "[&Close]");
    EXPECT_EQ(listed(upload.list()), std::vector<std::string>{"Panel 02 did not answer"});
    upload.hide();
}

} // namespace
