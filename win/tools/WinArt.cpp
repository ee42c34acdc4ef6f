// zel-winart: the pictures of the Windows programs, made on Linux with Qt.
//   zel-winart icons <folder>        the .ico files of the resource script (win/zel-setup.rc.in)
//   zel-winart png <in.bmp> <out.png> a screenshot of the window test, as PNG
// The button pictures are those of the Qt window (app/Glyphs.cpp), so both faces show the same.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <vector>

#include "Glyphs.h"

namespace {

void Put16(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void Put32(QByteArray& out, quint32 v)
{
    Put16(out, int(v & 0xFFFF));
    Put16(out, int(v >> 16));
}

// One image of an .ico file: a 32-bit DIB with its alpha channel and an AND mask (the form every
// Windows version reads), or PNG data for the 256-pixel size.
QByteArray IcoImageData(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    QByteArray out;
    if (w >= 256) {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    }
    Put32(out, 40);         // BITMAPINFOHEADER
    Put32(out, quint32(w));
    Put32(out, quint32(h * 2));  // colour rows and mask rows
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);          // BI_RGB
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {  // bottom-up
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            Put32(out, line[x]);  // ARGB32 in memory order is B, G, R, A
    }
    const int maskStride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));  // transparent where the picture is
        out.append(row);
    }
    return out;
}

bool WriteIco(const QString& fileName, const std::vector<QImage>& images)
{
    QByteArray header;
    Put16(header, 0);
    Put16(header, 1);  // an icon
    Put16(header, int(images.size()));
    std::vector<QByteArray> data;
    quint32 offset = 6 + 16 * quint32(images.size());
    for (const QImage& image : images) {
        data.push_back(IcoImageData(image));
        header.append(char(image.width() >= 256 ? 0 : image.width()));
        header.append(char(image.height() >= 256 ? 0 : image.height()));
        header.append(char(0));  // no palette
        header.append(char(0));
        Put16(header, 1);        // planes
        Put16(header, 32);       // bits per pixel
        Put32(header, quint32(data.back().size()));
        Put32(header, offset);
        offset += quint32(data.back().size());
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(header);
    for (const QByteArray& d : data)
        file.write(d);
    return file.error() == QFile::NoError;
}

// The program icon: a clock face with its hands at ten past ten and a green arrow round its rim,
// the clock being set.
QImage ClockIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    const QPointF centre(16, 16);
    // the rim with its arrow
    p.setPen(QPen(QColor(0x1e, 0x8a, 0x3c), 2.6, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(QRectF(2.3, 2.3, 27.4, 27.4), 100 * 16, 300 * 16);
    // the head continues the arc where it ends, pointing the way round (counter-clockwise)
    QPainterPath head;
    const qreal end = qDegreesToRadians(40.0);
    const QPointF tip(16 + 13.7 * qCos(end), 16 - 13.7 * qSin(end));
    const QPointF along(-qSin(end), -qCos(end));
    const QPointF outward(qCos(end), -qSin(end));
    head.moveTo(tip + along * 5.0);
    head.lineTo(tip + outward * 3.6);
    head.lineTo(tip - outward * 3.6);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1e, 0x8a, 0x3c));
    p.drawPath(head);
    // the face
    p.setPen(QPen(QColor(0x3a, 0x44, 0x50), 1.4));
    p.setBrush(QColor(0xfb, 0xfc, 0xfd));
    p.drawEllipse(centre, 10.5, 10.5);
    if (size >= 24) {
        p.setPen(QPen(QColor(0x3a, 0x44, 0x50), 1.2, Qt::SolidLine, Qt::RoundCap));
        for (int h = 0; h < 12; h += 3) {
            const qreal a = qDegreesToRadians(h * 30.0);
            p.drawLine(centre + QPointF(7.6 * qSin(a), -7.6 * qCos(a)), centre + QPointF(9.2 * qSin(a), -9.2 * qCos(a)));
        }
    }
    // the hands
    p.setPen(QPen(QColor(0x20, 0x24, 0x2a), 1.9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, centre + QPointF(-5.2, -3.0));
    p.setPen(QPen(QColor(0x20, 0x24, 0x2a), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, centre + QPointF(5.0, -6.4));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc0, 0x30, 0x30));
    p.drawEllipse(centre, 1.5, 1.5);
    p.end();
    return image;
}

QImage GlyphImage(const QIcon& icon, int size)
{
    return icon.pixmap(size, size).toImage();
}

int MakeIcons(const QString& folder)
{
    struct TIcon {
        const char* Name;
        std::function<std::vector<QImage>()> Images;
    };
    const TIcon icons[] = {
        {"zel-setup.ico", [] {
             std::vector<QImage> sizes;
             for (int s : {16, 20, 24, 32, 40, 48, 64, 256})
                 sizes.push_back(ClockIcon(s));
             return sizes;
         }},
        {"refresh.ico", [] { return std::vector<QImage>{GlyphImage(RefreshGlyph(), 16)}; }},
        {"document.ico", [] { return std::vector<QImage>{GlyphImage(DocumentGlyph(), 16)}; }},
        {"flash.ico", [] { return std::vector<QImage>{GlyphImage(FlashGlyph(), 24)}; }},
        {"cancel.ico", [] { return std::vector<QImage>{GlyphImage(CancelGlyph(), 16)}; }},
    };
    for (const TIcon& icon : icons) {
        const QString name = folder + QLatin1Char('/') + QLatin1String(icon.Name);
        if (!WriteIco(name, icon.Images())) {
            std::fprintf(stderr, "zel-winart: cannot write %s\n", qPrintable(name));
            return 1;
        }
        std::printf("%s\n", qPrintable(name));
    }
    return 0;
}

int MakePng(const QString& in, const QString& out)
{
    QImage image(in);
    if (image.isNull()) {
        std::fprintf(stderr, "zel-winart: cannot read %s\n", qPrintable(in));
        return 1;
    }
    if (!image.convertToFormat(QImage::Format_RGB32).save(out, "PNG", 9)) {
        std::fprintf(stderr, "zel-winart: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("icons"))
        return MakeIcons(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("png"))
        return MakePng(args[2], args[3]);
    std::fprintf(stderr, "usage: zel-winart icons <folder> | zel-winart png <in.bmp> <out.png>\n");
    return 2;
}
