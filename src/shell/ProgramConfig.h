#pragma once

#include <QString>

#include <stdexcept>

// The process-wide settings record. Only the start-up/shutdown sequence and the options dialog change it;
// everyone else reads it directly.
struct TProgramSettings
{
    bool ShowHints = true;
    QString Language = QStringLiteral("en-US");
    bool DrawCursorOnGif = false;
    int CaptureWidth = 0;
    int CaptureHeight = 0;
    int MainFormTop = 100;
    int MainFormLeft = 100;
    int MainFormWidth = 300;
    int MainFormHeight = 250;
    bool SaveMainFormPos = true;
    bool ProgramFirstRun = false;
    bool ProgramUrlOnGif = true;
    bool OptimizeGifOnSave = true;
    bool CaptureInGrayscale = false;
    int CapturePercentage = 70;
};

extern TProgramSettings ProgramSettings;

// A settings value that cannot be read or written; what() is the message shown to the user.
class EProgramConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Loads and saves ProgramSettings in the per-user store: QSettings(NativeFormat, UserScope, "Orvath",
// "Fennick"), group "Options" (the registry on Windows, ~/.config/Orvath/Fennick.conf on Linux).
class TProgramConfig
{
public:
    TProgramConfig() = delete;

    // Resets the record to its defaults, then overlays what the store holds.
    // Throws EProgramConfigError for a value of the wrong type.
    static void Load();
    // Writes every field; ProgramFirstRun is always written as true (the record keeps its value).
    // Throws EProgramConfigError when a value cannot be written.
    static void Save();
};
