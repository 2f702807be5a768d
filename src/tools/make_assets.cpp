// Draws the edition pictures the program shows: one start picture per brand
// (the file the edition table names) and the window icons. They are ours,
// drawn here, so the shipped tree needs no binary picture in the sources.
//
//   ostrel-make-assets <output directory>

#include "store/branding.h"

#include "platform/files.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSplashWidth = 480;
constexpr int kSplashHeight = 300;

// One scheme for every edition: a dark slate ground, a red cabinet, white text;
// only the accent tells the editions apart.
const QColor kGroundTop(0x1f, 0x2a, 0x36);
const QColor kGroundBottom(0x10, 0x17, 0x1f);
const QColor kCabinet(0xc6, 0x28, 0x28);
const QColor kCabinetDark(0x8e, 0x1b, 0x1b);
const QColor kDoor(0xe0, 0xe3, 0xe7);
const QColor kDisplay(0x0f, 0x2e, 0x33);
const QColor kDisplayText(0x7f, 0xe3, 0xd2);
const QColor kText(0xf4, 0xf6, 0xf8);
const QColor kSubText(0xa9, 0xb6, 0xc3);

QColor accentOf(int brand)
{
    static const QColor accents[store::kBrandCount] = {
        QColor(0xf5, 0x7c, 0x00), // factory: orange
        QColor(0xef, 0x53, 0x50), // standard: signal red
        QColor(0xd8, 0x1b, 0x60), // Canadian: crimson
        QColor(0x1e, 0x88, 0xe5), // international: blue
        QColor(0x00, 0x96, 0x88), // integrator: teal
        QColor(0x43, 0xa0, 0x47), // compact: green
        QColor(0xff, 0xb3, 0x00), // compact factory: amber
        QColor(0x8e, 0x24, 0xaa), // partner: purple
    };
    return accents[brand];
}

bool isCompact(int brand)
{
    return store::brandInfo(brand).iconFile == "compact.ico";
}

// The panel drawing, fitted into the rectangle. A compact cabinet is squatter
// and has fewer keys.
void drawPanel(QPainter& p, const QRectF& r, const QColor& accent, bool compact)
{
    const qreal u = r.width() / 100.0; // one unit of the drawing
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // Shadow, cabinet, door.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(r.translated(3 * u, 4 * u), 6 * u, 6 * u);
    QLinearGradient body(r.topLeft(), r.bottomRight());
    body.setColorAt(0, kCabinet);
    body.setColorAt(1, kCabinetDark);
    p.setBrush(body);
    p.drawRoundedRect(r, 6 * u, 6 * u);

    const QRectF door = r.adjusted(7 * u, 16 * u, -7 * u, -7 * u);
    p.setBrush(kDoor);
    p.drawRoundedRect(door, 3 * u, 3 * u);

    // Name plate in the accent colour.
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(r.left() + 22 * u, r.top() + 5 * u, 56 * u, 6 * u), 2 * u, 2 * u);

    // Display with two lines of text.
    const QRectF lcd(door.left() + 7 * u, door.top() + 7 * u, door.width() - 14 * u, 22 * u);
    p.setBrush(QColor(0x44, 0x4c, 0x55));
    p.drawRoundedRect(lcd.adjusted(-2 * u, -2 * u, 2 * u, 2 * u), 2 * u, 2 * u);
    p.setBrush(kDisplay);
    p.drawRect(lcd);
    p.setBrush(kDisplayText);
    p.drawRect(QRectF(lcd.left() + 5 * u, lcd.top() + 5 * u, lcd.width() * 0.62, 3.5 * u));
    p.drawRect(QRectF(lcd.left() + 5 * u, lcd.top() + 12 * u, lcd.width() * 0.40, 3.5 * u));
    p.drawRect(QRectF(lcd.right() - 16 * u, lcd.top() + 12 * u, 10 * u, 3.5 * u));

    // Status LEDs: alarm, supervisory, trouble, power.
    const QColor leds[] = {QColor(0xff, 0x3b, 0x30), QColor(0xff, 0xcc, 0x00), QColor(0xff, 0x95, 0x00),
                           QColor(0x34, 0xc7, 0x59)};
    const qreal ledY = lcd.bottom() + 9 * u;
    for (int i = 0; i < 4; ++i) {
        const QPointF c(lcd.left() + 6 * u + i * (lcd.width() - 12 * u) / 3.0, ledY);
        p.setBrush(QColor(0x55, 0x5d, 0x66));
        p.drawEllipse(c, 3.6 * u, 3.6 * u);
        p.setBrush(leds[i]);
        p.drawEllipse(c, 2.6 * u, 2.6 * u);
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawEllipse(c - QPointF(0.9 * u, 0.9 * u), 0.9 * u, 0.9 * u);
    }

    // Keys: the function row in the accent colour, then the keypad.
    const int columns = 4;
    const int rows = compact ? 2 : 3;
    const qreal keyTop = ledY + 8 * u;
    const qreal gap = 3 * u;
    const qreal keyW = (lcd.width() - (columns - 1) * gap) / columns;
    const qreal keyH = qMin<qreal>(7 * u, (door.bottom() - 6 * u - keyTop - rows * gap) / (rows + 1));
    for (int row = 0; row <= rows; ++row)
        for (int col = 0; col < columns; ++col) {
            const QRectF key(lcd.left() + col * (keyW + gap), keyTop + row * (keyH + gap), keyW, keyH);
            p.setBrush(row == 0 ? accent : QColor(0x9a, 0xa4, 0xae));
            p.drawRoundedRect(key, 1.5 * u, 1.5 * u);
        }

    // Vent slots in the space left under the keys.
    const qreal ventTop = keyTop + (rows + 1) * (keyH + gap) + 4 * u;
    p.setBrush(QColor(0xb8, 0xbf, 0xc7));
    for (qreal y = ventTop; y + 2 * u < door.bottom() - 10 * u; y += 5 * u)
        p.drawRoundedRect(QRectF(lcd.left() + 8 * u, y, lcd.width() - 16 * u, 2 * u), 1 * u, 1 * u);

    // Key switch.
    const QPointF lock(door.right() - 6 * u, door.bottom() - 5 * u);
    p.setBrush(QColor(0x6b, 0x73, 0x7c));
    p.drawEllipse(lock, 2.5 * u, 2.5 * u);
    p.setBrush(QColor(0x2b, 0x30, 0x36));
    p.drawRect(QRectF(lock.x() - 0.4 * u, lock.y() - 1.6 * u, 0.8 * u, 3.2 * u));
    p.restore();
}

QImage splashPicture(int brand)
{
    const store::Brand& b = store::brandInfo(brand);
    const QColor accent = accentOf(brand);
    const bool compact = isCompact(brand);

    QImage img(kSplashWidth, kSplashHeight, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient ground(0, 0, 0, kSplashHeight);
    ground.setColorAt(0, kGroundTop);
    ground.setColorAt(1, kGroundBottom);
    p.fillRect(img.rect(), ground);

    // A soft accent band behind the cabinet and a rule along the bottom.
    QLinearGradient band(0, 0, 220, 0);
    QColor glow = accent;
    glow.setAlpha(60);
    band.setColorAt(0, glow);
    glow.setAlpha(0);
    band.setColorAt(1, glow);
    p.fillRect(QRect(0, 0, 220, kSplashHeight), band);
    p.fillRect(QRect(0, kSplashHeight - 6, kSplashWidth, 6), accent);

    const QRectF cabinet = compact ? QRectF(34, 78, 150, 170) : QRectF(40, 36, 140, 226);
    drawPanel(p, cabinet, accent, compact);

    // Product name, edition, and what the program is for.
    const QRectF text(206, 48, kSplashWidth - 206 - 24, 200);
    QFont word("DejaVu Sans");
    word.setPixelSize(46);
    word.setBold(true);
    word.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(word);
    p.setPen(kText);
    p.drawText(QRectF(text.left(), text.top(), text.width(), 56), Qt::AlignLeft | Qt::AlignVCenter, "OSTREL");

    p.fillRect(QRectF(text.left() + 2, text.top() + 62, 64, 4), accent);

    QFont title("DejaVu Sans");
    title.setPixelSize(18);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(text.left(), text.top() + 76, text.width(), 80), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QString::fromStdString(b.title));

    QFont small("DejaVu Sans");
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(kSubText);
    p.drawText(QRectF(text.left(), kSplashHeight - 56, text.width(), 36), Qt::AlignLeft | Qt::AlignBottom,
               "Fire alarm control panel configuration");
    return img;
}

// The window icon at one size, drawn for that size so it stays legible at 16.
QImage iconPicture(int size, bool compact)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF body = compact ? QRectF(0.5, s * 0.22, s - 1, s * 0.70) : QRectF(s * 0.12, 0.5, s * 0.76, s - 1);
    const qreal radius = qMax<qreal>(1.0, s * 0.10);
    p.setPen(QPen(kCabinetDark, qMax<qreal>(1.0, s / 24.0)));
    p.setBrush(kCabinet);
    p.drawRoundedRect(body, radius, radius);
    p.setPen(Qt::NoPen);

    // Display.
    const qreal m = qMax<qreal>(2.0, s * 0.12);
    const QRectF lcd(body.left() + m, body.top() + m, body.width() - 2 * m, body.height() * (compact ? 0.34 : 0.26));
    p.setBrush(kDisplay);
    p.drawRect(lcd);
    if (size >= 32) {
        p.setBrush(kDisplayText);
        p.drawRect(QRectF(lcd.left() + lcd.width() * 0.12, lcd.top() + lcd.height() * 0.35, lcd.width() * 0.6,
                          qMax<qreal>(1.0, lcd.height() * 0.25)));
    }

    // LEDs: alarm, trouble, power.
    const QColor leds[] = {QColor(0xff, 0xe0, 0x40), QColor(0xff, 0x95, 0x00), QColor(0x4c, 0xe0, 0x6a)};
    const qreal d = qMax<qreal>(2.0, s * 0.12);
    const qreal ledY = lcd.bottom() + (compact ? s * 0.10 : s * 0.12);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(leds[i]);
        p.drawEllipse(QRectF(lcd.left() + i * (lcd.width() - d) / 2.0, ledY, d, d));
    }
    // Keypad hint on the taller cabinet.
    if (!compact && size >= 32) {
        p.setBrush(kDoor);
        const qreal ky = ledY + d + s * 0.10;
        const qreal kh = s * 0.08;
        for (int row = 0; row < 2; ++row)
            p.drawRect(QRectF(lcd.left(), ky + row * kh * 1.8, lcd.width(), kh));
    }
    return img;
}

QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error(std::string("cannot encode a picture as ") + format + ": " +
                                 writer.errorString().toStdString());
    return bytes;
}

// Qt's icon writer stores one picture per file; an icon file may hold several.
// Each size is encoded by the writer and the directories are merged: a 6-byte
// header, one 16-byte entry per picture, then the pictures' data.
QByteArray multiSizeIcon(const std::vector<QImage>& images)
{
    std::vector<QByteArray> singles;
    for (const QImage& img : images) {
        QByteArray one = encode(img, "ico");
        if (one.size() < 22 || qFromLittleEndian<quint16>(one.constData() + 4) != 1)
            throw std::runtime_error("unexpected icon layout from the image writer");
        singles.push_back(one);
    }
    QByteArray header(6, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2); // type: icon
    qToLittleEndian<quint16>(quint16(singles.size()), header.data() + 4);
    QByteArray entries, data;
    quint32 offset = quint32(6 + 16 * singles.size());
    for (const QByteArray& one : singles) {
        QByteArray entry = one.mid(6, 16);
        const quint32 oldOffset = qFromLittleEndian<quint32>(one.constData() + 18);
        const quint32 length = qFromLittleEndian<quint32>(one.constData() + 14);
        qToLittleEndian<quint32>(offset, entry.data() + 12);
        entries += entry;
        data += one.mid(int(oldOffset), int(length));
        offset += length;
    }
    return header + entries + data;
}

void save(const QString& path, const QByteArray& bytes)
{
    platform::Files::writeFile(path.toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void makeAssets(const QString& outDir)
{
    if (!QDir().mkpath(outDir))
        throw std::runtime_error("cannot create " + outDir.toStdString());
    const QDir dir(outDir);
    std::set<std::string> icons;
    for (int brand = 0; brand < store::kBrandCount; ++brand) {
        const store::Brand& b = store::brandInfo(brand);
        const QString name = QString::fromStdString(b.splashFile);
        const bool bmp = name.endsWith(".bmp", Qt::CaseInsensitive);
        save(dir.filePath(name), encode(splashPicture(brand), bmp ? "bmp" : "jpg", 92));
        icons.insert(b.iconFile);
    }
    for (const std::string& icon : icons) {
        const bool compact = icon == "compact.ico";
        save(dir.filePath(QString::fromStdString(icon)),
             multiSizeIcon({iconPicture(16, compact), iconPicture(32, compact), iconPicture(48, compact)}));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argc > 0 ? argv[0] : "ostrel-make-assets");
        return 2;
    }
    // Drawing needs no screen; the offscreen platform works on build machines.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        makeAssets(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel-make-assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
