#include "shell/ProgramConfig.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <limits>
#include <optional>
#include <type_traits>

TProgramSettings ProgramSettings;

namespace {

// Load reads the values in this order, so a load with several wrong values reports the first of them here.
// The values added later come after the first fifteen, whose order stays.
constexpr std::array<std::size_t, 20> LoadOrder{
    ProgramSettingIndex("ShowHints"),         ProgramSettingIndex("SaveMainFormPos"),
    ProgramSettingIndex("MainFormTop"),       ProgramSettingIndex("MainFormLeft"),
    ProgramSettingIndex("MainFormWidth"),     ProgramSettingIndex("MainFormHeight"),
    ProgramSettingIndex("CaptureWidth"),      ProgramSettingIndex("CaptureHeight"),
    ProgramSettingIndex("Language"),          ProgramSettingIndex("DrawCursorOnGif"),
    ProgramSettingIndex("ProgramFirstRun"),   ProgramSettingIndex("ProgramUrlOnGif"),
    ProgramSettingIndex("OptimizeGifOnSave"), ProgramSettingIndex("CaptureInGrayscale"),
    ProgramSettingIndex("CapturePercentage"), ProgramSettingIndex("StartCaptureKey"),
    ProgramSettingIndex("PauseCaptureKey"),   ProgramSettingIndex("StopCaptureKey"),
    ProgramSettingIndex("GlobalCaptureKeys"), ProgramSettingIndex("CountdownSeconds"),
};

// Save writes ProgramFirstRun first, as a constant, then the others from the record in this order.
constexpr std::size_t FirstRun = ProgramSettingIndex("ProgramFirstRun");
constexpr std::array<std::size_t, 19> SaveOrder{
    ProgramSettingIndex("ShowHints"),          ProgramSettingIndex("Language"),
    ProgramSettingIndex("DrawCursorOnGif"),    ProgramSettingIndex("MainFormTop"),
    ProgramSettingIndex("MainFormLeft"),       ProgramSettingIndex("MainFormWidth"),
    ProgramSettingIndex("MainFormHeight"),     ProgramSettingIndex("SaveMainFormPos"),
    ProgramSettingIndex("CaptureWidth"),       ProgramSettingIndex("CaptureHeight"),
    ProgramSettingIndex("ProgramUrlOnGif"),    ProgramSettingIndex("OptimizeGifOnSave"),
    ProgramSettingIndex("CaptureInGrayscale"), ProgramSettingIndex("CapturePercentage"),
    ProgramSettingIndex("StartCaptureKey"),    ProgramSettingIndex("PauseCaptureKey"),
    ProgramSettingIndex("StopCaptureKey"),     ProgramSettingIndex("GlobalCaptureKeys"),
    ProgramSettingIndex("CountdownSeconds"),
};

// Every row once in `order`, and `extra` (if any) in it as well.
template <std::size_t N>
constexpr bool CoversEveryRowOnce(const std::array<std::size_t, N>& order, std::optional<std::size_t> extra)
{
    std::array<int, ProgramSettingsTable.size()> seen{};
    for (const std::size_t index : order)
        ++seen[index];
    if (extra)
        ++seen[*extra];
    for (const int times : seen) {
        if (times != 1)
            return false;
    }
    return true;
}

constexpr bool KeysAndFieldsAreUnique()
{
    for (std::size_t i = 0; i < ProgramSettingsTable.size(); ++i) {
        for (std::size_t j = i + 1; j < ProgramSettingsTable.size(); ++j) {
            if (ProgramSettingsTable[i].Key == ProgramSettingsTable[j].Key ||
                ProgramSettingsTable[i].Field == ProgramSettingsTable[j].Field)
                return false;
        }
    }
    return true;
}

constexpr bool DefaultsMatchFields()
{
    for (const TSettingDef& setting : ProgramSettingsTable) {
        if (setting.Default.index() != setting.Field.index())
            return false;
    }
    return true;
}

static_assert(CoversEveryRowOnce(LoadOrder, std::nullopt), "Load reads every setting once");
static_assert(CoversEveryRowOnce(SaveOrder, FirstRun), "Save writes every setting once");
static_assert(KeysAndFieldsAreUnique(), "one row per setting");
static_assert(DefaultsMatchFields(), "a default of the field's own kind");

const QString OptionsGroup = QStringLiteral("Options");

// The value's fault, and where the store is: a user who meets the message at every start can find the file
// and mend or remove it.
[[noreturn]] void Fail(const char* pattern, const QString& name, const QSettings& store)
{
    const QString message = QString::fromLatin1(pattern).arg(name) + QStringLiteral("\nSettings file: ") +
                            QDir::toNativeSeparators(store.fileName());
    throw EProgramConfigError(message.toStdString());
}

constexpr const char* InvalidType = "Invalid data type for '%1'";
constexpr const char* MoreThanADword = "Failed to get data for '%1'";

// A 32-bit number as the registry keeps it. On Linux every value comes back as text: it must be one
// decimal integer. Values up to 2^32 - 1 wrap to the signed range like a DWORD; anything wider is more
// data than four bytes.
TStoredSetting ConvertDword(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return {static_cast<int>(value.toUInt())};
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return {{}, MoreThanADword};
    case QMetaType::QString:
        break;
    default:
        return {{}, InvalidType};
    }
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    const QString text = value.toString().trimmed();
    if (!decimal.match(text).hasMatch())
        return {{}, InvalidType};
    // A number wider than 32 bits is more data than a DWORD holds.
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<quint32>::max())
        return {{}, MoreThanADword};
    return {static_cast<int>(static_cast<quint32>(number))};
}

TStoredSetting ConvertText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    if (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty())
        return {QString()};
    if (value.typeId() == QMetaType::QStringList && value.toStringList().isEmpty())
        return {QString()};
    return {{}, InvalidType};
}

// The user's own file (on Windows the user's own key) is the whole store: the organisation's file and the
// system-wide ones that QSettings would read behind it neither give values nor stop a load.
void OnlyTheUsersStore(QSettings& store)
{
    store.setFallbacksEnabled(false);
    store.beginGroup(OptionsGroup);
}

void WriteValue(QSettings& store, const QString& name, const QVariant& value)
{
    store.setValue(name, value);
    // Write through at once, so that a failing value stops the save there, as the registry would.
    store.sync();
    if (store.status() != QSettings::NoError)
        Fail("Failed to set data for '%1'", name, store);
}

} // namespace

TProgramSettings::TProgramSettings()
{
    for (const TSettingDef& setting : ProgramSettingsTable)
        setting.Set(*this, setting.DefaultValue());
}

QVariant TSettingDef::Get(const TProgramSettings& settings) const
{
    return std::visit([&settings](auto field) { return QVariant::fromValue(settings.*field); }, Field);
}

void TSettingDef::Set(TProgramSettings& settings, const QVariant& value) const
{
    std::visit(
        [&settings, &value](auto field) {
            using TValue = std::remove_reference_t<decltype(settings.*field)>;
            if constexpr (std::is_same_v<TValue, bool>)
                settings.*field = value.toLongLong() != 0;
            else
                settings.*field = value.value<TValue>();
        },
        Field);
}

TStoredSetting ConvertStoredSetting(TSettingKind kind, const QVariant& stored)
{
    return kind == TSettingKind::Text ? ConvertText(stored) : ConvertDword(stored);
}

QVariant TSettingDef::DefaultValue() const
{
    return std::visit(
        [](auto value) {
            if constexpr (std::is_same_v<decltype(value), std::u16string_view>)
                return QVariant(QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size())));
            else
                return QVariant(value);
        },
        Default);
}

void TProgramConfig::Load()
{
    ProgramSettings = TProgramSettings{};

    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvath"), QStringLiteral("Fennick"));
    OnlyTheUsersStore(store);
    if (store.childKeys().isEmpty())
        return;

    for (const std::size_t index : LoadOrder) {
        const TSettingDef& setting = ProgramSettingsTable[index];
        const QString name = setting.Name();
        if (!store.contains(name))
            continue;
        const TStoredSetting read = ConvertStoredSetting(setting.Kind(), store.value(name));
        if (read.Fault)
            Fail(read.Fault, name, store);
        setting.Set(ProgramSettings, read.Value);
    }
}

void TProgramConfig::Save()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvath"), QStringLiteral("Fennick"));
    OnlyTheUsersStore(store);

    // The store learns that the settings were saved once; this run keeps the value it loaded.
    WriteValue(store, ProgramSettingsTable[FirstRun].Name(), 1);
    for (const std::size_t index : SaveOrder) {
        const TSettingDef& setting = ProgramSettingsTable[index];
        const QVariant value = setting.Get(ProgramSettings);
        WriteValue(store, setting.Name(),
                   setting.Kind() == TSettingKind::Bool ? QVariant(value.toBool() ? 1 : 0) : value);
    }
}

QString TProgramConfig::LoadScreenCastToken()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvath"), QStringLiteral("Fennick"));
    store.setFallbacksEnabled(false);
    return store.value(QStringLiteral("ScreenCast/RestoreToken")).toString();
}

void TProgramConfig::SaveScreenCastToken(const QString& token)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvath"), QStringLiteral("Fennick"));
    store.setFallbacksEnabled(false);
    store.setValue(QStringLiteral("ScreenCast/RestoreToken"), token);
}
