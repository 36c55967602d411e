#pragma once

// Synthetic monitor pictures with the frame window on them, for the opening finder's tests and benchmark.

#include "processing/FrameGeometry.h"
#include "processing/OpeningMarker.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

namespace OpeningScene {

// A photograph-like desktop: soft blobs of colour, grain, and blocks of text dark on light and light on
// dark (the marker's own shades).
inline QImage BusyBackground(QSize size, quint32 seed = 7)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(90, 110, 130));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 160; ++i) {
            const QColor colour(random.bounded(256), random.bounded(256), random.bounded(256), 140);
            const int r = 20 + random.bounded(220);
            painter.setBrush(colour);
            painter.drawEllipse(QPoint(random.bounded(size.width()), random.bounded(size.height())), r, r);
        }
    }
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int grain = random.bounded(41) - 20;
            const QRgb p = row[x];
            row[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                          qBound(0, qBlue(p) + grain, 255));
        }
    }
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 ==== |||| ----");
    for (int block = 0; block < 6; ++block) {
        const QRect area(random.bounded(size.width() - 500), random.bounded(size.height() - 200), 500, 200);
        const bool dark = block % 2 == 1;
        painter.fillRect(area, dark ? Qt::black : Qt::white);
        painter.setPen(dark ? Qt::white : Qt::black);
        for (int line = 0; line < 12; ++line)
            painter.drawText(area.left() + 6, area.top() + 16 * (line + 1), text);
    }
    return image;
}

// Windows of other programs that look like ours: a 7-pixel frame in the same colour with a light and a
// dark line inside, and one with a dashed selection line.
inline void PaintLookAlikes(QImage& image, const QColor& frameColour)
{
    QPainter painter(&image);
    const QRect first(140, 620, 420, 260);
    painter.fillRect(first, frameColour);
    painter.fillRect(first.adjusted(3, 3, -3, -3), Qt::white);
    painter.fillRect(first.adjusted(5, 5, -5, -5), Qt::black);
    painter.fillRect(first.adjusted(7, 7, -7, -7), QColor(30, 30, 30));

    const QRect second(1250, 90, 380, 300);
    painter.fillRect(second, frameColour);
    painter.fillRect(second.adjusted(7, 7, -56, -7), Qt::white);
    QPen dashes(Qt::black, 2, Qt::CustomDashLine);
    dashes.setDashPattern({3, 3});
    painter.setPen(dashes);
    painter.drawRect(second.adjusted(9, 9, -58, -9));

    // A light-and-dark double line like ours all round an opening, but with long and short dashes.
    const QRect third(1300, 620, 360, 240);
    painter.setPen(Qt::NoPen);
    painter.fillRect(third, frameColour);
    const QRect hole = third.adjusted(7, 7, -7, -7);
    const auto ring = [&](int inset, bool swap) {
        const QRect r = hole.adjusted(-inset, -inset, inset, inset);
        int index = 0;
        for (int at = 0; at < 2 * (r.width() + r.height()); ++index) {
            const int length = index % 2 == 0 ? 12 : 4;
            const QColor shade = (index % 2 == 0) != swap ? Qt::white : Qt::black;
            for (int i = at; i < at + length; ++i) {
                const int t = i % (2 * (r.width() + r.height()));
                QPoint p = t < r.width()                ? QPoint(r.left() + t, r.top())
                           : t < r.width() + r.height() ? QPoint(r.right(), r.top() + t - r.width())
                           : t < 2 * r.width() + r.height()
                               ? QPoint(r.right() - (t - r.width() - r.height()), r.bottom())
                               : QPoint(r.left(), r.bottom() - (t - 2 * r.width() - r.height()));
                painter.fillRect(QRect(p, QSize(1, 1)), shade);
            }
            at += length;
        }
    };
    for (int inset = 1; inset <= 4; ++inset)
        ring(inset, inset > 2);
    painter.fillRect(hole, QColor(40, 60, 80));
}

// How the window's pixels reach the monitor at a fractional scale.
enum TDrawn
{
    Shrunk,  // drawn at the next whole scale, shrunk by the compositor (a Wayland client without fractional scaling)
    Enlarged // drawn at scale 1, enlarged by the compositor (an X11 client on XWayland)
};

// The frame window of outer size `logical` drawn at `scale` as the compositor shows it, with a smooth
// filter. The opening is transparent.
inline QImage RenderFrame(QSize logical, qreal scale, const QColor& frameColour, TDrawn drawn = Shrunk)
{
    const int whole = drawn == Shrunk ? int(std::ceil(scale)) : 1;
    QImage image(logical * whole, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(whole, whole);
        painter.fillRect(QRect(QPoint(), logical), frameColour);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(TFrameGeometry::HoleRect(logical), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(QRect(logical.width() - 45, 4, 41, 29), QColor(225, 225, 225)); // the button
        TOpeningMarker::Paint(painter, logical);
    }
    if (scale == whole)
        return image;
    const QSize scaled(qRound(logical.width() * scale), qRound(logical.height() * scale));
    return image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Draws the frame on `monitor` with its top left corner at `position` (frame pixels, maybe outside) and
// returns where its opening lies, unclipped.
inline QRectF PlaceFrame(QImage& monitor, QPoint position, QSize logical, qreal scale, const QColor& frameColour,
                         TDrawn drawn = Shrunk)
{
    const QImage frame = RenderFrame(logical, scale, frameColour, drawn);
    QPainter painter(&monitor);
    painter.drawImage(position, frame);
    const qreal sx = qreal(frame.width()) / logical.width();
    const qreal sy = qreal(frame.height()) / logical.height();
    const QRect hole = TFrameGeometry::HoleRect(logical);
    return QRectF(position.x() + hole.x() * sx, position.y() + hole.y() * sy, hole.width() * sx, hole.height() * sy);
}

} // namespace OpeningScene
