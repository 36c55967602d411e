#pragma once

#include "capture/Capturer.h"
#include "processing/FrameGeometry.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>

// Known pixels: every point of the pattern differs from its neighbours in some channel.
inline QRgb PatternPixel(int x, int y)
{
    return qRgb((x * 7 + y) & 255, (y * 5 + x / 37) & 255, (x ^ (y * 3)) & 255);
}

// A frameless window that shows the pattern at its own (device) pixels.
class TPatternWindow : public QWidget
{
public:
    explicit TPatternWindow(const QRect& geometry) : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        setGeometry(geometry);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // One pattern pixel per device pixel, whatever the scale factor.
        const qreal ratio = devicePixelRatioF();
        QImage image(size() * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = PatternPixel(x, y);
        }
        QPainter(this).drawImage(0, 0, image);
    }
};

// Stands in for the frame window: a frameless window with the opening cut out of its shape, so that
// the screen under the opening is whatever lies below.
class THoleWindow : public QWidget
{
public:
    explicit THoleWindow(const QRect& geometry) : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        setGeometry(geometry);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::red);
        setPalette(p);
        UpdateMask();
    }

protected:
    void resizeEvent(QResizeEvent*) override { UpdateMask(); }

private:
    void UpdateMask()
    {
        const QRect hole = TFrameGeometry::HoleRect(size());
        setMask(QRegion(rect()).subtracted(QRegion(hole)));
    }
};

// What a frame of the opening holeRect (screen coordinates) must hold when the pattern window sits at
// patternTopLeft: the pattern on the screen, black beyond the screen's edges.
inline QImage ExpectedFrame(const QRect& holeRect, QPoint patternTopLeft, const QRect& screen)
{
    QImage expected(holeRect.size(), QImage::Format_BGR888);
    for (int y = 0; y < expected.height(); ++y) {
        uchar* line = expected.scanLine(y);
        for (int x = 0; x < expected.width(); ++x) {
            const QPoint p = holeRect.topLeft() + QPoint(x, y);
            const QRgb c = screen.contains(p) ? PatternPixel(p.x() - patternTopLeft.x(), p.y() - patternTopLeft.y())
                                              : qRgb(0, 0, 0);
            line[3 * x] = uchar(qBlue(c));
            line[3 * x + 1] = uchar(qGreen(c));
            line[3 * x + 2] = uchar(qRed(c));
        }
    }
    return expected;
}

// The first pixel where two frames differ, for a readable failure.
inline QString FirstDifference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is #%3, expected #%4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'));
    return {};
}
