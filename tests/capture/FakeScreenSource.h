#pragma once

#include "platform/ScreenSource.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QRect>

#include <atomic>
#include <stdexcept>

// A screen whose copies are numbered: the n-th copy is filled with qRgb(n, 100, 200), so a frame tells
// which copy it came from. Can refuse to open and can fail at a chosen copy.
class TFakeScreenSource final : public TScreenSource
{
public:
    std::atomic<bool> OpenResult{true};
    std::atomic<int> FailAtGrab{0}; // 1-based; 0: never
    std::atomic<int> Grabs{0};
    std::atomic<bool> Closed{false};

    bool Open() override { return OpenResult.load(); }
    void Close() override { Closed = true; }

    using TScreenSource::Grab;
    QImage Grab(const QRect& rect, QImage) override
    {
        const int n = ++Grabs;
        if (n == FailAtGrab.load())
            throw std::runtime_error("the display went away");
        {
            QMutexLocker lock(&FLock);
            FRects.append(rect);
        }
        QImage image(rect.size(), QImage::Format_BGR888);
        image.fill(QColor(n % 256, 100, 200));
        return image;
    }

    TPointerImage Pointer() override
    {
        QMutexLocker lock(&FLock);
        return FPointer;
    }

    void SetPointer(const TPointerImage& pointer)
    {
        QMutexLocker lock(&FLock);
        FPointer = pointer;
    }

    QList<QRect> Rects() const
    {
        QMutexLocker lock(&FLock);
        return FRects;
    }

private:
    mutable QMutex FLock;
    QList<QRect> FRects;
    TPointerImage FPointer;
};
