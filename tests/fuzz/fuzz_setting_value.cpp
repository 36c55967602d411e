// A settings value as the store may give it back, made into a setting's value. The first byte chooses what
// the store gave (a text, as every value of the settings file on Linux is, a list, bytes or a number of some
// width); the rest is its content. Each conversion is checked against a reading of its own: a number is
// one decimal integer within -2^31 .. 2^32 - 1 (wrapped like a DWORD), a text is a text.

#include "FuzzSupport.h"
#include "shell/ProgramConfig.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using FuzzSupport::Require;

constexpr const char* InvalidType = "Invalid data type for '%1'";
constexpr const char* MoreThanADword = "Failed to get data for '%1'";

struct TExpected
{
    std::optional<int> Number;
    const char* Fault = nullptr;
};

// The number a text stands for, by hand: an optional minus and ASCII digits, nothing else once the white
// space around is gone.
TExpected ExpectedFromText(const QString& stored)
{
    const QString text = stored.trimmed();
    qsizetype at = text.startsWith(u'-') ? 1 : 0;
    const bool negative = at == 1;
    if (at == text.size())
        return {{}, InvalidType};
    for (qsizetype i = at; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return {{}, InvalidType};
    }
    while (at < text.size() - 1 && text[at] == u'0')
        ++at;
    if (text.size() - at > 10)
        return {{}, MoreThanADword};
    long long magnitude = 0;
    for (; at < text.size(); ++at)
        magnitude = magnitude * 10 + (text[at].unicode() - u'0');
    const long long number = negative ? -magnitude : magnitude;
    if (number < -2147483648LL || number > 4294967295LL)
        return {{}, MoreThanADword};
    return {static_cast<int>(static_cast<unsigned int>(number))};
}

TExpected ExpectedNumber(const QVariant& stored)
{
    switch (stored.typeId()) {
    case QMetaType::Int:
        return {stored.toInt()};
    case QMetaType::UInt:
        return {static_cast<int>(stored.toUInt())};
    case QMetaType::Bool:
        return {stored.toBool() ? 1 : 0};
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return {{}, MoreThanADword};
    case QMetaType::QString:
        return ExpectedFromText(stored.toString());
    default:
        return {{}, InvalidType};
    }
}

template <typename T> T Take(const uint8_t*& data, size_t& size)
{
    T value{};
    const size_t n = std::min(sizeof(T), size);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

// What the store gave back.
QVariant Stored(const uint8_t* data, size_t size)
{
    const uint8_t form = Take<uint8_t>(data, size);
    const auto bytes = [&] { return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)); };
    switch (form % 10) {
    case 0:
        return QString::fromUtf8(bytes());
    case 1:
        return QString::fromLatin1(bytes());
    case 2: // a line with commas: QSettings makes a list of it
        return bytes().isEmpty() ? QStringList() : QString::fromUtf8(bytes()).split(u',');
    case 3:
        return bytes();
    case 4:
        return Take<int>(data, size);
    case 5:
        return Take<unsigned int>(data, size);
    case 6:
        return Take<qlonglong>(data, size);
    case 7:
        return Take<qulonglong>(data, size);
    case 8:
        return (Take<uint8_t>(data, size) & 1) != 0;
    default:
        return Take<double>(data, size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QVariant stored = Stored(data, size);

    const TExpected number = ExpectedNumber(stored);
    const TStoredSetting asNumber = ConvertStoredSetting(TSettingKind::Int32, stored);
    Require((asNumber.Fault == nullptr) == number.Number.has_value(), "a number taken or refused wrongly");
    Require(asNumber.Fault == number.Fault || std::strcmp(asNumber.Fault, number.Fault) == 0, "the wrong fault");
    if (number.Number)
        Require(asNumber.Value.typeId() == QMetaType::Int && asNumber.Value.toInt() == *number.Number,
                "the wrong number");
    else
        Require(!asNumber.Value.isValid(), "a value beside a fault");
    const TStoredSetting asBool = ConvertStoredSetting(TSettingKind::Bool, stored);
    Require(asBool.Fault == asNumber.Fault && asBool.Value == asNumber.Value, "a bool is not read as a number");

    std::optional<QString> text;
    if (stored.typeId() == QMetaType::QString)
        text = stored.toString();
    else if ((stored.typeId() == QMetaType::QByteArray && stored.toByteArray().isEmpty()) ||
             (stored.typeId() == QMetaType::QStringList && stored.toStringList().isEmpty()))
        text = QString();
    const TStoredSetting asText = ConvertStoredSetting(TSettingKind::Text, stored);
    Require((asText.Fault == nullptr) == text.has_value(), "a text taken or refused wrongly");
    if (text)
        Require(asText.Value.typeId() == QMetaType::QString && asText.Value.toString() == *text, "the wrong text");
    else
        Require(std::strcmp(asText.Fault, InvalidType) == 0 && !asText.Value.isValid(), "the wrong fault for a text");

    // The record keeps whatever number was read, also outside the range its readers use: they bound it.
    TProgramSettings settings;
    for (const TSettingDef& setting : ProgramSettingsTable) {
        const TStoredSetting& read = setting.Kind() == TSettingKind::Text ? asText : asNumber;
        if (read.Fault)
            continue;
        setting.Set(settings, read.Value);
        const QVariant kept = setting.Get(settings);
        switch (setting.Kind()) {
        case TSettingKind::Bool:
            Require(kept == QVariant(read.Value.toInt() != 0), "a bool is not the number's being non-zero");
            break;
        case TSettingKind::Int32:
            Require(kept == read.Value, "a number was not kept as read");
            break;
        case TSettingKind::Text:
            Require(kept.toString() == read.Value.toString(), "a text was not kept as read");
            break;
        }
    }
    return 0;
}
