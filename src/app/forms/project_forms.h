#pragma once

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;

namespace db {
class Session;
}
namespace store {
struct AppState;
}

namespace app {

// A saved project's version: major, minor and revision, each 0..99.
struct ProjectVersion {
    int major = 1;
    int minor = 0;
    int revision = 0;
};

// Reads "MM.mm.rr" by position (characters 1-2, 4-5, 7-8); a part that is not a
// number reads as 1, 0 and 0 respectively.
ProjectVersion parseProjectVersion(std::string_view text);
// "01.02.03"
std::string projectVersionText(const ProjectVersion& v);
// "<name>/01_02_03", relative to PROJECTS.
std::filesystem::path projectVersionDirectory(const std::string& name, const ProjectVersion& v);


// Chooses a saved project version from the register (Open and Delete).
class TProjectChooseForm : public QDialog {
    Q_OBJECT

public:
    // caption: "Open Project" or "Delete Project", already translated.
    TProjectChooseForm(db::Session& session, const store::AppState& state, const std::string& caption,
                       std::filesystem::path projectsDir, QWidget* parent = nullptr);

    std::string chosenName() const;
    std::string chosenVersion() const; // "%2.2d.%2.2d.%2.2d"
    // "<name>/<MM>_<mm>_<rr>" relative to PROJECTS, spelled as on disk when it exists.
    std::filesystem::path versionDirectory() const;

    // Reads the project names again; done on every show.
    void fillProjects();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void projectChanged();
    void versionChanged();
    void updateButtons();

    db::Session& session_;
    const store::AppState& state_;
    std::filesystem::path projectsDir_;
    QListWidget* projects_ = nullptr;
    QListWidget* versions_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLabel* lastCompiled_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Asks for the name, version and change description under which the project is saved.
class TProjectSaveForm : public QDialog {
    Q_OBJECT

public:
    TProjectSaveForm(const store::AppState& state, std::string currentVersion, std::string currentDescription,
                     std::filesystem::path projectsDir, QWidget* parent = nullptr);

    std::string projectName() const; // trailing blanks removed
    std::string versionText() const; // "%2.2d.%2.2d.%2.2d"
    std::filesystem::path versionDirectory() const;
    std::string description() const;

private:
    void updateButtons();

    const store::AppState& state_;
    QLineEdit* name_ = nullptr;
    QSpinBox* major_ = nullptr;
    QSpinBox* minor_ = nullptr;
    QSpinBox* revision_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace app
