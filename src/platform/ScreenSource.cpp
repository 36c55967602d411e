/*
 * Blends a premultiplied pointer image onto a BGR888 frame by the source-over rule, byte by byte
 * with rounding; frames of any other format are left unchanged.
 */
#include "platform/ScreenSource.h"

void BlendPointer(QImage& frame, const TPointerImage& pointer, QPoint frameOrigin)
{
    if (!pointer.Valid || pointer.Visibility == TPointerImage::TVisibility::Hidden || pointer.Image.isNull())
        return;
    const QImage cursor = pointer.Image.format() == QImage::Format_ARGB32_Premultiplied
                              ? pointer.Image
                              : pointer.Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (frame.format() != QImage::Format_BGR888)
        return;

    // Example: a pointer at (100, 50) with hot spot (4, 4) on a frame whose origin is (90, 40)
    // puts the cursor's top-left at (6, 6); the cursor's pixel is found by subtracting topLeft.
    const QPoint topLeft = pointer.Position - pointer.HotSpot - frameOrigin;
    const QRect target = QRect(topLeft, cursor.size()).intersected(frame.rect());
    if (target.isEmpty())
        return;

    for (int y = target.top(); y <= target.bottom(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(cursor.constScanLine(y - topLeft.y()));
        uchar* dst = frame.scanLine(y);
        for (int x = target.left(); x <= target.right(); ++x) {
            const QRgb s = src[x - topLeft.x()];
            // Example: alpha 128 and blue 64 over a frame byte of 200 gives 64 + (200 * 127 + 127)
            // / 255 = 64 + 100 = 164.
            const int keep = 255 - qAlpha(s);
            uchar* d = dst + 3 * x;
            // Premultiplied source over an opaque background, rounded; a channel above its alpha (a
            // malformed image) must not wrap around.
            d[0] = uchar(qMin(255, qBlue(s) + (d[0] * keep + 127) / 255));
            d[1] = uchar(qMin(255, qGreen(s) + (d[1] * keep + 127) / 255));
            d[2] = uchar(qMin(255, qRed(s) + (d[2] * keep + 127) / 255));
        }
    }
}
