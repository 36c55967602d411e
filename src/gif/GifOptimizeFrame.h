#pragma once

// The optimiser's work on one frame, apart from the walk on the canvas: it reads the frame only, so it runs on
// any thread (with a planner of its own).

#include "gif/GifImage.h"

#include <vector>

class TLzwPlanner;

struct TGifReducedFrame
{
    TGifFrame Picture; // picture and place; no extensions
    int Transparent = -1;
};

// Cuts the frame to `target` (inside its rectangle) and, with `merge`, also tries making the pixels that need not
// change transparent in several ways (a free index taken as the transparent one); `needed` marks the pixels that
// change the screen, one per pixel of the frame's rectangle. True, with the picture that encodes smallest, when
// one is smaller than the frame as it stands; they all show the same.
bool ReduceFrame(const TGifFrame& frame, const uchar* needed, const QRect& target, bool merge, TLzwPlanner& planner,
                 std::vector<uchar>& freePixels, TGifReducedFrame& reduced);
