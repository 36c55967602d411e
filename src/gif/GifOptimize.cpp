// The optimiser: plays the animation on a canvas and keeps of each frame only what changes the screen.
// Whatever it does, every displayed picture and the timing stay exactly as they were.
//
// Playing the frames on the canvas goes in order, on the caller's thread. What a frame needs on its own runs on
// worker threads, a few frames ahead at most: decoding a compact frame before it is played; cutting it, the
// candidates and their LZW planning, and encoding the chosen picture after. The results are taken over in frame
// order on the caller's thread, so the file, the progress and a cancel are the same with any number of threads.
#include "gif/GifImage.h"
#include "gif/GifLzwPlan.h"
#include "gif/GifOptimizeFrame.h"
#include "gif/GifWorkers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

constexpr QRgb kUndrawn = 0; // canvas pixel no frame has drawn yet; every drawn pixel is opaque

// The screen as the frames played so far leave it.
class TCanvas
{
public:
    explicit TCanvas(QSize size) : FWidth(size.width()), FPixels(size_t(FWidth) * size_t(size.height()), kUndrawn) {}

    // Row y of rect.
    QRgb* Row(const QRect& rect, int y)
    {
        return FPixels.data() + size_t(rect.top() + y) * size_t(FWidth) + size_t(rect.left());
    }

    // Before a "restore previous" frame is drawn: what it will have to put back.
    void SaveUnder(const QRect& rect)
    {
        FSaved.resize(size_t(rect.width()) * size_t(rect.height()));
        for (int y = 0; y < rect.height(); ++y)
            std::copy_n(Row(rect, y), rect.width(), FSaved.data() + size_t(y) * size_t(rect.width()));
    }

    // After the frame was shown: the screen its disposal leaves for the next one.
    void Dispose(int disposal, const QRect& rect)
    {
        if (disposal == TGifGraphicControlExtension::dmBackground) {
            for (int y = 0; y < rect.height(); ++y)
                std::fill_n(Row(rect, y), rect.width(), kUndrawn);
        } else if (disposal == TGifGraphicControlExtension::dmPrevious) {
            for (int y = 0; y < rect.height(); ++y)
                std::copy_n(FSaved.data() + size_t(y) * size_t(rect.width()), rect.width(), Row(rect, y));
        }
    }

private:
    int FWidth;
    std::vector<QRgb> FPixels;
    std::vector<QRgb> FSaved;
};

// A pixel is needed when it is drawn and differs from what the screen shows beneath it; it is drawn
// in the same pass (where it is not needed, the screen shows its colour already). Returns the box of the
// needed pixels, empty when there are none.
QRect DrawAndMarkNeeded(const TGifFrame& frame, TCanvas& canvas, std::vector<uchar>& needed)
{
    const int transparent = frame.TransparentIndex();
    const QRect rect = frame.Rect();
    const auto* src = reinterpret_cast<const uchar*>(frame.Pixels().constData());
    const QVector<QRgb>& table = frame.ColorTable();
    QRgb opaque[256] = {};
    for (qsizetype i = 0; i < table.size() && i < 256; ++i)
        opaque[i] = table[i] | 0xff000000u;
    needed.assign(size_t(rect.width()) * size_t(rect.height()), 0);
    QRect box;
    int minX = rect.right() + 1, minY = rect.bottom() + 1, maxX = -1, maxY = -1;
    for (int y = 0; y < rect.height(); ++y) {
        QRgb* under = canvas.Row(rect, y);
        const uchar* line = src + size_t(y) * size_t(rect.width());
        uchar* need = needed.data() + size_t(y) * size_t(rect.width());
        int firstX = -1, lastX = -1;
        for (int x = 0; x < rect.width(); ++x) {
            const uchar index = line[x];
            const QRgb colour = opaque[index];
            if (index == transparent || colour == under[x])
                continue;
            need[x] = 1;
            under[x] = colour;
            if (firstX < 0)
                firstX = x;
            lastX = x;
        }
        if (firstX >= 0) {
            minX = std::min(minX, firstX), maxX = std::max(maxX, lastX);
            minY = std::min(minY, y), maxY = y;
        }
    }
    if (maxX >= 0)
        box = QRect(rect.left() + minX, rect.top() + minY, maxX - minX + 1, maxY - minY + 1);
    return box;
}

// A frame that changes nothing on screen can go if its time can go to the frame kept before it (whose control
// extension is `before`, with `beforeDelay` once the frames dropped into it so far are counted).
bool MayDrop(const TGifFrame& frame, const TGifGraphicControlExtension* before, int beforeDelay)
{
    bool onlyControl = std::all_of(frame.Extensions().begin(), frame.Extensions().end(),
                                   [](const auto& e) { return e->Kind() == TGifExtension::TKind::GraphicControl; });
    const int delay = frame.Delay();
    return onlyControl && (delay == 0 || (before && beforeDelay + delay <= 65535));
}

// One frame on its way through the optimiser. The walk on the canvas fills in what it decided, a worker the
// picture that replaces the frame's; the caller's thread takes both over.
struct TFrameWork
{
    enum class TOutcome
    {
        Keep,   // as it is (an empty frame)
        Drop,   // changes nothing: its time goes to the frame kept before it
        Reduce, // cut and merged as the candidates say
    };

    TGifFrame* Frame = nullptr;
    bool WasCompact = false; // compact when reached: compact again once done
    // Under the flow's lock: the pixels may be read (decoded when compact), the work may be taken over.
    bool Decoded = false;
    bool Done = false;
    std::exception_ptr Error; // raised on the caller's thread when the frame is taken over

    TOutcome Outcome = TOutcome::Keep;
    std::vector<uchar> Needed; // marks of the pixels that change the screen, over the frame's rectangle
    QRect Target;
    bool Merge = false;

    bool Replaced = false; // Reduced shows the same as the frame and is smaller
    TGifReducedFrame Reduced;
};

// The worker's part of a frame: the new picture kept encoded when the frame was compact.
void Reduce(TFrameWork& work, TLzwPlanner& planner, std::vector<uchar>& freePixels)
{
    work.Replaced =
        ReduceFrame(*work.Frame, work.Needed.data(), work.Target, work.Merge, planner, freePixels, work.Reduced);
    if (work.Replaced && work.WasCompact)
        work.Reduced.Picture.Compact();
}

int OptimizeThreads(int wanted)
{
    if (wanted > 0)
        return wanted;
    if (GifWorkerSeam.Workers > 0)
        return GifWorkerSeam.Workers;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The frames of one optimisation, from the walk on the canvas to their taking over, with the workers that do
// the frames' own work. At most two frames a thread past the last one taken over are under way, so that a few
// frames' pixels are held at a time however long the animation. Stop() may be called more than once.
class TOptimizeFlow
{
public:
    TOptimizeFlow(const std::vector<std::unique_ptr<TGifFrame>>& frames, QSize screen,
                  const TGifOptimizeOptions& options, int threads)
        : FFrames(frames), FTotal(int(frames.size())), FOptions(options), FCanvas(screen),
          FWork(size_t(threads > 1 ? 2 * threads : 1))
    {
        Enter();
        // Threads that cannot be started leave their share to the others: the result does not depend on it.
        try {
            const auto loop = [this] { WorkerLoop(); };
            for (int i = 1; i < threads; ++i)
                FThreads.push_back(GifWorkerSeam.StartThread ? GifWorkerSeam.StartThread(loop) : std::thread(loop));
        } catch (...) {
        }
    }
    ~TOptimizeFlow() { Stop(); }
    TOptimizeFlow(const TOptimizeFlow&) = delete;
    TOptimizeFlow& operator=(const TOptimizeFlow&) = delete;

    // Takes over every frame in order (takeOver(index, work), which may throw) and reports it; false when
    // cancelled before one.
    template <class TTakeOver> bool Run(const TGifProgress& progress, TTakeOver takeOver)
    {
        while (FTakenOver < FTotal) {
            if (progress.Cancelled())
                return false;
            std::unique_lock lock(FLock);
            const quint64 seen = FFinished;
            TFrameWork& head = At(FTakenOver);
            if (head.Done) {
                lock.unlock();
                takeOver(FTakenOver, head);
                ++FTakenOver;
                Enter();
                progress.Done(FTakenOver, FTotal);
                continue;
            }
            if (FWalked < FEntered && !FWalkStopped && At(FWalked).Decoded) {
                lock.unlock();
                WalkNext();
                continue;
            }
            if (!FQueue.empty()) {
                // Decoding the frame the walk waits for comes first: the walk holds up all the rest.
                auto task = std::find_if(FQueue.begin(), FQueue.end(),
                                         [&](const TTask& t) { return t.Work == &At(FWalked) && t.Decode; });
                if (task == FQueue.end())
                    task = FQueue.begin();
                const TTask taken = *task;
                FQueue.erase(task);
                lock.unlock();
                Execute(taken, FPlanner, FFreePixels);
                continue;
            }
            FFinishedChanged.wait(lock, [&] { return FFinished != seen; });
        }
        return true;
    }

    // Frames taken over so far.
    int TakenOver() const { return FTakenOver; }

    // Stops the workers (the frames in hand are finished, no other is started) and makes the frames decoded
    // ahead compact again, as they were.
    void Stop()
    {
        {
            std::lock_guard lock(FLock);
            FStopping = true;
            FQueue.clear();
        }
        FWorkReady.notify_all();
        for (std::thread& thread : FThreads)
            thread.join();
        FThreads.clear();
        for (int i = FTakenOver; i < FEntered; ++i) {
            TFrameWork& work = At(i);
            if (work.WasCompact)
                work.Frame->Compact();
        }
    }

private:
    struct TTask
    {
        TFrameWork* Work;
        bool Decode; // else Reduce
    };

    TFrameWork& At(int index) { return FWork[size_t(index) % FWork.size()]; }

    // Frames come under way as the window moves on: a compact one gets decoded.
    void Enter()
    {
        std::lock_guard lock(FLock);
        for (; FEntered < std::min(FTotal, FTakenOver + int(FWork.size())); ++FEntered) {
            TFrameWork& work = At(FEntered);
            TGifFrame* frame = FFrames[size_t(FEntered)].get();
            work.Frame = frame;
            work.WasCompact = frame->IsCompact();
            work.Decoded = !work.WasCompact;
            work.Done = false;
            work.Error = nullptr;
            work.Outcome = TFrameWork::TOutcome::Keep;
            work.Replaced = false;
            work.Reduced = {};
            if (work.WasCompact)
                Push({&work, true});
        }
    }

    // Under the lock.
    void Push(TTask task)
    {
        FQueue.push_back(task);
        FWorkReady.notify_one();
    }

    // Runs a task on this thread, then marks it finished.
    void Execute(TTask task, TLzwPlanner& planner, std::vector<uchar>& freePixels)
    {
        TFrameWork& work = *task.Work;
        std::exception_ptr error;
        try {
            if (task.Decode)
                work.Frame->Pixels();
            else
                Reduce(work, planner, freePixels);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(FLock);
            work.Error = error;
            (task.Decode ? work.Decoded : work.Done) = true;
            if (task.Decode && error)
                work.Done = true; // nothing to walk: taking it over raises the error
            ++FFinished;
        }
        FFinishedChanged.notify_all();
    }

    void WorkerLoop()
    {
        TLzwPlanner planner;
        std::vector<uchar> freePixels;
        std::unique_lock lock(FLock);
        for (;;) {
            FWorkReady.wait(lock, [&] { return FStopping || !FQueue.empty(); });
            if (FStopping)
                return;
            const TTask task = FQueue.front();
            FQueue.pop_front();
            lock.unlock();
            Execute(task, planner, freePixels);
            lock.lock();
        }
    }

    // Plays the next frame on the canvas and decides what becomes of it.
    void WalkNext()
    {
        TFrameWork& work = At(FWalked++);
        bool reduce = false;
        try {
            if (work.Error)
                std::rethrow_exception(work.Error);
            reduce = Walk(work);
        } catch (...) {
            // The canvas is no longer the screen: no frame after this one can be walked.
            std::lock_guard lock(FLock);
            work.Error = std::current_exception();
            work.Done = true;
            FWalkStopped = true;
            return;
        }
        std::lock_guard lock(FLock);
        if (reduce)
            Push({&work, false});
        else
            work.Done = true;
    }

    // True when the frame goes on to Reduce.
    bool Walk(TFrameWork& work)
    {
        const TGifFrame& frame = *work.Frame;
        if (frame.IsEmpty()) {
            Kept(frame);
            return false;
        }
        const TGifGraphicControlExtension* control = frame.GraphicControlExtension();
        const int disposal = control ? control->Disposal : 0;
        const QRect rect = frame.Rect();

        if (disposal == TGifGraphicControlExtension::dmPrevious)
            FCanvas.SaveUnder(rect);
        const QRect box = DrawAndMarkNeeded(frame, FCanvas, work.Needed);

        // Restoring to the background clears the frame's whole rectangle: such frames keep it.
        // Readers differ in what they show where the first frame does not reach (Qt: opaque background,
        // browsers: transparent), so the first frame keeps its rectangle.
        const bool first = !FAnyKept;
        const bool mayCrop = FOptions.Crop && !first && disposal != TGifGraphicControlExtension::dmBackground;
        if (box.isEmpty() && mayCrop && (!control || !control->UserInput) && MayDrop(frame, FKeptControl, FKeptDelay)) {
            // The canvas stays as it is: the frame drew nothing new and disposes of nothing.
            work.Outcome = TFrameWork::TOutcome::Drop;
            if (FKeptControl)
                FKeptDelay += frame.Delay();
            return false;
        }
        work.Target = rect;
        if (mayCrop)
            work.Target = box.isEmpty() ? QRect(rect.topLeft(), QSize(1, 1)) : box;
        // A frame without a control extension has nowhere to say what is transparent; the first frame has
        // nothing beneath it.
        work.Merge = FOptions.Merge && control && !first;
        work.Outcome = TFrameWork::TOutcome::Reduce;
        FCanvas.Dispose(disposal, rect);
        Kept(frame);
        return true;
    }

    // The frame stays in the animation: frames dropped after it give it their time.
    void Kept(const TGifFrame& frame)
    {
        FAnyKept = true;
        FKeptControl = frame.GraphicControlExtension();
        FKeptDelay = frame.Delay();
    }

    const std::vector<std::unique_ptr<TGifFrame>>& FFrames;
    const int FTotal;
    const TGifOptimizeOptions FOptions;

    // The walk, on the caller's thread.
    TCanvas FCanvas;
    bool FAnyKept = false;
    const TGifGraphicControlExtension* FKeptControl = nullptr;
    int FKeptDelay = 0;
    // The caller's thread's own tools when it runs a task.
    TLzwPlanner FPlanner;
    std::vector<uchar> FFreePixels;

    // Frames [FTakenOver, FEntered) are under way, FWalked the next one to walk; each has its place in FWork.
    std::vector<TFrameWork> FWork;
    int FTakenOver = 0;
    int FWalked = 0;
    int FEntered = 0;
    bool FWalkStopped = false;

    std::mutex FLock;
    std::deque<TTask> FQueue;
    bool FStopping = false;
    quint64 FFinished = 0; // tasks finished so far
    std::condition_variable FWorkReady;
    std::condition_variable FFinishedChanged;
    std::vector<std::thread> FThreads;
};

} // namespace

bool TGifImage::Optimize(const TGifOptimizeOptions& options, const TGifProgress& progress)
{
    if (FFrames.empty() || (!options.Crop && !options.Merge))
        return true;
    const QSize screen = ScreenSize();
    FMinScreen = screen;
    const int total = Count();
    std::vector<std::unique_ptr<TGifFrame>> kept;
    kept.reserve(FFrames.size());

    const auto takeOver = [&](int index, TFrameWork& work) {
        auto& owned = FFrames[size_t(index)];
        if (work.Error)
            std::rethrow_exception(work.Error);
        if (work.Outcome == TFrameWork::TOutcome::Drop) {
            if (TGifGraphicControlExtension* control = kept.back()->GraphicControlExtension())
                control->Delay += owned->Delay();
            owned.reset();
            return;
        }
        TGifFrame& frame = *owned;
        if (work.Replaced) {
            frame.TakePicture(std::move(work.Reduced.Picture));
            if (work.Reduced.Transparent >= 0) {
                frame.GraphicControlExtension()->Transparent = true;
                frame.GraphicControlExtension()->TransparentIndex = work.Reduced.Transparent;
            }
        }
        if (work.WasCompact)
            frame.Compact();
        kept.push_back(std::move(owned));
    };
    // Each frame taken over shows the same screen as before, so after a cancel or an error the frames not taken
    // over go on as they are.
    const auto restore = [&](TOptimizeFlow& flow) {
        flow.Stop();
        std::move(FFrames.begin() + flow.TakenOver(), FFrames.end(), std::back_inserter(kept));
        FFrames = std::move(kept);
    };

    TOptimizeFlow flow(FFrames, screen, options, std::clamp(OptimizeThreads(options.Threads), 1, total));
    bool finished = false;
    try {
        finished = flow.Run(progress, takeOver);
    } catch (...) {
        restore(flow);
        throw;
    }
    restore(flow);
    return finished;
}
