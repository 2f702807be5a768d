// The shipped edition pictures and help pages, the help window and the about box.
#include "app/gui/about_form.h"
#include "app/gui/help_window.h"
#include "db/temp_dir.h"
#include "i18n/translator.h"
#include "store/app_state.h"
#include "store/branding.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Built from the OSTREL_SHIPPED_DIR macro at compile time, so the tests read the shipped tree
// itself. kBin supplies the splash pictures, the icons and the about box's picture folder, and
// kHelp supplies every help page.
const QString kShipped = QStringLiteral(OSTREL_SHIPPED_DIR);
const QString kBin = kShipped + "/BIN";
const QString kHelp = kShipped + "/HELP";

using Texts = std::map<std::string, std::string>;

class MapTranslator : public i18n::Translator {
public:
    // Takes the table by value and moves it in, so the map outlives the temporary Texts a test
    // builds inline.
    explicit MapTranslator(std::map<std::string, std::string> m) : m_(std::move(m)) {}
    // Returns the listed translation, or the English text unchanged when the key is absent. A test
    // therefore lists only the strings it checks, and every other text stays English.
    std::string Translate(const std::string& english) const override
    {
        auto it = m_.find(english);
        return it == m_.end() ? english : it->second;
    }

private:
    std::map<std::string, std::string> m_;
};

// A file that cannot be opened gives an empty string, so callers use isEmpty() to detect a missing
// or empty page. Content is decoded as UTF-8.
QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The lazy match with DotMatchesEverything finds only the first title, even when it spans lines.
// For example, "<title> Cards\n</title>" gives "Cards". A page with no title gives an empty
// string.
QString titleOf(const QString& html)
{
    const auto m = QRegularExpression("<title>(.*?)</title>", QRegularExpression::DotMatchesEverythingOption)
                       .match(html);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// --- edition pictures --------------------------------------------------------

struct SplashCase {
    int brand;
    const char* file;
    const char* format; // what the file really holds
};

// One entry per brand, 0 through 7, in brand order. Only brand 4 ships a bmp.
const SplashCase kSplashes[] = {
    {0, "image0.jpg", "jpeg"}, {1, "image1.jpg", "jpeg"}, {2, "image2.jpg", "jpeg"}, {3, "image3.jpg", "jpeg"},
    {4, "image4.bmp", "bmp"},  {5, "image5.jpg", "jpeg"}, {6, "image6.jpg", "jpeg"}, {7, "image7.jpg", "jpeg"},
};

TEST(AssetsTest, EveryBrandHasItsSplashPictureInTheShippedTree)
{
    std::vector<QImage> pictures;
    for (const SplashCase& c : kSplashes) {
        SCOPED_TRACE(c.file);
        // ASSERT_EQ returns from the whole test, so a brand whose splashFile differs stops the
        // checks of the brands after it.
        ASSERT_EQ(store::brandInfo(c.brand).splashFile, c.file);
        QImageReader reader(kBin + "/" + c.file);
        // Without this, the reader would trust the extension. With it, the bytes decide, so a
        // ".jpg" that holds another format fails the format check.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(img.size(), QSize(480, 300));
        // QImage equality also compares pixel format, and a bmp and a jpeg decode to different
        // formats. Converting every picture to RGB32 first makes the comparison below one of
        // pixels alone.
        pictures.push_back(img.convertToFormat(QImage::Format_RGB32));
    }
    // Each edition has a picture of its own, not one picture copied eight times.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << "brands " << i << " and " << j;
}

TEST(AssetsTest, IconsHoldThreeSizes)
{
    QSet<QString> icons;
    for (int b = 0; b < store::kBrandCount; ++b)
        icons.insert(QString::fromStdString(store::brandInfo(b).iconFile));
    // Brands share icon files, and the set removes the repeats, so each of the two files is opened
    // once here.
    EXPECT_EQ(icons, (QSet<QString>{"panel.ico", "compact.ico"}));

    for (const QString& icon : icons) {
        SCOPED_TRACE(icon.toStdString());
        QImageReader reader(kBin + "/" + icon);
        // The file must hold exactly three images. Together with the set of widths below, this
        // means 16, 32 and 48 each occur exactly once.
        ASSERT_EQ(reader.imageCount(), 3);
        QSet<int> sizes;
        for (int k = 0; k < reader.imageCount(); ++k) {
            ASSERT_TRUE(reader.jumpToImage(k));
            const QImage img = reader.read();
            ASSERT_FALSE(img.isNull());
            EXPECT_EQ(img.width(), img.height());
            // Drawn, not blank: the centre of the cabinet is opaque.
            EXPECT_EQ(qAlpha(img.pixel(img.width() / 2, img.height() / 2)), 255);
            sizes.insert(img.width());
        }
        EXPECT_EQ(sizes, (QSet<int>{16, 32, 48}));
    }
}

// --- help pages ----------------------------------------------------------------

struct ContextCase {
    int context;
    const char* titleWords; // the form the page is about
};

// Every help context a form asks for.
const ContextCase kContexts[] = {
    {1100, "Cards"},
    {1101, "Annunciators"},
    {1102, "Filters"},
    {1103, "Port"},
    {1104, "Options"},
    {1105, "Cabinet Selection"},
    {1200, "Communications Selection"},
    {1300, "Dialer Configuration"},
    {1800, "Open Project"},
    {1801, "Delete Project"},
    {1900, "Project Configuration: Options"},
    {1901, "Operations"},
    {1902, "Timing"},
    {2000, "Save Project As"},
    {2200, "Routing Configuration"},
    {2400, "Switch Configuration"},
    {2600, "Traditional Zone Card Configuration"},
    {4000, "Blank Dialer Default Messages"},
};

// For each context, the page name must be "ctx" followed by the number. The file must be
// non-empty, its title must contain the form's words, and the welcome page must link to it with an
// exact href.
TEST(HelpPagesTest, EveryHelpContextHasItsPage)
{
    const QString welcome = readText(kHelp + "/Welcome.htm");
    ASSERT_FALSE(welcome.isEmpty());
    for (const ContextCase& c : kContexts) {
        SCOPED_TRACE(c.context);
        const QString page = gui::helpPageForContext(c.context);
        EXPECT_EQ(page, QString("ctx%1.htm").arg(c.context));
        const QString html = readText(kHelp + "/" + page);
        ASSERT_FALSE(html.isEmpty()) << page.toStdString();
        EXPECT_TRUE(titleOf(html).contains(c.titleWords)) << titleOf(html).toStdString();
        EXPECT_TRUE(welcome.contains(QString("href=\"%1\"").arg(page))) << "not linked from the welcome page";
    }
    // Only the counts are compared, so a context missing from kContexts shows up as a size
    // mismatch, not by its number.
    EXPECT_EQ(gui::helpContexts().size(), std::size(kContexts));
}

TEST(HelpPagesTest, EveryLinkLeadsToAPageAndNothingComesFromOutside)
{
    const QDir dir(kHelp);
    // Every .htm in the help folder, including pages no context names, goes through the checks
    // below.
    const QStringList pages = dir.entryList({"*.htm"}, QDir::Files);
    ASSERT_FALSE(pages.isEmpty());
    const QRegularExpression href("href\\s*=\\s*\"([^\"]*)\"", QRegularExpression::CaseInsensitiveOption);
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString html = readText(dir.filePath(page));
        EXPECT_FALSE(titleOf(html).isEmpty());
        // Each banned text is searched without regard to case anywhere in the page, so pages must
        // load nothing from scripts, stylesheets, images or the network.
        for (const char* banned : {"<script", "<link", "src=", "url(", "http:", "https:"})
            EXPECT_FALSE(html.contains(banned, Qt::CaseInsensitive)) << banned;
        for (auto it = href.globalMatch(html); it.hasNext();) {
            // The part after '#' is dropped before the lookup. For example, "ctx1100.htm#top" is
            // looked up as "ctx1100.htm", and "#top" becomes empty. The lookup in pages is
            // case-sensitive.
            const QString target = it.next().captured(1).section('#', 0, 0);
            if (target.isEmpty())
                continue; // a place on the same page
            EXPECT_TRUE(pages.contains(target)) << "broken link to " << target.toStdString();
        }
    }
}

// --- help window ---------------------------------------------------------------

struct ShowContextCase {
    int context;
    const char* page;
};

TEST(HelpWindowTest, ShowContextShowsThePageOfTheContext)
{
    // Contexts 0, 1850 and -1 have no page of their own and must fall back to Welcome.htm. The
    // shown title is compared with the one read from that file.
    const ShowContextCase cases[] = {
        {1800, "ctx1800.htm"}, {1801, "ctx1801.htm"}, {2000, "ctx2000.htm"}, {1105, "ctx1105.htm"},
        {4000, "ctx4000.htm"}, {0, "Welcome.htm"},    {1850, "Welcome.htm"}, {-1, "Welcome.htm"},
    };
    store::AppState state;
    gui::HelpWindow w(state, kHelp.toStdString());
    for (const ShowContextCase& c : cases) {
        SCOPED_TRACE(c.context);
        w.showContext(c.context);
        EXPECT_EQ(w.currentPage(), QString(c.page));
        EXPECT_EQ(w.browser()->documentTitle(), titleOf(readText(kHelp + "/" + c.page)));
    }
}

TEST(HelpWindowTest, BackForwardAndHome)
{
    store::AppState state;
    gui::HelpWindow w(state, kHelp.toStdString());
    auto* back = w.findChild<QToolButton*>("btnBack");
    auto* forward = w.findChild<QToolButton*>("btnForward");
    auto* home = w.findChild<QToolButton*>("btnHome");
    ASSERT_TRUE(back && forward && home);

    // Two pages are shown so there is a step to go back to. Once back has been clicked, forward
    // must become enabled.
    w.showContext(1800);
    w.showContext(2000);
    ASSERT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(w.currentPage(), "ctx1800.htm");
    ASSERT_TRUE(forward->isEnabled());
    forward->click();
    EXPECT_EQ(w.currentPage(), "ctx2000.htm");
    home->click();
    EXPECT_EQ(w.currentPage(), "Welcome.htm");
}

TEST(HelpWindowTest, MissingPageShowsATranslatedMessage)
{
    // The window is given a folder with no pages at all, so every topic it is asked for is
    // missing.
    TempDir empty;
    // The message's key is the untranslated format with two %s slots. The test expects the page
    // name to fill the first slot of the French text.
    MapTranslator fr(Texts{{"The help page %s could not be found in %s.", "La page d'aide %s est introuvable dans %s."},
                      {"Help", "Aide"}});
    store::AppState state;
    state.translator = &fr;
    gui::HelpWindow w(state, empty.path());
    w.showTopic("Welcome.htm");
    const QString text = w.browser()->toPlainText();
    EXPECT_TRUE(text.contains("La page d'aide Welcome.htm est introuvable")) << text.toStdString();
    EXPECT_EQ(w.windowTitle(), "Aide");
    // The window keeps working for the next page.
    w.showContext(1800);
    EXPECT_TRUE(w.browser()->toPlainText().contains("ctx1800.htm"));
}

TEST(HelpWindowTest, PageNamesMatchWithoutRegardToCase)
{
    TempDir dir;
    // The temporary ofstream is destroyed at the end of this statement, which closes the file and
    // writes it out before the window looks for it. The name is deliberately upper case.
    std::ofstream(dir / "WELCOME.HTM") << "<html><head><title>Upper</title></head><body>x</body></html>";
    store::AppState state;
    gui::HelpWindow w(state, dir.path());
    w.showTopic("Welcome.htm");
    // The title "Upper" can only come from WELCOME.HTM, which proves that the request for
    // "Welcome.htm" found it.
    EXPECT_EQ(w.browser()->documentTitle(), "Upper");
}

// --- about box -----------------------------------------------------------------

QString builtVersion()
{
#ifdef OSTREL_VERSION_BUILD
    // When no build number is defined, 0 is used, and the expected text then ends "(Build 00)".
    const int build = OSTREL_VERSION_BUILD;
#else
    const int build = 0;
#endif
    return QString::asprintf("Version %02d.%02d Release %02d (Build %02d)", OSTREL_VERSION_MAJOR, OSTREL_VERSION_MINOR,
                             OSTREL_VERSION_PATCH, build);
}

TEST(AboutTest, ShowsVersionEditionTitleAndPicturePerBrand)
{
    store::AppState state;
    // The state has no translator, so the title stays the English "About" for every brand.
    for (int brand = 0; brand < store::kBrandCount; ++brand) {
        SCOPED_TRACE(brand);
        gui::TAboutForm about(state, brand, kBin.toStdString());
        EXPECT_EQ(about.objectName(), "AboutForm");
        EXPECT_EQ(about.windowTitle(), "About");
        EXPECT_EQ(about.versionLabel()->text(), builtVersion());
        EXPECT_EQ(about.productLabel()->text().toStdString(), store::brandInfo(brand).title);
        EXPECT_EQ(about.pictureLabel()->pixmap().size(), QSize(480, 300));
    }
}

// The translator's key is the raw format with %2.2d slots, so the format must be translated first
// and filled afterwards. For example, {2, 49, 6, 0} gives "Versión 02.49 Edición 06 (Compilación
// 00)". %2.2d pads to at least two digits, so 99 and 10 keep their own digits.
TEST(AboutTest, VersionFormatIsTranslatedBeforeTheNumbersGoIn)
{
    const struct {
        gui::ProgramVersion version;
        const char* english;
        const char* spanish;
    } cases[] = {
        {{1, 2, 3, 4}, "Version 01.02 Release 03 (Build 04)", "Versión 01.02 Edición 03 (Compilación 04)"},
        {{2, 49, 6, 0}, "Version 02.49 Release 06 (Build 00)", "Versión 02.49 Edición 06 (Compilación 00)"},
        {{10, 0, 99, 12}, "Version 10.00 Release 99 (Build 12)", "Versión 10.00 Edición 99 (Compilación 12)"},
    };
    MapTranslator es(Texts{{"Version %2.2d.%2.2d Release %2.2d (Build %2.2d)",
                       "Versión %2.2d.%2.2d Edición %2.2d (Compilación %2.2d)"}});
    store::AppState english, spanish;
    spanish.translator = &es;
    for (const auto& c : cases) {
        EXPECT_EQ(gui::versionText(english, c.version), c.english);
        EXPECT_EQ(gui::versionText(spanish, c.version), c.spanish);
    }
}

TEST(AboutTest, TranslatedTitleAndMissingPictureLeavesTheAreaEmpty)
{
    TempDir emptyBin;
    MapTranslator es(Texts{{"About", "Acerca de"}});
    store::AppState state;
    state.translator = &es;
    // Brand 3 with an empty folder has no picture. The product title must still show, and the
    // pixmap must stay null rather than fail.
    gui::TAboutForm about(state, 3, emptyBin.path());
    EXPECT_EQ(about.windowTitle(), "Acerca de");
    EXPECT_TRUE(about.pictureLabel()->pixmap().isNull());
    EXPECT_EQ(about.productLabel()->text().toStdString(), store::brandInfo(3).title);

    auto* ok = about.findChild<QPushButton*>("btnOK");
    ASSERT_TRUE(ok);
    // Clicking OK must close the dialog as accepted.
    ok->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

} // namespace
