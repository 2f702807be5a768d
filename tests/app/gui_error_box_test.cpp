// The error box, guarded commands and the message-box prompter.
#include "app/gui/error_box.h"
#include "app/gui/qt_prompter.h"
#include "db/error.h"
#include "i18n/translator.h"
#include "platform/progress.h"
#include "store/app_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using platform::Answer;

namespace {

// Prefixes "T:" so the tests can tell which strings passed through the translator.
struct TagTranslator : i18n::Translator {
    std::string Translate(const std::string& english) const override { return "T:" + english; }
};

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // in the order they were added
};

// Answers every message box that opens: presses the button with the given
// caption, or Esc when the caption is empty, and notes what the box showed.
class BoxAnswerer {
public:
    // Polls every millisecond while the answerer lives. The timer is a member, so polling stops
    // when each case's answerer goes out of scope.
    explicit BoxAnswerer(QString press = {}) : press_(std::move(press))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(1);
    }

    std::vector<SeenBox> seen;

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Does nothing until a message box is modal and visible.
        if (!box || !box->isVisible())
            return;
        SeenBox s{box->windowTitle(), box->text(), box->icon(), {}};
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            // Records every caption, even after the target is found, so the whole button set can
            // be compared.
            s.buttons << b->text();
            if (b->text() == press_)
                target = b;
        }
        seen.push_back(s);
        if (target) {
            target->click();
        } else {
            // Esc is the fallback whenever no caption matches, which is how the tests check each
            // box's Esc answer.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &esc);
        }
    }

    QString press_;
    QTimer timer_;
};

class ErrorBoxTest : public ::testing::Test {
protected:
    // Installs the translator, so every text looked up through app shows its "T:" prefix.
    void SetUp() override { app.translator = &translator; }
    TagTranslator translator;
    store::AppState app;
};

TEST_F(ErrorBoxTest, ShowsTheMessageAsThrownUnderATranslatedTitle)
{
    const db::Error e(db::Error::Kind::KeyViolation, "Key violation in table Zone");
    auto box = gui::makeErrorBox(nullptr, e.what(), app);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->windowTitle(), "T:Error");
    // The exception text appears exactly as thrown, while the title and the button are translated.
    EXPECT_EQ(box->text(), "Key violation in table Zone");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "T:OK");
}

// Each case runs a body under runGuarded with a fresh answerer that presses OK, and checks both
// the return value and the texts of the boxes shown. Cancelled ends with no box. Plain engine
// errors and standard exceptions show their own text. A formatted engine error is translated
// before "Zone.db" is filled in. A filesystem error is built from translated pieces. A thrown
// non-exception shows a translated generic message.
TEST_F(ErrorBoxTest, GuardedCommandsShowErrorsAndEndQuietlyWhenCancelled)
{
    struct Case {
        const char* what;
        std::function<void()> body;
        bool completes;
        std::vector<QString> shown;
    } cases[] = {
        {"completes", [] {}, true, {}},
        {"cancelled", [] { throw platform::Cancelled{}; }, false, {}},
        {"engine error", [] { throw db::Error(db::Error::Kind::MissingTable, "Table Zone not found"); }, false,
         {"Table Zone not found"}},
        // A failure the user can act on is shown in the user's language, never in the library's words.
        {"engine error with a format",
         [] {
             throw db::Error(db::Error::Kind::InUse,
                             db::Error::Text{"%s is in use by another program: close it and try again.", {"Zone.db"}});
         },
         false, {"T:Zone.db is in use by another program: close it and try again."}},
        {"library file error", [] { (void)std::filesystem::file_size("/nonexistent/Zone.db"); }, false,
         {"T:Unable to use /nonexistent/Zone.db: T:it does not exist."}},
        {"any exception", [] { throw std::runtime_error("Port COM3 is in use"); }, false, {"Port COM3 is in use"}},
        {"not an exception", [] { throw 42; }, false, {"T:An unexpected error occurred."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoxAnswerer answerer("T:OK");
        // runGuarded returns true only when the body returns normally.
        EXPECT_EQ(gui::runGuarded(nullptr, app, c.body), c.completes);
        std::vector<QString> texts;
        for (const auto& s : answerer.seen) {
            texts.push_back(s.text);
            EXPECT_EQ(s.title, "T:Error");
            EXPECT_EQ(s.icon, QMessageBox::Critical);
        }
        EXPECT_EQ(texts, c.shown);
    }
}

TEST_F(ErrorBoxTest, PrompterMapsButtonsToAnswers)
{
    gui::QtPrompter prompter(nullptr, app, "Panel Tool");
    using Ask = std::function<Answer(platform::Prompter&)>;
    // Each asker is reused over several cases, so every answer mapping is checked against the same
    // prompt.
    const Ask yesNo = [](platform::Prompter& p) { return p.askYesNo("Delete zone 3?"); };
    const Ask yesNoCancel = [](platform::Prompter& p) { return p.askYesNoCancel("Delete zone 3?"); };
    const Ask okCancel = [](platform::Prompter& p) { return p.askOkCancel("Delete zone 3?"); };
    struct Case {
        const char* what;
        Ask ask;
        QString press; // empty: Esc
        Answer answer;
        QStringList buttons;
    } cases[] = {
        {"yes", yesNo, "T:&Yes", Answer::Yes, {"T:&Yes", "T:&No"}},
        {"no", yesNo, "T:&No", Answer::No, {"T:&Yes", "T:&No"}},
        {"Esc on yes/no", yesNo, "", Answer::No, {"T:&Yes", "T:&No"}},
        {"cancel", yesNoCancel, "T:Cancel", Answer::Cancel, {"T:&Yes", "T:&No", "T:Cancel"}},
        {"no of three", yesNoCancel, "T:&No", Answer::No, {"T:&Yes", "T:&No", "T:Cancel"}},
        {"Esc on three", yesNoCancel, "", Answer::Cancel, {"T:&Yes", "T:&No", "T:Cancel"}},
        {"ok", okCancel, "T:OK", Answer::Ok, {"T:OK", "T:Cancel"}},
        {"Esc on ok/cancel", okCancel, "", Answer::Cancel, {"T:OK", "T:Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoxAnswerer answerer(c.press);
        EXPECT_EQ(c.ask(prompter), c.answer);
        ASSERT_EQ(answerer.seen.size(), 1u);
        const SeenBox& s = answerer.seen[0];
        // The title is the one given to the prompter's constructor, shown untranslated.
        EXPECT_EQ(s.title, "Panel Tool");
        EXPECT_EQ(s.text, "Delete zone 3?");
        EXPECT_EQ(s.icon, QMessageBox::Question);
        QStringList sorted = s.buttons, want = c.buttons;
        sorted.sort();
        want.sort();
        EXPECT_EQ(sorted, want); // the style decides the order on screen
    }
}

TEST_F(ErrorBoxTest, PrompterMessagesUseTheirIcons)
{
    gui::QtPrompter prompter(nullptr, app, "Panel Tool");
    BoxAnswerer answerer("T:OK");
    prompter.showMessage("Sent to panel 1.");
    prompter.showError("Panel 1 did not answer.");
    ASSERT_EQ(answerer.seen.size(), 2u);
    // showMessage uses the Information icon and showError the Critical icon; both carry the
    // prompter's title and one translated OK button.
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.seen[0].text, "Sent to panel 1.");
    EXPECT_EQ(answerer.seen[1].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen[1].title, "Panel Tool");
    EXPECT_EQ(answerer.seen[1].buttons, QStringList{"T:OK"});
}

} // namespace
