// Times the optimiser per frame on screen-like recordings made here (no files needed): a terminal that
// types and scrolls, and a desktop where a window is dragged over a busy background. Prints the cost per
// frame and the sizes before and after, so a change to the optimiser shows both its speed and its output.
//
//     QT_QPA_PLATFORM=offscreen gif_optimize [--frames N] [--size WxH] [--repeat R] [terminal|desktop]
#include "gif/GifImage.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

// Text without antialiasing in a few colours, as a terminal shows it: every frame fits in 256 colours
// and is taken exactly, as the program takes such recordings.
TGifImage Terminal(QSize size, int frames)
{
    QImage screen(size, QImage::Format_RGB32);
    screen.fill(QColor(16, 16, 24));
    QFont font(QStringLiteral("monospace"), 11);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    const QColor colours[] = {Qt::white, Qt::green, Qt::cyan, Qt::yellow, QColor(200, 120, 255)};
    QRandomGenerator rng(11);
    TGifImage gif;
    int line = 0, column = 0;
    for (int i = 0; i < frames; ++i) {
        QPainter painter(&screen);
        painter.setFont(font);
        // A few characters a frame; now and then a whole line of output.
        const int typed = (i % 9 == 0) ? 90 : 3;
        for (int k = 0; k < typed; ++k) {
            if (column * metrics.horizontalAdvance(u'M') > size.width() - 20 || (typed > 3 && k == typed - 1)) {
                column = 0;
                ++line;
            }
            if ((line + 2) * lineHeight > size.height()) {
                // Scroll by one line.
                painter.drawImage(QPoint(0, -lineHeight), screen.copy());
                painter.fillRect(0, size.height() - 2 * lineHeight, size.width(), 2 * lineHeight, QColor(16, 16, 24));
                --line;
            }
            painter.setPen(colours[rng.bounded(5)]);
            painter.drawText(8 + column * metrics.horizontalAdvance(u'M'), (line + 1) * lineHeight,
                             QString(QChar(u'!' + rng.bounded(90))));
            ++column;
        }
        painter.end();
        gif.Add(screen).AddGraphicControlExtension().Delay = 15;
    }
    return gif;
}

// A window with a title bar and text dragged across a patterned background.
TGifImage Desktop(QSize size, int frames)
{
    QImage background(size, QImage::Format_RGB32);
    {
        QPainter painter(&background);
        for (int y = 0; y < size.height(); y += 32)
            for (int x = 0; x < size.width(); x += 32)
                painter.fillRect(x, y, 32, 32, ((x + y) / 32) % 2 ? QColor(40, 90, 140) : QColor(50, 100, 150));
    }
    TGifImage gif;
    for (int i = 0; i < frames; ++i) {
        QImage screen = background;
        QPainter painter(&screen);
        const QRect window(60 + 7 * i, 40 + 3 * i, size.width() / 3, size.height() / 3);
        painter.fillRect(window, QColor(236, 236, 236));
        painter.fillRect(window.left(), window.top(), window.width(), 24, QColor(60, 60, 70));
        painter.setPen(Qt::black);
        for (int y = window.top() + 40; y < window.bottom() - 10; y += 16)
            painter.fillRect(window.left() + 12, y, (y * 37) % (window.width() - 30), 8, QColor(30, 30, 30));
        painter.end();
        gif.Add(screen).AddGraphicControlExtension().Delay = 15;
    }
    return gif;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption framesOption("frames", "frames", "N", "40");
    const QCommandLineOption sizeOption("size", "screen size", "WxH", "1300x746");
    const QCommandLineOption repeatOption("repeat", "runs, the best counts", "R", "3");
    parser.addOptions({framesOption, sizeOption, repeatOption});
    parser.addPositionalArgument("kind", "terminal or desktop (default: both)");
    parser.process(app);
    const QStringList size = parser.value(sizeOption).split(u'x');
    const QSize screen(size.value(0).toInt(), size.value(1).toInt());
    const int frames = parser.value(framesOption).toInt();
    const int repeat = std::max(1, parser.value(repeatOption).toInt());
    QStringList kinds = parser.positionalArguments();
    if (kinds.isEmpty())
        kinds = {QStringLiteral("terminal"), QStringLiteral("desktop")};

    for (const QString& kind : kinds) {
        const TGifImage source = kind == u"desktop" ? Desktop(screen, frames) : Terminal(screen, frames);
        const qint64 before = source.SizeOfGif();
        double best = 1e30;
        qint64 after = 0;
        QByteArray digest;
        int count = 0;
        for (int r = 0; r < repeat; ++r) {
            TGifImage gif(source);
            QElapsedTimer timer;
            timer.start();
            gif.Optimize({.Crop = true, .Merge = true});
            best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
            after = gif.SizeOfGif();
            QBuffer written;
            written.open(QIODevice::WriteOnly);
            gif.SaveToStream(written);
            digest = QCryptographicHash::hash(written.data(), QCryptographicHash::Md5).toHex().left(12);
            count = gif.Count();
        }
        std::printf(
            "%-9s %dx%d %d frames: optimise %.2f ms/frame (best of %d); %lld -> %lld bytes, %d frames, md5 %s\n",
            qPrintable(kind), screen.width(), screen.height(), frames, best / frames, repeat,
            static_cast<long long>(before), static_cast<long long>(after), count, digest.constData());
    }
    return 0;
}
