#pragma once

#include "platform/ScreenSource.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>

// A screen whose copies are numbered: the n-th copy is filled with qRgb(n, 100, 200), so a frame tells
// which copy it came from. Can refuse to open, and can fail from a chosen copy on, for some copies or for
// good, as a single bad copy or as a lost screen. Can wait in Open until the thread is asked to end (a user
// who leaves the portal's dialog open), and can find the opening itself as a Wayland source does: then its
// copies are LocatedSize large and the window's logical sizes and the pointer wish are kept. Can be a
// shared screen that sends no picture until a chosen copy, or never, and one whose pictures show the opening
// only from a chosen copy on, or never, or until a chosen copy. Set everything before the capture thread starts.
class TFakeScreenSource final : public TScreenSource
{
public:
    static constexpr int Forever = 1 << 30;

    std::atomic<bool> OpenResult{true};
    QString OpenError = QStringLiteral("no screen here");
    std::atomic<int> FailAtGrab{0};   // 1-based; 0: never
    std::atomic<int> FailingGrabs{1}; // how many copies fail from FailAtGrab on
    std::atomic<bool> FailAsLost{false};
    std::atomic<int> Grabs{0};
    std::atomic<bool> Closed{false};

    std::atomic<bool> OpenWaitsForStop{false};
    std::atomic<bool> Locates{false};
    QSize LocatedSize{40, 30};
    std::atomic<bool> PointerWanted{false};
    std::atomic<int> FirstPictureAtGrab{0}; // the screen shows something once this many copies were made
    std::atomic<int> OpeningAtGrab{0};      // a located opening is found once this many copies were made
    std::atomic<int> OpeningLostAtGrab{0};  // and lost again from this copy on; 0: never
    std::atomic<int> Forgotten{0};          // ForgetSharedScreen calls

    bool PictureArrived() const override { return Grabs.load() >= FirstPictureAtGrab.load(); }
    bool OpeningLost() const override
    {
        const int grabs = Grabs.load();
        return grabs < OpeningAtGrab.load() || (OpeningLostAtGrab.load() > 0 && grabs >= OpeningLostAtGrab.load());
    }
    void ForgetSharedScreen() override { ++Forgotten; }

    bool Open() override
    {
        while (OpenWaitsForStop.load() && !QThread::currentThread()->isInterruptionRequested())
            QThread::msleep(5);
        return OpenResult.load() ? Opened() : Failed(OpenError);
    }
    bool LocatesOpening() const override { return Locates.load(); }
    void SetPointerInFrames(bool draw) override { PointerWanted = draw; }
    QImage GrabOpening(const QSize& logicalOuterSize, QImage) override
    {
        const int n = ++Grabs;
        {
            QMutexLocker lock(&FLock);
            FLogicalSizes.append(logicalOuterSize);
        }
        QImage image(LocatedSize, QImage::Format_BGR888);
        image.fill(QColor(n % 256, 100, 200));
        return image;
    }
    QList<QSize> LogicalSizes() const
    {
        QMutexLocker lock(&FLock);
        return FLogicalSizes;
    }
    void Close() override { Closed = true; }

    using TScreenSource::Grab;
    QImage Grab(const QRect& rect, QImage) override
    {
        const int n = ++Grabs;
        const int first = FailAtGrab.load();
        if (first > 0 && n >= first && n - first < FailingGrabs.load()) {
            if (FailAsLost.load())
                throw EScreenLost("the display went away");
            throw std::runtime_error("one copy went wrong");
        }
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
    QList<QSize> FLogicalSizes;
    TPointerImage FPointer;
};

// A monitor stream as the portal shares it: the test sets the picture the monitor shows, and every copy
// goes through the opening locator the capture gave, as the Wayland source does.
class TFakeStreamSource final : public TScreenSource
{
public:
    bool Open() override
    {
        if (FLocator)
            FLocator->Reset();
        return Opened();
    }
    void Close() override {}
    using TScreenSource::Grab;
    QImage Grab(const QRect&, QImage) override { throw std::logic_error("a stream source locates the opening"); }
    TPointerImage Pointer() override { return {}; }
    bool LocatesOpening() const override { return true; }
    void SetOpeningLocator(std::unique_ptr<TOpeningLocator> locator) override { FLocator = std::move(locator); }
    QImage GrabOpening(const QSize& logicalOuterSize, QImage target) override
    {
        ++Grabs;
        QImage picture;
        {
            QMutexLocker lock(&FLock);
            picture = FPicture;
        }
        return picture.isNull() ? FLocator->Repeat(logicalOuterSize)
                                : FLocator->Next(picture, false, logicalOuterSize, std::move(target));
    }

    // Any thread: what the monitor shows from now on (Format_RGB32).
    void Show(const QImage& picture)
    {
        QMutexLocker lock(&FLock);
        FPicture = picture;
    }
    bool OpeningLost() const override { return !FLocator || FLocator->Lost(); }

    std::atomic<int> Grabs{0};

private:
    QMutex FLock;
    QImage FPicture;
    std::unique_ptr<TOpeningLocator> FLocator;
};
