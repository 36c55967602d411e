#include "shell/ProgramConfig.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <limits>

TProgramSettings ProgramSettings;

namespace {

const QString OptionsGroup = QStringLiteral("Options");

QString Message(const char* pattern, const QString& name)
{
    return QString::fromLatin1(pattern).arg(name);
}

[[noreturn]] void Fail(const char* pattern, const QString& name)
{
    throw EProgramConfigError(Message(pattern, name).toStdString());
}

// A 32-bit number as the registry keeps it. On Linux every value comes back as text: it must be one
// decimal integer. Values up to 2^32 - 1 wrap to the signed range like a DWORD; anything wider is more
// data than four bytes.
int ReadDword(const QSettings& store, const QString& name)
{
    const QVariant value = store.value(name);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return static_cast<int>(value.toUInt());
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        Fail("Failed to get data for '%1'", name);
    case QMetaType::QString:
        break;
    default:
        Fail("Invalid data type for '%1'", name);
    }
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    const QString text = value.toString().trimmed();
    if (!decimal.match(text).hasMatch())
        Fail("Invalid data type for '%1'", name);
    // A number wider than 32 bits is more data than a DWORD holds.
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<quint32>::max())
        Fail("Failed to get data for '%1'", name);
    return static_cast<int>(static_cast<quint32>(number));
}

QString ReadText(const QSettings& store, const QString& name)
{
    const QVariant value = store.value(name);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty())
        return QString();
    if (value.typeId() == QMetaType::QStringList && value.toStringList().isEmpty())
        return QString();
    Fail("Invalid data type for '%1'", name);
}

void WriteValue(QSettings& store, const QString& name, const QVariant& value)
{
    store.setValue(name, value);
    // Write through at once, so that a failing value stops the save there, as the registry would.
    store.sync();
    if (store.status() != QSettings::NoError)
        Fail("Failed to set data for '%1'", name);
}

} // namespace

void TProgramConfig::Load()
{
    ProgramSettings = TProgramSettings{};

    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvath"), QStringLiteral("Fennick"));
    store.beginGroup(OptionsGroup);
    if (store.childKeys().isEmpty())
        return;

    auto readBool = [&store](const char* key, bool& field) {
        const QString name = QString::fromLatin1(key);
        if (store.contains(name))
            field = ReadDword(store, name) != 0;
    };
    auto readInt = [&store](const char* key, int& field) {
        const QString name = QString::fromLatin1(key);
        if (store.contains(name))
            field = ReadDword(store, name);
    };

    TProgramSettings& s = ProgramSettings;
    readBool("ShowHints", s.ShowHints);
    readBool("SaveMainFormPos", s.SaveMainFormPos);
    readInt("MainFormTop", s.MainFormTop);
    readInt("MainFormLeft", s.MainFormLeft);
    readInt("MainFormWidth", s.MainFormWidth);
    readInt("MainFormHeight", s.MainFormHeight);
    readInt("CaptureWidth", s.CaptureWidth);
    readInt("CaptureHeight", s.CaptureHeight);
    if (store.contains(QStringLiteral("Language")))
        s.Language = ReadText(store, QStringLiteral("Language"));
    readBool("DrawCursorOnGif", s.DrawCursorOnGif);
    readBool("ProgramFirstRun", s.ProgramFirstRun);
    readBool("ProgramUrlOnGif", s.ProgramUrlOnGif);
    readBool("OptimizeGifOnSave", s.OptimizeGifOnSave);
    readBool("CaptureInGrayscale", s.CaptureInGrayscale);
    readInt("CapturePercentage", s.CapturePercentage);
}

void TProgramConfig::Save()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvath"), QStringLiteral("Fennick"));
    store.beginGroup(OptionsGroup);

    const TProgramSettings& s = ProgramSettings;
    auto dword = [](bool b) { return QVariant(b ? 1 : 0); };
    WriteValue(store, QStringLiteral("ProgramFirstRun"), 1);
    WriteValue(store, QStringLiteral("ShowHints"), dword(s.ShowHints));
    WriteValue(store, QStringLiteral("Language"), s.Language);
    WriteValue(store, QStringLiteral("DrawCursorOnGif"), dword(s.DrawCursorOnGif));
    WriteValue(store, QStringLiteral("MainFormTop"), s.MainFormTop);
    WriteValue(store, QStringLiteral("MainFormLeft"), s.MainFormLeft);
    WriteValue(store, QStringLiteral("MainFormWidth"), s.MainFormWidth);
    WriteValue(store, QStringLiteral("MainFormHeight"), s.MainFormHeight);
    WriteValue(store, QStringLiteral("SaveMainFormPos"), dword(s.SaveMainFormPos));
    WriteValue(store, QStringLiteral("CaptureWidth"), s.CaptureWidth);
    WriteValue(store, QStringLiteral("CaptureHeight"), s.CaptureHeight);
    WriteValue(store, QStringLiteral("ProgramUrlOnGif"), dword(s.ProgramUrlOnGif));
    WriteValue(store, QStringLiteral("OptimizeGifOnSave"), dword(s.OptimizeGifOnSave));
    WriteValue(store, QStringLiteral("CaptureInGrayscale"), dword(s.CaptureInGrayscale));
    WriteValue(store, QStringLiteral("CapturePercentage"), s.CapturePercentage);
}
