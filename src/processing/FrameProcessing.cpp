#include "processing/FrameProcessing.h"

#include "ProgramVersion.h"
#include "processing/FrameTransforms.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QMutex>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

void TFrameProcessing::ApplyTransforms(QImage& bitmap, const TCaptureSettings& settings)
{
    if (settings.ScalesByPercentage())
        TFrameTransforms::ScaleToPercentage(bitmap, settings.CapturePercentage);
    else if (settings.CaptureWidth > 0 && settings.CaptureHeight > 0)
        TFrameTransforms::ScaleToSize(bitmap, settings.CaptureWidth, settings.CaptureHeight);
    if (settings.CaptureInGrayscale)
        TFrameTransforms::MakeGrayscale(bitmap);
}

QSize TFrameProcessing::TransformedSize(const QSize& captured, const TCaptureSettings& settings)
{
    if (settings.ScalesByPercentage())
        return TFrameTransforms::PercentageSize(captured, settings.CapturePercentage);
    if (settings.CaptureWidth > 0 && settings.CaptureHeight > 0)
        return QSize(settings.CaptureWidth, settings.CaptureHeight);
    return captured;
}

void TFrameProcessing::ExtendToCanvas(QImage& bitmap, const QSize& canvas)
{
    const QSize size = bitmap.size().expandedTo(canvas);
    if (bitmap.isNull() || size == bitmap.size())
        return;
    // Rows are copied as they are; what is not opaque is kept premultiplied, that is over black, as the
    // colour reduction would take it anyway.
    QImage::Format format = bitmap.format();
    if (format != QImage::Format_BGR888 && format != QImage::Format_RGB32)
        format = bitmap.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage source = bitmap.format() == format ? bitmap : bitmap.convertToFormat(format);
    // Each side fits the budget of a frame, but not both together (a tall frame and a wide one).
    if (qint64(size.width()) * size.height() > TFrameTransforms::MaxArea)
        throw EFrameTransformError("Cannot extend the frame to " + std::to_string(size.width()) + " x " +
                                   std::to_string(size.height()) + " pixels: a frame can have at most " +
                                   std::to_string(TFrameTransforms::MaxArea) + " pixels.");
    QImage extended(size, format);
    if (source.isNull() || extended.isNull())
        throw EFrameTransformError("Not enough memory to extend the frame to " + std::to_string(size.width()) + " x " +
                                   std::to_string(size.height()) + " pixels.");
    extended.fill(Qt::black);
    const size_t rowBytes = size_t(source.width()) * size_t(source.depth() / 8);
    for (int y = 0; y < source.height(); ++y)
        memcpy(extended.scanLine(y), source.constScanLine(y), rowBytes);
    bitmap = std::move(extended);
}

void TFrameProcessing::PrepareBitmap(QImage& bitmap, const TCaptureSettings& settings, const QSize& canvas)
{
    ApplyTransforms(bitmap, settings);
    // A frame smaller than the one before would leave that one's picture showing around it: every frame
    // covers the whole screen, its own picture at the top left.
    ExtendToCanvas(bitmap, canvas);
}

TGifFrame TFrameProcessing::MakeFrame(const QImage& bitmap, const TCaptureSettings& settings, qreal dpi,
                                      const TGifPreviousFrame& previous, int threads, TGifImportEffort effort,
                                      const std::shared_future<qint64>& aloneError)
{
    TGifFrame frame = TGifFrame::FromBitmap(bitmap, previous, threads, effort, aloneError);
    if (settings.ProgramUrlOnGif) {
        QImage marked;
        DrawWatermark(frame, marked, dpi);
    }
    return frame;
}

TGifFrame TFrameProcessing::PrepareFrame(QImage& bitmap, const TCaptureSettings& settings, qreal dpi,
                                         const QSize& canvas, const TGifPreviousFrame& previous)
{
    PrepareBitmap(bitmap, settings, canvas);
    return MakeFrame(bitmap, settings, dpi, previous);
}

TGifFrame TFrameProcessing::ChainFrame(QImage bitmap, const TCaptureSettings& settings, qreal dpi, TFrameChain& chain,
                                       int threads, const std::shared_future<qint64>& aloneError)
{
    TGifFrame frame = MakeFrame(bitmap, settings, dpi, chain.Previous(), threads, EffortAfter(chain), aloneError);
    chain.Bitmap = std::move(bitmap);
    chain.Frame = frame; // keeps the pixels: the next import reads them
    return frame;
}

TGifFrame& TFrameProcessing::AddFrame(TGifImage& image, TGifFrame frame)
{
    TGifFrame& added = image.Add(std::move(frame));
    added.Compact(); // most are already, made while recording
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
