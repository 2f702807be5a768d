/*
 * Builds the two project dialogs: a chooser that lists the projects and their versions from the
 * Projects table of the global alias, and a save form that takes a name, a three-part version and
 * a description. In the chooser, showing the form fills the project list. Each project change
 * refills the versions and selects the last one, and each version change reloads the description
 * and compile stamp. OK is enabled only while a version is current. Versions and their directories
 * go through the shared helpers below, so both forms follow one rule.
 */
#include "project_forms.h"

#include "store/project_files.h"
#include "store/project_name.h"

#include "image/image_info.h"

#include "app/gui/error_box.h"
#include "app/gui/translate_form.h"

#include "db/error.h"
#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "model/aliases.h"
#include "store/app_state.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace fs = std::filesystem;

namespace app {

namespace {

using model::alias::kGlobal;
// Help context numbers stored in each form's helpContext property; the chooser picks between open
// and delete by its caption.
constexpr int kHelpOpen = 1800;
constexpr int kHelpDelete = 1801;
constexpr int kHelpSave = 2000;

// Longest path a saved file may have; the name takes what PROJECTS leaves.

// A child of a directory matched without regard to case, as table files are;
// the wanted spelling when nothing matches.
fs::path childNoCase(const fs::path& dir, const fs::path& wanted)
{
    // Errors go into ec and are not thrown, so a missing or unreadable directory ends the search
    // and returns the wanted spelling.
    std::error_code ec;
    if (fs::exists(dir / wanted, ec))
        return wanted;
    const std::string w = wanted.string();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // Names of different length never match; otherwise each byte is compared lowercased, as
        // unsigned char to keep tolower defined for high bytes, so MyProj matches MYPROJ. The
        // first match in directory order wins.
        if (n.size() == w.size() && std::equal(n.begin(), n.end(), w.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return it->path().filename();
    }
    return wanted;
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// The box must hold the requested button, because QDialogButtonBox::button returns null for one it
// lacks.
QPushButton* namedButton(QDialogButtonBox* box, QDialogButtonBox::StandardButton which, const char* name,
                         const QString& text)
{
    QPushButton* b = box->button(which);
    b->setObjectName(name);
    b->setText(text);
    return b;
}

// The project name edit: the name becomes a directory, so a pasted or dropped
// text, which the validator never sees as typed keys, is refused as a whole.
class ProjectNameEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // The platform's paste keys are swallowed, so nothing reaches the text through the
        // keyboard shortcut.
        if (e->matches(QKeySequence::Paste)) {
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The middle button pastes the selection on some desktops.
        if (e->button() == Qt::MiddleButton) {
            e->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        // The standard menu is shown with its paste entry disabled; it deletes itself on close, so
        // each right click does not leave a menu behind.
        QMenu* menu = createStandardContextMenu();
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String("edit-paste"))
                a->setEnabled(false);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
    }
};

} // namespace

// One rule for versions and their directories, shared with the project commands.
ProjectVersion parseProjectVersion(std::string_view text)
{
    // Wraps the store parser so callers get one value instead of three out parameters.
    ProjectVersion v;
    store::ProjectFiles::parseVersion(std::string(text), v.major, v.minor, v.revision);
    return v;
}

std::string projectVersionText(const ProjectVersion& v)
{
    return store::ProjectFiles::versionText(v.major, v.minor, v.revision);
}

fs::path projectVersionDirectory(const std::string& name, const ProjectVersion& v)
{
    // The version becomes text first, so the directory always follows the same text that
    // chosenVersion and versionText return.
    return store::ProjectFiles::versionDirectory(name, projectVersionText(v));
}


// ---------------------------------------------------------------------------

TProjectChooseForm::TProjectChooseForm(db::Session& session, const store::AppState& state, const std::string& caption,
                                       fs::path projectsDir, QWidget* parent)
    : QDialog(parent), session_(session), state_(state), projectsDir_(std::move(projectsDir))
{
    setObjectName("ProjectChooseForm");
    gui::translateOnShow(this, state_);
    setWindowTitle(qs(caption));
    // The delete variant is recognised by its caption in English or translated, and it gets the
    // delete help topic; any other caption gets the open topic.
    const bool deleting = caption == "Delete Project" || caption == state_.Translate("Delete Project");
    setProperty("helpContext", deleting ? kHelpDelete : kHelpOpen);
    auto q = [this](const char* english) { return qs(state_.Translate(english)); };

    projects_ = new QListWidget(this);
    projects_->setObjectName("lbProjects");
    versions_ = new QListWidget(this);
    versions_->setObjectName("lbVersions");
    description_ = new QPlainTextEdit(this);
    description_->setObjectName("mmDescription");
    description_->setReadOnly(true);
    // Filled on show, after the form's texts are translated, so it keeps its value.
    lastCompiled_ = new QLabel(this);
    lastCompiled_->setObjectName("lblLastCompiled");

    auto* projectsLabel = new QLabel(q("Projects"), this);
    projectsLabel->setBuddy(projects_);
    auto* versionsLabel = new QLabel(q("Versions"), this);
    versionsLabel->setBuddy(versions_);
    auto* descriptionLabel = new QLabel(q("Description"), this);
    descriptionLabel->setBuddy(description_);
    auto* compiledLabel = new QLabel(q("Last Compiled"), this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = namedButton(buttons, QDialogButtonBox::Ok, "btnOK", q("OK"));
    namedButton(buttons, QDialogButtonBox::Cancel, "btnCancel", q("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Choosing a project refills the versions; choosing a version refreshes the description and
    // the stamp.
    connect(projects_, &QListWidget::currentRowChanged, this, [this] { projectChanged(); });
    connect(versions_, &QListWidget::currentRowChanged, this, [this] { versionChanged(); });
    // A double click accepts only when a version is current, matching the OK button's rule.
    connect(versions_, &QListWidget::itemDoubleClicked, this, [this] {
        if (versions_->currentItem())
            accept();
    });

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(projectsLabel);
    left->addWidget(projects_);
    auto* right = new QVBoxLayout;
    right->addWidget(versionsLabel);
    right->addWidget(versions_);
    // The projects column takes three times the width share of the versions column.
    lists->addLayout(left, 3);
    lists->addLayout(right, 1);
    auto* compiled = new QHBoxLayout;
    compiled->addWidget(compiledLabel);
    compiled->addWidget(lastCompiled_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addWidget(descriptionLabel);
    layout->addWidget(description_);
    layout->addLayout(compiled);
    layout->addWidget(buttons);
    // OK starts disabled because no version is listed until the form is shown.
    updateButtons();
}

void TProjectChooseForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for refills the list; a spontaneous show from the window system
    // keeps the current selection.
    if (!event->spontaneous())
        fillProjects();
}

void TProjectChooseForm::fillProjects()
{
    // Signals are blocked while the list is cleared and filled, so projectChanged runs once at the
    // end instead of for each row.
    const QSignalBlocker block(projects_);
    projects_->clear();
    gui::runGuarded(this, state_, [this] {
        // DISTINCT gives one entry per name, since Projects holds a row for each version of a
        // project.
        auto names = session_.select(kGlobal, "SELECT DISTINCT Name from Projects");
        for (names->first(); !names->eof(); names->next())
            projects_->addItem(qs((*names)["Name"].asString()));
    });
    // With no projects nothing is selected, and projectChanged then leaves the versions empty,
    // shows Not Available and keeps OK disabled.
    if (projects_->count() > 0)
        projects_->setCurrentRow(0);
    projectChanged();
}

void TProjectChooseForm::projectChanged()
{
    {
        // Blocked for the same reason: versionChanged runs once below, after the default version
        // is chosen.
        const QSignalBlocker block(versions_);
        versions_->clear();
        const std::string name = chosenName();
        if (!name.empty()) {
            gui::runGuarded(this, state_, [&] {
                auto rows =
                    session_.select(kGlobal, "SELECT Version from Projects where Name = '%s' order by Version", name);
                for (rows->first(); !rows->eof(); rows->next())
                    versions_->addItem(qs((*rows)["Version"].asString()));
            });
        }
        // The last row in the query's Version order is selected as the default choice.
        if (versions_->count() > 0)
            versions_->setCurrentRow(versions_->count() - 1);
    }
    versionChanged();
}

void TProjectChooseForm::versionChanged()
{
    // Clearing first means that a missing row or a query that yields nothing leaves the
    // description empty.
    description_->clear();
    QListWidgetItem* version = versions_->currentItem();
    if (version) {
        const std::string name = chosenName();
        const std::string text = version->text().toStdString();
        gui::runGuarded(this, state_, [&] {
            auto row = session_.select(kGlobal, "SELECT Description from Projects where Name = '%s' and Version = '%s'",
                                       name, text);
            // eof right after first means no row matched this name and version.
            row->first();
            if (!row->eof())
                description_->setPlainText(qs((*row)["Description"].asString()));
        });
    }
    // The stamp follows the chosen version, so what is opened is what was compiled.
    const std::string stamp =
        version && store::isPassableProjectName(chosenName(), projectsDir_)
            ? image::SavedCompileTime(session_, projectsDir_ / versionDirectory())
            : std::string();
    lastCompiled_->setText(qs(stamp.empty() ? state_.Translate("Not Available") : stamp));
    updateButtons();
}

void TProjectChooseForm::updateButtons()
{
    // Driven by the version list only; a project with no versions cannot be accepted.
    ok_->setEnabled(versions_->currentItem() != nullptr);
}

std::string TProjectChooseForm::chosenName() const
{
    QListWidgetItem* item = projects_->currentItem();
    return item ? item->text().toStdString() : std::string();
}

std::string TProjectChooseForm::chosenVersion() const
{
    QListWidgetItem* item = versions_->currentItem();
    // The listed text is parsed and written out again, so callers get the shared text form rather
    // than the text as stored in the table.
    return item ? projectVersionText(parseProjectVersion(item->text().toStdString())) : std::string();
}

fs::path TProjectChooseForm::versionDirectory() const
{
    // No current version gives an empty path.
    if (!versions_->currentItem())
        return {};
    // The register keeps names in upper case; the directory keeps the name as typed.
    const fs::path wanted = projectVersionDirectory(chosenName(), parseProjectVersion(chosenVersion()));
    // The first component of the wanted path is taken as the project directory and its last
    // component as the version directory, and each is matched without case. For example, register
    // name MYPROJ with a directory MyProj on disk gives MyProj, and the version is then looked up
    // inside projectsDir/MyProj.
    const fs::path name = childNoCase(projectsDir_, *wanted.begin());
    return name / childNoCase(projectsDir_ / name, wanted.filename());
}

// ---------------------------------------------------------------------------

TProjectSaveForm::TProjectSaveForm(const store::AppState& state, std::string currentVersion,
                                   std::string currentDescription, fs::path projectsDir, QWidget* parent)
    : QDialog(parent), state_(state)
{
    setObjectName("ProjectSaveForm");
    gui::translateOnShow(this, state_);
    setWindowTitle(qs(state_.Translate("Save Project As")));
    setProperty("helpContext", kHelpSave);
    auto q = [this](const char* english) { return qs(state_.Translate(english)); };

    name_ = new ProjectNameEdit(this);
    name_->setObjectName("edName");
    // The limit comes from longestProjectName for this directory, floored at zero so a negative
    // result never reaches setMaxLength.
    name_->setMaxLength(std::max(0, store::longestProjectName(projectsDir)));
    // Characters a directory name cannot hold, or that the archive comment uses.
    name_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"'*./:<>?\\\\`|\\x00-\\x1f\\x7f]*")), name_));
    name_->setAcceptDrops(false);

    // The current version seeds the three spin boxes. Each box is limited to 0..99, and QSpinBox
    // clamps out-of-range values, so a current version 1.120.3 starts as 1.99.3.
    const ProjectVersion v = parseProjectVersion(currentVersion);
    auto spin = [this](const char* objectName, int value) {
        auto* s = new QSpinBox(this);
        s->setObjectName(objectName);
        s->setRange(0, 99);
        s->setValue(value);
        return s;
    };
    major_ = spin("seMajor", v.major);
    minor_ = spin("seMinor", v.minor);
    revision_ = spin("seRevision", v.revision);

    description_ = new QPlainTextEdit(this);
    description_->setObjectName("mmDescription");
    description_->setPlainText(qs(currentDescription));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = namedButton(buttons, QDialogButtonBox::Ok, "btnOK", q("OK"));
    namedButton(buttons, QDialogButtonBox::Cancel, "btnCancel", q("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK is re-evaluated on every change of the name text.
    connect(name_, &QLineEdit::textChanged, this, [this] { updateButtons(); });

    auto* version = new QHBoxLayout;
    version->addWidget(major_);
    version->addWidget(new QLabel(".", this));
    version->addWidget(minor_);
    version->addWidget(new QLabel(".", this));
    version->addWidget(revision_);
    version->addStretch();
    auto* form = new QFormLayout;
    form->addRow(q("Project Name"), name_);
    form->addRow(q("Version"), version);
    auto* descriptionLabel = new QLabel(q("Description of Changes"), this);
    descriptionLabel->setBuddy(description_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(descriptionLabel);
    layout->addWidget(description_);
    layout->addWidget(buttons);
    updateButtons();
}

void TProjectSaveForm::updateButtons()
{
    // A name of blanks only would be saved without a name.
    ok_->setEnabled(!projectName().empty());
}

std::string TProjectSaveForm::projectName() const
{
    std::string name = name_->text().toStdString();
    // Only trailing blanks are removed; leading blanks stay, so "  A  " gives "  A" and "   "
    // gives an empty name.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

std::string TProjectSaveForm::versionText() const
{
    // The spin values go through the same formatter as the chooser's versions, so both forms
    // produce matching version texts.
    return projectVersionText({major_->value(), minor_->value(), revision_->value()});
}

fs::path TProjectSaveForm::versionDirectory() const
{
    // Uses the trimmed name, so the directory agrees with projectName and never ends in blanks.
    return projectVersionDirectory(projectName(), {major_->value(), minor_->value(), revision_->value()});
}

std::string TProjectSaveForm::description() const
{
    return description_->toPlainText().toStdString();
}

} // namespace app
