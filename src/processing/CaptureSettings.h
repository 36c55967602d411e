#pragma once

// What the processing of a recording needs of the user's settings, copied from the settings record when
// a processing starts, so that the frames are made without reaching into the program's global state.
// Field names are those of the settings they come from.
struct TCaptureSettings
{
    int CapturePercentage = 70; // see ScalesBy; when it does not scale, the forced size or the captured size holds
    int CaptureWidth = 0;       // forced size, used when both sides are above 0 and no percentage applies
    int CaptureHeight = 0;
    bool CaptureInGrayscale = false;
    bool ProgramUrlOnGif = true; // the watermark

    // The one rule for the percentage: from 10 to 99 it scales (and wins over a forced size); 100, or any other
    // number a settings file may hold, does not.
    static constexpr bool ScalesBy(int percentage) { return percentage >= 10 && percentage <= 99; }
    constexpr bool ScalesByPercentage() const { return ScalesBy(CapturePercentage); }

    friend bool operator==(const TCaptureSettings&, const TCaptureSettings&) = default;
};
