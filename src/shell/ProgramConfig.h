#pragma once

#include <QString>
#include <QVariant>

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>

// The process-wide settings record. Only the start-up/shutdown sequence and the options dialog change it;
// everyone else reads it directly. A new record holds the defaults of ProgramSettingsTable (below).
struct TProgramSettings
{
    TProgramSettings();

    bool ShowHints{};
    QString Language;
    bool DrawCursorOnGif{};
    int CaptureWidth{};
    int CaptureHeight{};
    int MainFormTop{};
    int MainFormLeft{};
    int MainFormWidth{};
    int MainFormHeight{};
    bool SaveMainFormPos{};
    bool ProgramFirstRun{};
    bool ProgramUrlOnGif{};
    bool OptimizeGifOnSave{};
    bool CaptureInGrayscale{};
    int CapturePercentage{};
    // Beyond the first fifteen: the keys of Start, Pause/Resume and Stop (QKeySequence's portable text),
    // whether they work whatever window has the focus, and the countdown before a recording's first frame.
    QString StartCaptureKey;
    QString PauseCaptureKey;
    QString StopCaptureKey;
    bool GlobalCaptureKeys{};
    int CountdownSeconds{};
};

extern TProgramSettings ProgramSettings;

// What the store keeps for a setting: a number (a DWORD in the registry) read as a bool or an int32, or a text.
enum class TSettingKind
{
    Bool,
    Int32,
    Text
};

// The numbers a setting's readers can use. The store keeps any int32; each reader brings what it reads into
// its own range (or ignores it) where it uses it.
struct TSettingBounds
{
    int Minimum;
    int Maximum;
};

inline constexpr TSettingBounds AnyInt32{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};

// One setting: its value's name in the store (the field's own name), the field, its default and, for a
// number, the range its readers use.
struct TSettingDef
{
    std::string_view Key;
    std::variant<bool TProgramSettings::*, int TProgramSettings::*, QString TProgramSettings::*> Field;
    std::variant<bool, int, std::u16string_view> Default;
    std::optional<TSettingBounds> Bounds;

    constexpr TSettingKind Kind() const { return static_cast<TSettingKind>(Field.index()); }
    QString Name() const { return QString::fromLatin1(Key.data(), static_cast<qsizetype>(Key.size())); }
    // The field's value as a bool, an int or a QString.
    QVariant Get(const TProgramSettings& settings) const;
    // Sets the field from a QVariant of its kind; for a bool any non-zero number is true.
    void Set(TProgramSettings& settings, const QVariant& value) const;
    QVariant DefaultValue() const;
};

// Every setting, in the record's declaration order. Load and Save keep their own orders of these rows.
inline constexpr std::array<TSettingDef, 20> ProgramSettingsTable{{
    {"ShowHints", &TProgramSettings::ShowHints, true, {}},
    // A culture name; a name that is no culture leaves the interface in its built-in texts.
    {"Language", &TProgramSettings::Language, u"en-US", {}},
    {"DrawCursorOnGif", &TProgramSettings::DrawCursorOnGif, false, {}},
    // A forced frame size, 0 = none; it takes effect only when both sides are above 0. No GIF frame is wider
    // or higher than 65535 pixels, so the transforms refuse a larger side with a message.
    {"CaptureWidth", &TProgramSettings::CaptureWidth, 0, TSettingBounds{0, 65535}},
    {"CaptureHeight", &TProgramSettings::CaptureHeight, 0, TSettingBounds{0, 65535}},
    // The frame window's place is used as it is, also off every screen; its size is at least 100 x 50 and at
    // most the desktop's size when the window opens.
    {"MainFormTop", &TProgramSettings::MainFormTop, 100, AnyInt32},
    {"MainFormLeft", &TProgramSettings::MainFormLeft, 100, AnyInt32},
    {"MainFormWidth", &TProgramSettings::MainFormWidth, 300, TSettingBounds{100, AnyInt32.Maximum}},
    {"MainFormHeight", &TProgramSettings::MainFormHeight, 250, TSettingBounds{50, AnyInt32.Maximum}},
    {"SaveMainFormPos", &TProgramSettings::SaveMainFormPos, true, {}},
    {"ProgramFirstRun", &TProgramSettings::ProgramFirstRun, false, {}},
    {"ProgramUrlOnGif", &TProgramSettings::ProgramUrlOnGif, true, {}},
    {"OptimizeGifOnSave", &TProgramSettings::OptimizeGifOnSave, true, {}},
    {"CaptureInGrayscale", &TProgramSettings::CaptureInGrayscale, false, {}},
    // What the options dialog offers; which of these numbers scale is TCaptureSettings::ScalesBy's rule.
    {"CapturePercentage", &TProgramSettings::CapturePercentage, 70, TSettingBounds{10, 100}},
    // A key text that is no key (or empty) leaves the command without a key.
    {"StartCaptureKey", &TProgramSettings::StartCaptureKey, u"F8", {}},
    {"PauseCaptureKey", &TProgramSettings::PauseCaptureKey, u"F9", {}},
    {"StopCaptureKey", &TProgramSettings::StopCaptureKey, u"F10", {}},
    {"GlobalCaptureKeys", &TProgramSettings::GlobalCaptureKeys, true, {}},
    // 0: the recording starts at once, as it always did.
    {"CountdownSeconds", &TProgramSettings::CountdownSeconds, 0, TSettingBounds{0, 10}},
}};

// The index of `key` in ProgramSettingsTable; an unknown key does not compile where a constant is needed.
constexpr std::size_t ProgramSettingIndex(std::string_view key)
{
    for (std::size_t index = 0; index < ProgramSettingsTable.size(); ++index) {
        if (ProgramSettingsTable[index].Key == key)
            return index;
    }
    throw std::invalid_argument("no such setting");
}

// The row of `key`, or nullptr.
inline const TSettingDef* FindProgramSetting(std::string_view key)
{
    for (const TSettingDef& setting : ProgramSettingsTable) {
        if (setting.Key == key)
            return &setting;
    }
    return nullptr;
}

// A value as the store gives it back (on Linux the text of the settings file), made into what a setting of
// that kind keeps: an int for a number, which a bool setting reads as non-zero, or a QString for a text. A
// value that cannot be one leaves Value invalid, and Fault is the message for it, with %1 for the setting's
// name.
struct TStoredSetting
{
    QVariant Value;
    const char* Fault = nullptr;
};
TStoredSetting ConvertStoredSetting(TSettingKind kind, const QVariant& stored);

// A settings value that cannot be read or written; what() is the message shown to the user (UTF-8): the
// fault, then a line "Settings file: <path>".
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

    // The desktop portal's token that lets a recording in a Wayland session share the screen without
    // asking the user again. Kept beside the options (group "ScreenCast", key "RestoreToken"), not among
    // them: it is the portal's, not a choice the user makes. Empty when there is none; a failed write is
    // only lost, the portal then asks once more.
    static QString LoadScreenCastToken();
    static void SaveScreenCastToken(const QString& token);
};
