// The translation catalog as a translator's slip or a damaged file may leave it: any bytes. The localizer
// takes or refuses them without a fault, and what it takes is what the file says: the cultures that are
// objects, and of each owner that is an object the entries that are texts.

#include "FuzzSupport.h"
#include "shell/Translator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

using FuzzSupport::Require;

// How many cultures of one input are made active and looked up in, so that a large input stays quick.
constexpr int CulturesLookedUp = 4;

void CheckWhatWasTaken(TLocalizer& localizer, const QJsonObject& cultures)
{
    QStringList expectedCultures;
    QHash<QString, int> spellings; // lower case -> how many cultures are written so
    for (auto culture = cultures.begin(); culture != cultures.end(); ++culture) {
        if (culture.value().isObject()) {
            expectedCultures << culture.key();
            ++spellings[culture.key().toLower()];
        }
    }
    Require(localizer.CatalogCultures() == expectedCultures, "the cultures differ from the file's");

    int lookedUp = 0;
    for (auto culture = cultures.begin(); culture != cultures.end(); ++culture) {
        // Cultures written in several letter cases share their entries; what wins is no matter for here.
        if (!culture.value().isObject() || spellings.value(culture.key().toLower()) != 1)
            continue;
        const QJsonObject owners = culture.value().toObject();
        const bool active = lookedUp < CulturesLookedUp && !TLocalizer::FindCulture(culture.key()).isEmpty();
        if (active) {
            ++lookedUp;
            Require(localizer.SetCulture(culture.key()), "a known culture was not made active");
        }
        for (auto owner = owners.begin(); owner != owners.end(); ++owner) {
            QStringList expectedKeys;
            const QJsonObject entries = owner.value().toObject();
            for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
                if (!entry.value().isString())
                    continue;
                expectedKeys << entry.key();
                if (!active)
                    continue;
                const QString text = entry.value().toString();
                const QString translation = localizer.Translate(owner.key(), entry.key());
                Require(text.isEmpty() ? translation.isNull() : translation == text,
                        "a lookup does not give the file's text");
            }
            expectedKeys.sort();
            Require(localizer.CatalogKeys(culture.key(), owner.key()) == expectedKeys,
                    "the keys differ from the file's");
        }
    }
    localizer.SetCulture(QString());
}

} // namespace

// The program reads its catalog with its application running, which a culture's reading direction reaches.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::StartGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TLocalizer localizer;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = QStringLiteral("/fuzz/fennick.i18n");
    const bool loaded = localizer.LoadCatalogData(bytes, path);

    Require(loaded == localizer.CatalogError().isEmpty(), "the result and the error disagree");
    Require(localizer.CatalogPath() == path, "the catalog's path was not kept");
    if (!loaded)
        Require(localizer.CatalogError().startsWith(path), "the error does not name the file");
    if (!localizer.HasCatalog()) {
        Require(!loaded, "no catalog, yet no error");
        Require(localizer.CatalogCultures().isEmpty(), "cultures without a catalog");
        Require(localizer.Translate(QStringLiteral("Win"), QStringLiteral(".Caption")).isNull(),
                "a translation without a catalog");
        return 0;
    }

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    Require(error.error == QJsonParseError::NoError && document.isObject(), "a catalog from a file that is none");
    CheckWhatWasTaken(localizer, document.object());
    return 0;
}
