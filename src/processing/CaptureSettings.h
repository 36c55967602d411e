#pragma once

// What the processing of a recording needs of the user's settings, copied from the settings record when
// a processing starts, so that the frames are made without reaching into the program's global state.
// Field names are those of the settings they come from.
struct TCaptureSettings
{
    int CapturePercentage = 70; // 10 to 99 scales; anything else leaves the forced size or the captured size
    int CaptureWidth = 0;       // forced size, used when both sides are above 0 and no percentage applies
    int CaptureHeight = 0;
    bool CaptureInGrayscale = false;
    bool ProgramUrlOnGif = true; // the watermark
};
