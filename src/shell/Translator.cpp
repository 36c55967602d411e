/*
 * Translates the program's texts from a JSON catalog laid out as culture, then owner, then key,
 * then text. TLocalizer holds the parsed catalog and the chosen culture. It installs a QTranslator
 * so that QCoreApplication::translate asks it too, and it announces each change by emitting
 * CultureChanged and sending QEvent::LanguageChange. TTranslator binds an owner's
 * "objectName.Property" paths to Qt properties and records each one's built-in text at bind time.
 * It rewrites those properties whenever CultureChanged fires, and GetText does the same lookup for
 * texts written in code. A catalog may be loaded before or after the culture is chosen, since both
 * paths announce the change.
 */
#include "shell/Translator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMetaProperty>
#include <QTranslator>
#include <QWidget>

#include <utility>

namespace {

// Answers QCoreApplication::translate(owner, key) from the localizer. isEmpty() must be false, or
// installTranslator would not send QEvent::LanguageChange.
class TCatalogTranslator : public QTranslator
{
public:
    // The localizer creates this translator with itself and owns it, so the reference stays valid
    // for as long as the translator is installed.
    explicit TCatalogTranslator(const TLocalizer& localizer) : FLocalizer(localizer) {}

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        // An empty answer means no translation, so Qt falls back to the source text.
        if (!context || !sourceText)
            return {};
        return FLocalizer.Translate(QString::fromUtf8(context), QString::fromUtf8(sourceText));
    }
    bool isEmpty() const override { return false; }

private:
    const TLocalizer& FLocalizer;
};

struct TKnownCulture
{
    QString Name;
    QLocale Locale;
};

// Lower-case locale name -> culture, built once from Qt's locale database (the system's own list on
// Linux is whatever glibc was built with, which says nothing about what Qt can format).
const QHash<QString, TKnownCulture>& KnownCultureTable()
{
    static const QHash<QString, TKnownCulture> table = [] {
        QHash<QString, TKnownCulture> result;
        // When two locales give the same lower-case name, the first one keeps the entry.
        const auto add = [&result](const QString& name, const QLocale& locale) {
            const QString key = name.toLower();
            if (!result.contains(key))
                result.insert(key, {name, locale});
        };
        const QList<QLocale> all =
            QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        for (const QLocale& locale : all) {
            // Names here always carry a territory, so the C locale and locales without a territory
            // are skipped.
            if (locale.language() == QLocale::C || locale.territory() == QLocale::AnyTerritory)
                continue;
            const QString language = QLocale::languageToCode(locale.language());
            const QString territory = QLocale::territoryToCode(locale.territory());
            // The locale built from language and territory alone carries Qt's default script. If
            // that script matches, the name leaves the script out, as in "en-US"; otherwise it
            // becomes language-Script-territory.
            const QLocale plain(locale.language(), locale.territory());
            if (plain.script() == locale.script())
                add(language + u'-' + territory, plain);
            else
                add(language + u'-' + QLocale::scriptToCode(locale.script()) + u'-' + territory, locale);
        }
        return result;
    }();
    return table;
}

int LineOfOffset(const QByteArray& data, int offset)
{
    return int(data.left(offset).count('\n')) + 1;
}

} // namespace

// The starting locale and direction are kept so that clearing the culture can restore them.
TLocalizer::TLocalizer(QObject* parent)
    : QObject(parent), FInitialLocale(QLocale()), FInitialDirection(QGuiApplication::layoutDirection()),
      FAppTranslator(std::make_unique<TCatalogTranslator>(*this))
{
    if (QCoreApplication::instance())
        QCoreApplication::installTranslator(FAppTranslator.get());
}

// The translator must leave the application before FAppTranslator frees it.
TLocalizer::~TLocalizer()
{
    if (QCoreApplication::instance())
        QCoreApplication::removeTranslator(FAppTranslator.get());
}

// A file that cannot be opened or parsed, or that has a slip, gives false. A missing file gives
// true with an empty catalog, so the built-in texts stay.
bool TLocalizer::LoadCatalog(const QString& path)
{
    const bool loaded = ReadCatalog(path);
    // Other translations for the same culture: the windows show them at once.
    if (HasCulture())
        AnnounceCulture();
    return loaded;
}

// The path serves only for error messages; the bytes are parsed as if they were read from it.
bool TLocalizer::LoadCatalogData(const QByteArray& data, const QString& path)
{
    ClearCatalog(path);
    const bool loaded = ParseCatalog(data, path);
    if (HasCulture())
        AnnounceCulture();
    return loaded;
}

// FHasCatalog stays false until a parse gets past the JSON and root checks.
void TLocalizer::ClearCatalog(const QString& path)
{
    FCatalog.clear();
    FCatalogCultures.clear();
    FCatalogPath = path;
    FCatalogError.clear();
    FHasCatalog = false;
}

bool TLocalizer::ReadCatalog(const QString& path)
{
    ClearCatalog(path);
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        FCatalogError = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return ParseCatalog(file.readAll(), path);
}

bool TLocalizer::ParseCatalog(const QByteArray& data, const QString& path)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A malformed document leaves the catalog empty and reports "path:line: error", with the line
    // taken from the parser's byte offset.
    if (parseError.error != QJsonParseError::NoError) {
        FCatalogError = QStringLiteral("%1:%2: %3")
                            .arg(path)
                            .arg(LineOfOffset(data, parseError.offset))
                            .arg(parseError.errorString());
        return false;
    }
    if (!document.isObject()) {
        FCatalogError = QStringLiteral("%1: the catalog is not a JSON object of cultures").arg(path);
        return false;
    }

    // Entries of the wrong shape are skipped, the rest stays usable: one slip of a translator must not
    // cost every other translation. The first slip is reported.
    const auto reportSlip = [this, &path](const QString& where) {
        // Only the first slip is kept, and any slip makes the load return false even though the
        // rest of the catalog is used.
        if (FCatalogError.isEmpty())
            FCatalogError = QStringLiteral("%1: %2 is not of the expected kind; skipped").arg(path, where);
    };
    const QJsonObject cultures = document.object();
    for (auto culture = cultures.begin(); culture != cultures.end(); ++culture) {
        if (!culture.value().isObject()) {
            reportSlip(culture.key());
            continue;
        }
        // Cultures are looked up in lower case, so "en-US" and "EN-us" merge into one entry.
        // CatalogCultures still lists both spellings as written.
        TOwners& owners = FCatalog[culture.key().toLower()];
        FCatalogCultures << culture.key();
        const QJsonObject ownerObjects = culture.value().toObject();
        for (auto owner = ownerObjects.begin(); owner != ownerObjects.end(); ++owner) {
            if (!owner.value().isObject()) {
                reportSlip(culture.key() + u'/' + owner.key());
                continue;
            }
            TEntries& entries = owners[owner.key()];
            const QJsonObject entryObjects = owner.value().toObject();
            for (auto entry = entryObjects.begin(); entry != entryObjects.end(); ++entry) {
                if (!entry.value().isString()) {
                    reportSlip(culture.key() + u'/' + owner.key() + u'/' + entry.key());
                    continue;
                }
                entries.insert(entry.key(), entry.value().toString());
            }
        }
    }
    // This is set even when slips were skipped, so the usable entries translate.
    FHasCatalog = true;
    return FCatalogError.isEmpty();
}

QStringList TLocalizer::CatalogCultures() const
{
    return FCatalogCultures;
}

QStringList TLocalizer::CatalogKeys(const QString& culture, const QString& owner) const
{
    // Culture matching ignores case while owner names must match exactly. The keys come back
    // sorted.
    const auto owners = FCatalog.constFind(culture.toLower());
    if (owners == FCatalog.cend())
        return {};
    QStringList keys = owners->value(owner).keys();
    keys.sort();
    return keys;
}

bool TLocalizer::SetCulture(const QString& name)
{
    const QString found = FindCulture(name);
    // Choosing the current culture again announces nothing.
    if (found == FCultureName)
        return HasCulture();
    FCultureName = found;
    // An unknown name gives an empty result, which falls back to the locale the program started
    // with.
    FCulture = found.isEmpty() ? FInitialLocale : KnownCultureTable().value(found.toLower()).Locale;
    ApplyCultureOptions();
    AnnounceCulture();
    return HasCulture();
}

void TLocalizer::AnnounceCulture()
{
    Q_EMIT CultureChanged(FCultureName);
    // The application forwards this to every top-level widget, whose changeEvent sees it.
    if (QCoreApplication::instance()) {
        QEvent languageChange(QEvent::LanguageChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &languageChange);
    }
}

void TLocalizer::ApplyCultureOptions()
{
    // Numbers and dates follow the culture (with its own digits); so does the reading direction.
    QLocale::setDefault(FCulture);
    // Only a GUI application has a layout direction; without a culture the starting direction
    // returns.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(HasCulture() ? FCulture.textDirection() : FInitialDirection);
}

QString TLocalizer::Translate(const QString& owner, const QString& key) const
{
    // A null result tells callers to show their built-in text.
    if (!FHasCatalog || FCultureName.isEmpty())
        return {};
    const auto culture = FCatalog.constFind(FCultureName.toLower());
    if (culture == FCatalog.cend())
        return {};
    const auto entries = culture->constFind(owner);
    if (entries == culture->cend())
        return {};
    const QString translation = entries->value(key);
    // An empty translation counts as missing, so a blank catalog entry never blanks a widget.
    return translation.isEmpty() ? QString() : translation;
}

const QStringList& TLocalizer::KnownCultures()
{
    // Built once as the sorted display names of the culture table.
    static const QStringList names = [] {
        QStringList result;
        for (const TKnownCulture& culture : KnownCultureTable())
            result << culture.Name;
        result.sort();
        return result;
    }();
    return names;
}

QString TLocalizer::FindCulture(const QString& name)
{
    // Matching ignores case, so "EN-us" returns "en-US"; an unknown name returns an empty string.
    return KnownCultureTable().value(name.toLower()).Name;
}

// ---------------------------------------------------------------------------------------------------

namespace {

bool HasProperty(const QObject* target, const char* name)
{
    return target->metaObject()->indexOfProperty(name) >= 0;
}

// The Qt property that a path's property part names on target, or an empty name.
QByteArray ResolveProperty(const QObject* target, bool isOwner, const QString& property)
{
    // Group boxes and menus take "title". The owner or any window takes "windowTitle". Other
    // objects try "text", then "title", and a plain widget falls back to "windowTitle".
    if (property == u"Caption") {
        if (qobject_cast<const QGroupBox*>(target) || qobject_cast<const QMenu*>(target))
            return "title";
        const auto* widget = qobject_cast<const QWidget*>(target);
        if (widget && (isOwner || widget->isWindow()))
            return "windowTitle";
        if (HasProperty(target, "text"))
            return "text";
        if (HasProperty(target, "title"))
            return "title";
        return widget ? QByteArray("windowTitle") : QByteArray();
    }
    if (property == u"Hint")
        return HasProperty(target, "toolTip") ? QByteArray("toolTip") : QByteArray();
    // Other names are tried as written and then with a lower-case first letter, so "Text" finds
    // "text".
    QByteArray name = property.toUtf8();
    if (HasProperty(target, name.constData()))
        return name;
    if (!name.isEmpty())
        name[0] = QChar::fromLatin1(name[0]).toLower().toLatin1();
    return HasProperty(target, name.constData()) ? name : QByteArray();
}

// Used when a TTranslator is given no localizer of its own.
TTranslator::TSharedLocalizer SharedLocalizer = nullptr;

} // namespace

void TTranslator::SetSharedLocalizer(TSharedLocalizer find)
{
    SharedLocalizer = find;
}

TTranslator::TTranslator(QObject* owner, const QString& ownerName, QStringList propertyPaths, QStringList codeTexts,
                         TLocalizer* localizer)
    : QObject(owner), FOwnerName(ownerName), FPropertyPaths(std::move(propertyPaths)), FCodeTexts(std::move(codeTexts)),
      FLocalizer(localizer)
{
    setObjectName(QStringLiteral("Translator"));
    // The localizer is chosen before Bind and the connection, and Translate runs at once so the
    // first texts already follow the culture.
    if (!FLocalizer && SharedLocalizer)
        FLocalizer = SharedLocalizer();
    Bind(owner);
    if (FLocalizer)
        connect(FLocalizer, &TLocalizer::CultureChanged, this, &TTranslator::Translate);
    Translate();
}

void TTranslator::Bind(QObject* owner)
{
    for (const QString& path : std::as_const(FPropertyPaths)) {
        // The path splits at the first dot. "okButton.Caption" targets the child okButton,
        // ".Caption" targets the owner itself, and a path without a dot stays unresolved.
        const qsizetype dot = path.indexOf(u'.');
        const QString objectName = path.left(dot);
        QObject* target = dot < 0 || !owner      ? nullptr
                          : objectName.isEmpty() ? owner
                                                 : owner->findChild<QObject*>(objectName);
        const QByteArray property = target ? ResolveProperty(target, target == owner, path.mid(dot + 1)) : QByteArray();
        if (property.isEmpty()) {
            // Paths that name no object or property are collected rather than bound, and Translate
            // never touches them.
            FUnresolvedPaths << path;
            continue;
        }
        // The built-in text is the property's value at bind time and is restored whenever no
        // translation exists.
        FBindings.append({path, target, property, target->property(property.constData()).toString()});
    }
}

void TTranslator::Translate()
{
    for (const TBinding& binding : std::as_const(FBindings)) {
        if (!binding.Target)
            continue;
        const QString translation = FLocalizer ? FLocalizer->Translate(FOwnerName, binding.Path) : QString();
        const QString text = translation.isNull() ? binding.BuiltIn : translation;
        // Writing only changed values avoids needless property updates on every announcement.
        if (binding.Target->property(binding.Property.constData()).toString() != text)
            binding.Target->setProperty(binding.Property.constData(), text);
    }
}

QString TTranslator::GetText(const QString& codeText) const
{
    // The code text serves both as the catalog key and as its own fallback.
    const QString translation = FLocalizer ? FLocalizer->Translate(FOwnerName, codeText) : QString();
    return translation.isNull() ? codeText : translation;
}
