#pragma once

#include <QImage>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

// One video stream from PipeWire, read on PipeWire's own thread: every buffer that comes is copied into
// the newest frame, which any thread may take. Frames come only when the picture changes, so the newest
// frame may be old; that is the picture still on screen. Shared-memory buffers only (see the .cpp).
class TPipeWireStream
{
public:
    // The newest picture of the stream.
    struct TFrame
    {
        // Format_RGB32 bits: B,G,R,X in memory, or R,G,B,X when RgbOrder.
        QImage Image;
        bool RgbOrder = false;
        quint64 Serial = 0; // grows with every new picture; 0: none yet
    };

    TPipeWireStream();
    ~TPipeWireStream();
    TPipeWireStream(const TPipeWireStream&) = delete;
    TPipeWireStream& operator=(const TPipeWireStream&) = delete;

    // Connects through fd (taken over, closed by the stream) to node and waits up to timeoutMs for the
    // stream to run and its first picture. false with Error() when PipeWire cannot be reached or the
    // stream fails; a stream that runs but has sent no picture yet is open.
    bool Open(int fd, quint32 node, int timeoutMs);
    void Close();

    // Any thread.
    TFrame Frame() const;
    // Why the stream failed (empty while it runs). Any thread.
    QString Error() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
