#include "processing/FrameProcessing.h"

#include "processing/FrameTransforms.h"
#include "shell/Version.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QMutex>
#include <QPainter>

#include <cmath>
#include <limits>

void TFrameProcessing::ApplyTransforms(QImage& bitmap, const TCaptureSettings& settings)
{
    // A percentage from 10 to 99 wins over a forced size; 100 or anything else means no scaling by it.
    if (settings.CapturePercentage >= 10 && settings.CapturePercentage <= 99)
        TFrameTransforms::ScaleToPercentage(bitmap, settings.CapturePercentage);
    else if (settings.CaptureWidth > 0 && settings.CaptureHeight > 0)
        TFrameTransforms::ScaleToSize(bitmap, settings.CaptureWidth, settings.CaptureHeight);
    if (settings.CaptureInGrayscale)
        TFrameTransforms::MakeGrayscale(bitmap);
}

TGifFrame TFrameProcessing::PrepareFrame(QImage& bitmap, const TCaptureSettings& settings, qreal dpi)
{
    ApplyTransforms(bitmap, settings);
    TGifFrame frame = TGifFrame::FromBitmap(bitmap);
    if (settings.ProgramUrlOnGif)
        DrawWatermark(frame, bitmap, dpi);
    return frame;
}

TGifFrame& TFrameProcessing::AddFrame(TGifImage& image, TGifFrame frame)
{
    TGifFrame& added = image.Add(std::move(frame));
    added.AddGraphicControlExtension().Delay = FrameDelay;
    return added;
}

QString TFrameProcessing::WatermarkText()
{
    return u' ' + ProgramVersion::WebDomain + u' ';
}

int TFrameProcessing::NearestToSilver(const QVector<QRgb>& table)
{
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < table.size(); ++i) {
        const int r = qRed(table[i]) - 192, g = qGreen(table[i]) - 192, b = qBlue(table[i]) - 192;
        const int distance = r * r + g * g + b * b;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

QImage TFrameProcessing::WatermarkMask(qreal dpi)
{
    // Drawing text goes through the font database, which serialises every thread that uses it: draw the
    // glyphs once for a resolution and let every frame take them from here.
    static QMutex lock;
    static QHash<int, QImage> masks;
    const int pixelSize = std::max(1, static_cast<int>(std::lround(8.0 * dpi / 72.0)));
    QMutexLocker locker(&lock);
    if (const auto found = masks.constFind(pixelSize); found != masks.constEnd())
        return *found;

    // 8 points at the screen's resolution, in the plain sans-serif face; no smoothing, since an indexed
    // picture has no colours between the glyphs and the background.
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoAntialias);
    const QString text = WatermarkText();
    const QFontMetrics metrics(font);
    QImage mask(metrics.horizontalAdvance(text) + 2, metrics.height() + 2, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(mask.rect(), Qt::AlignLeft | Qt::AlignTop, text);
    }
    masks.insert(pixelSize, mask);
    return mask;
}

void TFrameProcessing::DrawWatermark(TGifFrame& frame, QImage& bitmap, qreal dpi)
{
    bitmap = frame.ToBitmap();
    if (bitmap.isNull())
        return;
    const QImage mask = WatermarkMask(dpi);
    // The text's cell starts at (2, 2); what runs past the right or bottom edge is clipped.
    const QRect area = QRect(QPoint(2, 2), mask.size()).intersected(bitmap.rect());
    if (area.isEmpty())
        return;
    const uchar silver = static_cast<uchar>(NearestToSilver(bitmap.colorTable()));
    for (int y = 0; y < area.height(); ++y) {
        const auto* maskLine = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        uchar* line = bitmap.scanLine(area.top() + y) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            if (qAlpha(maskLine[x]) >= 128)
                line[x] = silver;
        }
    }
    // An 8-bit picture is taken as it is: same table, no second reduction.
    const QPoint position(frame.Left(), frame.Top());
    frame.AssignFromBitmap(bitmap);
    frame.SetPosition(position);
}
