#pragma once

#include "gif/GifImage.h"

#include <QSize>

// The editor's edits of an animation. Frames they leave alone keep sharing their pictures with the copies the
// editor keeps for Undo, so an edit of a long recording costs its frame list, not its pixels.
class TFrameEdits
{
public:
    TFrameEdits() = delete;

    // Removes the frames first..last (counted from 0, both included; clamped to the animation).
    static void DeleteRange(TGifImage& gif, int first, int last);
    // Keeps only the frames first..last.
    static void Trim(TGifImage& gif, int first, int last);
    // Sets the delay of the frames first..last, in hundredths of a second (1..65535); a frame without a graphic
    // control extension gets one.
    static void SetDelay(TGifImage& gif, int first, int last, int delay);
    // Scales those delays by percent (rounded, at least 1, at most 65535).
    static void ScaleDelay(TGifImage& gif, int first, int last, int percent);
    // Replaces each run of consecutive frames that show the same picture at the same place by its first frame
    // with the run's summed delay (a run stops where the sum would pass 65535). Returns the frames removed; a
    // cancel leaves the animation as it was and returns -1.
    static int MergeIdentical(TGifImage& gif, const TGifProgress& progress = {});
    // Scales every frame, and its place, to an animation of `size`; each frame keeps its extensions. Frames are
    // made on `threads` threads and kept compact. False when cancelled (the animation is then as it was).
    // Throws std::invalid_argument for an empty size or one above 65535.
    static bool Resize(TGifImage& gif, QSize size, const TGifProgress& progress = {}, int threads = 1);
    // `size` scaled by percent, at least 1 x 1.
    static QSize ScaledSize(QSize size, int percent);

    // Sum of the delays, in hundredths of a second.
    static qint64 Duration(const TGifImage& gif);
    // Appends copies of from's extensions to `to`, in their order.
    static void CopyExtensions(const TGifFrame& from, TGifFrame& to, bool withLoop = true);
    // The two frames show the same picture at the same place, with the same disposal and transparency.
    // Throws std::runtime_error when a picture cannot be read back.
    static bool SamePicture(const TGifFrame& a, const TGifFrame& b);
};
