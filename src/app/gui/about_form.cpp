/*
 * Builds the About box: the brand's splash picture, looked up in the BIN directory, then the
 * brand's translated title in bold and the program's version line above an OK button.
 * programVersion takes its numbers from build macros, and versionText formats them through the app
 * state in two-digit fields.
 */
#include "about_form.h"

#include "store/app_state.h"
#include "store/branding.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef OSTREL_VERSION_BUILD
// Lets builds that define no build number still compile; the version line then reads Build 00.
#define OSTREL_VERSION_BUILD 0
#endif

namespace gui {

namespace {

// The picture's file in BIN, matched without regard to letter case.
QString findFile(const std::filesystem::path& dir, const std::string& name)
{
    const QDir d(QString::fromStdString(dir.string()));
    const QString wanted = QString::fromStdString(name);
    // An exact name is tried first; only when that fails are the directory's files compared
    // without regard to case, and the first match in listing order wins. An empty result means no
    // file was found.
    if (QFileInfo(d.filePath(wanted)).isFile())
        return d.filePath(wanted);
    for (const QString& entry : d.entryList(QDir::Files))
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return d.filePath(entry);
    return {};
}

} // namespace

ProgramVersion programVersion()
{
    return {OSTREL_VERSION_MAJOR, OSTREL_VERSION_MINOR, OSTREL_VERSION_PATCH, OSTREL_VERSION_BUILD};
}

std::string versionText(const store::AppState& state, const ProgramVersion& v)
{
    // %2.2d pads each number to two digits: version 3.1, release 4, build 0 gives "Version 03.01
    // Release 04 (Build 00)".
    return state.format("Version %2.2d.%2.2d Release %2.2d (Build %2.2d)", v.major, v.minor, v.release, v.build);
}

TAboutForm::TAboutForm(const store::AppState& state, int brand, const std::filesystem::path& binDir, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("AboutForm");
    setWindowTitle(QString::fromStdString(state.Translate("About")));
    const store::Brand& b = store::brandInfo(brand);

    picture_ = new QLabel(this);
    picture_->setObjectName("imgSplash");
    picture_->setAlignment(Qt::AlignCenter);
    // The picture belongs to the installation; without it the box still opens.
    const QString file = findFile(binDir, b.splashFile);
    QImageReader reader(file);
    // An empty name skips reading. A missing or unreadable file gives a null image, and the label
    // then keeps a 480 by 300 area instead of a picture.
    const QImage image = file.isEmpty() ? QImage() : reader.read();
    if (!image.isNull())
        picture_->setPixmap(QPixmap::fromImage(image));
    else
        picture_->setMinimumSize(480, 300);

    product_ = new QLabel(QString::fromStdString(state.Translate(b.title)), this);
    product_->setObjectName("lblProduct");
    QFont bold = product_->font();
    bold.setBold(true);
    product_->setFont(bold);
    product_->setWordWrap(true);

    version_ = new QLabel(QString::fromStdString(versionText(state)), this);
    version_->setObjectName("lblVersion");

    ok_ = new QPushButton(QString::fromStdString(state.Translate("OK")), this);
    ok_->setObjectName("btnOK");
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture_);
    layout->addWidget(product_);
    layout->addWidget(version_);
    layout->addLayout(buttons);
    // The dialog takes the layout's size hint and cannot be resized, so the box fits the picture
    // and the texts, whatever their size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace gui
