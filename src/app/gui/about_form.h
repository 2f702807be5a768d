#pragma once

#include <QDialog>

#include <filesystem>
#include <string>

class QLabel;
class QPushButton;

namespace store {
struct AppState;
}

namespace gui {

// The program's version as built: major, minor, release and build.
struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
};
ProgramVersion programVersion();

// "Version 02.49 Release 06 (Build 00)", in the current language.
std::string versionText(const store::AppState& state, const ProgramVersion& version = programVersion());

// The about box: version, the edition's title and the edition's start picture.
class TAboutForm : public QDialog {
    Q_OBJECT

public:
    // binDir is Root's BIN directory, where the edition's picture is; a missing
    // picture leaves its place empty.
    TAboutForm(const store::AppState& state, int brand, const std::filesystem::path& binDir,
               QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }
    QLabel* productLabel() const { return product_; }
    QLabel* pictureLabel() const { return picture_; }

private:
    QLabel* picture_ = nullptr;
    QLabel* product_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace gui
