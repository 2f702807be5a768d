/*
 * Shows the HTML pages of the HELP directory in a non-modal window. HelpBrowser overrides resource
 * loading to find page files without regard to letter case, and answers a missing or unreadable
 * page with a generated page so navigation and history keep working. helpContexts maps the numbers
 * forms ask for to page names, and helpPageForContext falls back to the welcome page. showTopic
 * turns a page name into a local file URL, hands it to the browser and brings the window to the
 * front; the back and forward buttons follow the browser's history signals.
 */
#include "help_window.h"

#include "store/app_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace gui {

namespace {

// The file of a page in the help directory; names are matched without regard
// to letter case, as everywhere under Root. Empty when there is none.
QString findPage(const QString& dir, const QString& name)
{
    // An empty name matches nothing.
    if (name.isEmpty())
        return {};
    const QDir d(dir);
    // The exact name is tried first; the directory is listed only when it misses, so "CTX1100.HTM"
    // still finds "ctx1100.htm".
    if (QFileInfo(d.filePath(name)).isFile())
        return d.filePath(name);
    for (const QString& entry : d.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return d.filePath(entry);
    return {};
}

// Pages come from the HELP directory; one that is not there is answered with
// a short page that says so, so the window (and its history) keeps working.
class HelpBrowser : public QTextBrowser {
public:
    HelpBrowser(const store::AppState& state, QString helpDir, QWidget* parent)
        : QTextBrowser(parent), state_(state), helpDir_(std::move(helpDir))
    {
    }

    QVariant loadResource(int type, const QUrl& name) override
    {
        // Images and other resources use the default loader; only HTML pages get the lookup and
        // the fallback page.
        if (type != QTextDocument::HtmlResource)
            return QTextBrowser::loadResource(type, name);
        QString file;
        QString shown = name.fileName();
        // Local file URLs (from showTopic) and scheme-less relative links are looked up; any other
        // scheme leaves file empty and gets the missing page.
        if (name.isLocalFile() || name.scheme().isEmpty()) {
            // A relative link "ctx1101.htm" becomes HELP/ctx1101.htm; the path is split so the
            // case-blind match runs on the file name within its directory.
            const QFileInfo asked(name.isLocalFile() ? name.toLocalFile() : QDir(helpDir_).filePath(name.path()));
            file = findPage(asked.absolutePath(), asked.fileName());
        }
        if (!file.isEmpty()) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                return QString::fromUtf8(f.readAll());
        }
        // Reached both when no file matches and when the file cannot be opened.
        return missingPage(shown.isEmpty() ? name.toString() : shown);
    }

private:
    QString missingPage(const QString& page) const
    {
        const std::string text = state_.format("The help page %s could not be found in %s.", page.toStdString(),
                                               QDir::toNativeSeparators(helpDir_).toStdString());
        // The title is used for both the window title and the heading; both texts are HTML-escaped
        // so a page name with < or & shows as written.
        return QStringLiteral("<html><head><title>%1</title></head><body><h2>%1</h2><p>%2</p></body></html>")
            .arg(QString::fromStdString(state_.Translate("Help")).toHtmlEscaped(),
                 QString::fromStdString(text).toHtmlEscaped());
    }

    const store::AppState& state_;
    QString helpDir_;
};

} // namespace

const std::vector<HelpContext>& helpContexts()
{
    // Built once, on the first call, and shared by every later caller.
    static const std::vector<HelpContext> contexts{
        {1100, "ctx1100.htm"}, // cabinet configuration: Cards
        {1101, "ctx1101.htm"}, // Annunciators
        {1102, "ctx1102.htm"}, // Filters
        {1103, "ctx1103.htm"}, // Port
        {1104, "ctx1104.htm"}, // Options
        {1105, "ctx1105.htm"}, // Cabinet Selection
        {1200, "ctx1200.htm"}, // Communications Selection
        {1300, "ctx1300.htm"}, // Dialer Configuration
        {1800, "ctx1800.htm"}, // Open Project
        {1801, "ctx1801.htm"}, // Delete Project
        {1900, "ctx1900.htm"}, // project configuration: Options
        {1901, "ctx1901.htm"}, // Operations
        {1902, "ctx1902.htm"}, // Timing
        {2000, "ctx2000.htm"}, // Save Project As
        {2200, "ctx2200.htm"}, // Routing Configuration
        {2400, "ctx2400.htm"}, // Switch Configuration
        {2600, "ctx2600.htm"}, // Traditional Zone Card Configuration
        {4000, "ctx4000.htm"}, // blank dialer default messages
    };
    return contexts;
}

QString helpPageForContext(int helpContext)
{
    for (const HelpContext& c : helpContexts())
        if (c.number == helpContext)
            return QString::fromLatin1(c.page);
    // For example, 1100 gives "ctx1100.htm" and a number not in the table gives "Welcome.htm".
    return QString::fromLatin1(kHelpWelcomePage);
}

HelpWindow::HelpWindow(const store::AppState& state, std::filesystem::path helpDir, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), helpDir_(std::move(helpDir))
{
    setObjectName("HelpWindow");
    resize(760, 560);

    browser_ = new HelpBrowser(state_, QString::fromStdString(helpDir_.string()), this);
    browser_->setObjectName("HelpBrowser");
    browser_->setOpenLinks(true);
    // Links are followed inside the browser and never handed to the system's web browser.
    browser_->setOpenExternalLinks(false);

    auto makeButton = [this](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return b;
    };
    back_ = makeButton("btnBack", QStyle::SP_ArrowBack);
    forward_ = makeButton("btnForward", QStyle::SP_ArrowForward);
    home_ = makeButton("btnHome", QStyle::SP_DirHomeIcon);
    // Disabled until the browser reports history in either direction.
    back_->setEnabled(false);
    forward_->setEnabled(false);

    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    // Home goes through showTopic, so it also shows and raises the window.
    connect(home_, &QToolButton::clicked, this, [this] { showTopic(kHelpWelcomePage); });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);

    auto* bar = new QHBoxLayout;
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addWidget(home_);
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(browser_);

    // Called last because it sets texts on the buttons made above.
    translateUi();
}

void HelpWindow::translateUi()
{
    setWindowTitle(QString::fromStdString(state_.Translate("Help")));
    back_->setText(QString::fromStdString(state_.Translate("Back")));
    forward_->setText(QString::fromStdString(state_.Translate("Forward")));
    home_->setText(QString::fromStdString(state_.Translate("Home")));
}

void HelpWindow::showTopic(const QString& page)
{
    const QString dir = QString::fromStdString(helpDir_.string());
    // An absolute local file URL sends loading through the local-file branch, where letter case is
    // resolved.
    browser_->setSource(QUrl::fromLocalFile(QDir(dir).filePath(page)), QTextDocument::HtmlResource);
    // Raising and activating bring the window forward even when it is already open behind another.
    show();
    raise();
    activateWindow();
}

void HelpWindow::showContext(int helpContext)
{
    showTopic(helpPageForContext(helpContext));
}

QString HelpWindow::currentPage() const
{
    return browser_->source().fileName();
}

} // namespace gui
