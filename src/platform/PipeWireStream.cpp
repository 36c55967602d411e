#include "platform/PipeWireStream.h"

#include "platform/StreamBuffer.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

// The SPA headers build their parameter objects with C compound literals.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include <unistd.h>

#include <cstring>
#include <mutex>

// Only shared-memory buffers (MemFd, MemPtr) are asked for. A DMA-BUF would need the GPU's tiling
// modifiers negotiated and a mapping through EGL or GBM to read honestly; a plain mmap of a tiled buffer
// gives scrambled pixels. Compositors that render in software never offer one, and the others fall back to
// shared memory when the client does not list DMA-BUF among the data types it takes.

struct TPipeWireStream::TImpl
{
    pw_thread_loop* Loop = nullptr;
    pw_context* Context = nullptr;
    pw_core* Core = nullptr;
    pw_stream* Stream = nullptr;
    pw_registry* Registry = nullptr;
    uint32_t Node = 0;
    spa_hook CoreListener{};
    spa_hook RegistryListener{};
    pw_registry_events RegistryEvents{};
    spa_hook StreamListener{};
    pw_core_events CoreEvents{};
    pw_stream_events StreamEvents{};

    spa_video_info_raw Format{};
    QImage Back; // PipeWire's thread only
    bool HaveFormat = false;
    std::atomic<bool> Running{false};

    mutable QMutex Lock; // guards what follows
    TFrame Newest;
    QString Error;

    void SetError(const QString& error)
    {
        QMutexLocker lock(&Lock);
        if (Error.isEmpty())
            Error = error;
    }

    static void OnCoreError(void* data, uint32_t id, int, int res, const char* message)
    {
        auto* self = static_cast<TImpl*>(data);
        if (id == PW_ID_CORE)
            self->SetError(QStringLiteral("the PipeWire connection failed (%1: %2)")
                               .arg(QString::fromUtf8(message), QString::fromUtf8(strerror(-res))));
        pw_thread_loop_signal(self->Loop, false);
    }

    // The shared monitor's node going away (the sharing was stopped) leaves the stream merely paused.
    static void OnGlobalRemoved(void* data, uint32_t id)
    {
        auto* self = static_cast<TImpl*>(data);
        if (id == self->Node)
            self->SetError(QStringLiteral("the screen sharing was stopped"));
    }

    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
    {
        auto* self = static_cast<TImpl*>(data);
        if (state == PW_STREAM_STATE_ERROR)
            self->SetError(QStringLiteral("the screen stream failed (%1)").arg(QString::fromUtf8(error)));
        else if (state == PW_STREAM_STATE_UNCONNECTED && self->Running.load())
            self->SetError(QStringLiteral("the screen stream ended"));
        if (state == PW_STREAM_STATE_STREAMING)
            self->Running.store(true);
        pw_thread_loop_signal(self->Loop, false);
    }

    static void OnParamChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<TImpl*>(data);
        if (id != SPA_PARAM_Format || !param)
            return;
        uint32_t mediaType = 0;
        uint32_t mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw format{};
        if (spa_format_video_raw_parse(param, &format) < 0)
            return;
        self->Format = format;
        self->HaveFormat = true;

        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[2];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(8, 2, 32), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        pw_stream_update_params(self->Stream, params, 2);
    }

    // PipeWire's thread: the newest buffer is copied out, older ones that queued up meanwhile go back.
    static void OnProcess(void* data)
    {
        auto* self = static_cast<TImpl*>(data);
        pw_buffer* newest = nullptr;
        while (pw_buffer* next = pw_stream_dequeue_buffer(self->Stream)) {
            if (newest)
                pw_stream_queue_buffer(self->Stream, newest);
            newest = next;
        }
        if (!newest)
            return;
        self->Copy(newest->buffer);
        pw_stream_queue_buffer(self->Stream, newest);
    }

    void Copy(const spa_buffer* buffer)
    {
        if (!HaveFormat || buffer->n_datas < 1)
            return;
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        const spa_data& data = buffer->datas[0];
        TStreamPlane plane;
        if (data.data)
            plane.Memory = std::span(static_cast<const uchar*>(data.data), data.maxsize);
        plane.DataType = data.type;
        plane.Corrupted = header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
        if (data.chunk) {
            plane.ChunkOffset = data.chunk->offset;
            plane.ChunkSize = data.chunk->size;
            plane.ChunkStride = data.chunk->stride;
        }
        plane.VideoFormat = Format.format;
        plane.Width = Format.size.width;
        plane.Height = Format.size.height;
        // Into the back buffer, whose memory is reused unless a reader still holds that picture.
        if (!TStreamBuffer::Copy(plane, Back))
            return;
        QMutexLocker lock(&Lock);
        std::swap(Newest.Image, Back);
        Newest.RgbOrder = TStreamBuffer::RgbOrder(plane.VideoFormat);
        ++Newest.Serial;
    }

    // What a stream about to open starts from: no error, no picture, not running.
    void Reset()
    {
        {
            QMutexLocker lock(&Lock);
            Error.clear();
            Newest = TFrame();
        }
        Running.store(false);
        HaveFormat = false;
    }

    // PipeWire's own thread with its context. Without them nobody takes fd over, so it is closed here.
    bool StartLoop(int fd)
    {
        Loop = pw_thread_loop_new("fennick-screen", nullptr);
        if (Loop) {
            Context = pw_context_new(pw_thread_loop_get_loop(Loop), nullptr, 0);
            if (Context && pw_thread_loop_start(Loop) >= 0)
                return true;
        }
        if (fd >= 0)
            ::close(fd);
        SetError(QStringLiteral("PipeWire cannot be started"));
        return false;
    }

    // Under the loop's lock: the connection through fd, and the registry that tells when node goes away.
    // False when PipeWire cannot be reached (errno says why).
    bool ConnectCore(int fd, quint32 node)
    {
        Core = pw_context_connect_fd(Context, fd, nullptr, 0);
        if (!Core)
            return false;
        CoreEvents.version = PW_VERSION_CORE_EVENTS;
        CoreEvents.error = &TImpl::OnCoreError;
        pw_core_add_listener(Core, &CoreListener, &CoreEvents, this);
        Node = node;
        Registry = pw_core_get_registry(Core, PW_VERSION_REGISTRY, 0);
        if (Registry) {
            RegistryEvents.version = PW_VERSION_REGISTRY_EVENTS;
            RegistryEvents.global_remove = &TImpl::OnGlobalRemoved;
            pw_registry_add_listener(Registry, &RegistryListener, &RegistryEvents, this);
        }
        return true;
    }

    // Under the loop's lock.
    void CreateStream()
    {
        Stream = pw_stream_new(Core, "Fennick screen",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        StreamEvents.version = PW_VERSION_STREAM_EVENTS;
        StreamEvents.state_changed = &TImpl::OnStateChanged;
        StreamEvents.param_changed = &TImpl::OnParamChanged;
        StreamEvents.process = &TImpl::OnProcess;
        pw_stream_add_listener(Stream, &StreamListener, &StreamEvents, this);
    }

    // Under the loop's lock: offers the pixel formats Copy reads, any size and rate, and connects to node.
    // Returns what pw_stream_connect returns.
    int ConnectStream(quint32 node)
    {
        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
        const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
        const spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
        const spa_fraction defaultRate = SPA_FRACTION(30, 1);
        const spa_fraction minRate = SPA_FRACTION(0, 1);
        const spa_fraction maxRate = SPA_FRACTION(240, 1);
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                                   SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
        return pw_stream_connect(Stream, SPA_DIRECTION_INPUT, node,
                                 pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    }
};

namespace {

// Until the first picture, a failure, or the time runs out (a stream that runs may simply have
// nothing new to send yet).
void AwaitFirstPicture(const TPipeWireStream& stream, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && stream.Frame().Serial == 0 && stream.Error().isEmpty()) {
        if (QThread::currentThread()->isInterruptionRequested())
            break;
        QThread::msleep(5);
    }
}

} // namespace

TPipeWireStream::TPipeWireStream() : FImpl(std::make_unique<TImpl>()) {}

TPipeWireStream::~TPipeWireStream()
{
    Close();
}

bool TPipeWireStream::Open(int fd, quint32 node, int timeoutMs)
{
    Close();
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    TImpl& d = *FImpl;
    d.Reset();
    if (!d.StartLoop(fd)) {
        Close();
        return false;
    }
    pw_thread_loop_lock(d.Loop);
    if (!d.ConnectCore(fd, node)) {
        pw_thread_loop_unlock(d.Loop);
        d.SetError(QStringLiteral("PipeWire cannot be reached (%1)").arg(QString::fromUtf8(strerror(errno))));
        Close();
        return false;
    }
    d.CreateStream();
    const int connected = d.ConnectStream(node);
    pw_thread_loop_unlock(d.Loop);
    if (connected < 0) {
        d.SetError(
            QStringLiteral("the screen stream cannot be connected (%1)").arg(QString::fromUtf8(strerror(-connected))));
        Close();
        return false;
    }

    AwaitFirstPicture(*this, timeoutMs);
    if (!Error().isEmpty()) {
        const QString error = Error();
        Close();
        d.SetError(error);
        return false;
    }
    if (!d.Running.load() && Frame().Serial == 0) {
        Close();
        d.SetError(QStringLiteral("the screen stream did not start"));
        return false;
    }
    return true;
}

void TPipeWireStream::Close()
{
    TImpl& d = *FImpl;
    if (d.Loop)
        pw_thread_loop_stop(d.Loop);
    if (d.Stream) {
        spa_hook_remove(&d.StreamListener);
        pw_stream_destroy(d.Stream);
        d.Stream = nullptr;
    }
    if (d.Registry) {
        spa_hook_remove(&d.RegistryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(d.Registry));
        d.Registry = nullptr;
    }
    if (d.Core) {
        spa_hook_remove(&d.CoreListener);
        pw_core_disconnect(d.Core);
        d.Core = nullptr;
    }
    if (d.Context) {
        pw_context_destroy(d.Context);
        d.Context = nullptr;
    }
    if (d.Loop) {
        pw_thread_loop_destroy(d.Loop);
        d.Loop = nullptr;
    }
    d.Running.store(false);
    d.CoreListener = {};
    d.StreamListener = {};
    d.RegistryListener = {};
}

TPipeWireStream::TFrame TPipeWireStream::Frame() const
{
    QMutexLocker lock(&FImpl->Lock);
    return FImpl->Newest;
}

QString TPipeWireStream::Error() const
{
    QMutexLocker lock(&FImpl->Lock);
    return FImpl->Error;
}
