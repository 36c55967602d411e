#pragma once

#include "platform/ScreenSource.h"

#include <QByteArray>

#include <memory>

// Screen copies on X11 through a connection of its own, so that the capture thread never shares Qt's.
// Copies go through MIT-SHM where the server grants a shared segment and through plain image requests
// otherwise. The server cannot tell whether the pointer is hidden: its visibility is always Unknown.
class TX11ScreenSource final : public TScreenSource
{
public:
    struct TOptions
    {
        QByteArray DisplayName; // empty: $DISPLAY
        bool UseSharedMemory = true;
    };

    TX11ScreenSource();
    explicit TX11ScreenSource(TOptions options);
    ~TX11ScreenSource() override;

    bool Open() override;
    void Close() override;
    using TScreenSource::Grab;
    QImage Grab(const QRect& rect, QImage target) override;
    TPointerImage Pointer() override;
    std::optional<QRect> WindowGeometry(quintptr window) override;

    // Whether the copies go through a shared segment at the moment (the server may refuse it later).
    bool UsesSharedMemory() const;

private:
    struct TImpl;
    TOptions FOptions;
    std::unique_ptr<TImpl> FImpl;
};
