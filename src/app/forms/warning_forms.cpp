/*
 * Builds two warning dialogs from a list widget and buttons. Each static helper constructs its
 * form on the stack, fills the list through setLines and then runs exec, so the lines are in place
 * before the window shows. Texts are given in English and the form is registered with
 * translateOnShow. The upload warning can only be closed, while the annunciator form turns its Yes
 * or No into a boolean.
 */
#include "warning_forms.h"

#include "app/gui/translate_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

namespace {

// A design text, in English: gui::translateOnShow puts each form's texts into
// the current language every time it is shown.
QString T(const char* english)
{
    // The text is only converted from UTF-8 here, which keeps non-ASCII design texts intact;
    // translating it is left to translateOnShow.
    return QString::fromUtf8(english);
}

void fill(QListWidget* list, const std::vector<std::string>& lines)
{
    // Clearing first makes setLines replace the list rather than append to it; an empty vector
    // leaves the list empty.
    list->clear();
    for (const std::string& line : lines)
        list->addItem(QString::fromStdString(line));
}

} // namespace

// ---------------------------------------------------------------- upload warning

TUploadWarningForm::TUploadWarningForm(const store::AppState& state, QWidget* parent) : QDialog(parent)
{
    setObjectName("UploadWarningForm");
    gui::translateOnShow(this, state);
    setWindowTitle(T("Upload Warning"));
    // The maximised flag is OR-ed onto the current state, so any other state flags stay set.
    setWindowState(windowState() | Qt::WindowMaximized);

    list_ = new QListWidget(this);
    list_->setObjectName("lbWarnings");
    close_ = new QPushButton(T("&Close"), this);
    close_->setObjectName("btnClose");
    // Close is the default button, so Enter closes the window.
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
}

void TUploadWarningForm::setLines(const std::vector<std::string>& lines)
{
    fill(list_, lines);
}

void TUploadWarningForm::Show(const std::vector<std::string>& lines, const store::AppState& state, QWidget* parent)
{
    TUploadWarningForm form(state, parent);
    form.setLines(lines);
    // exec blocks until the window closes; its result is not used.
    form.exec();
}

// ---------------------------------------------------------------- annunciator warnings

TAnnunciatorWarningForm::TAnnunciatorWarningForm(const store::AppState& state, QWidget* parent) : QDialog(parent)
{
    setObjectName("AnnunciatorWarningForm");
    gui::translateOnShow(this, state);
    setWindowTitle(T("Annunciator Warnings"));

    auto* layout = new QVBoxLayout(this);
    // Each call wraps its text and appends the label to the layout, so the labels appear top to
    // bottom in call order, with the list placed between the first label and the reasons.
    auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setWordWrap(true);
        layout->addWidget(l);
        return l;
    };
    label("lblNotRetrieved", T("Information for the following remote annunciators was not retrieved."));
    list_ = new QListWidget(this);
    list_->setObjectName("lbAnnunciators");
    layout->addWidget(list_);
    label("lblReasons", T("This problem occurs for one of the following reasons:"));
    label("lblFirmware", T("The firware revision installed in the main panel does not support this operation."));
    label("lblNotCommunicating", T("The remote annunciator is not communicating with the main panel."));
    label("lblSelectYes", T("Select yes to proceed. The remote annunciators listed above will be missing information."));
    label("lblSelectNo", T("Select no to abort."));
    label("lblProceed", T("Do you wish to proceed?"));

    yes_ = new QPushButton(T("&Yes"), this);
    yes_->setObjectName("btnYes");
    no_ = new QPushButton(T("&No"), this);
    no_->setObjectName("btnNo");
    // Enter does not drop data unasked: going on without the annunciators needs a click on Yes.
    yes_->setAutoDefault(false);
    no_->setDefault(true);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes_);
    buttons->addWidget(no_);
    buttons->addStretch();
    layout->addLayout(buttons);
    resize(460, 420);
}

void TAnnunciatorWarningForm::setLines(const std::vector<std::string>& lines)
{
    fill(list_, lines);
}

bool TAnnunciatorWarningForm::Ask(const std::vector<std::string>& lines, const store::AppState& state,
                                  QWidget* parent)
{
    TAnnunciatorWarningForm form(state, parent);
    form.setLines(lines);
    // Escape and the close box reject the dialog just as No does, so only a click on Yes gives
    // true.
    return form.exec() == QDialog::Accepted;
}

} // namespace app
