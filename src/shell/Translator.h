#pragma once

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

// The translation catalog (one UTF-8 JSON file for all cultures: culture -> owner -> {key -> translation})
// and the active culture. There may be no catalog and no culture; every lookup then answers "no entry".
class TLocalizer : public QObject
{
    Q_OBJECT

public:
    explicit TLocalizer(QObject* parent = nullptr);
    ~TLocalizer() override;

    // Reads the catalog at path and retranslates every bound window. A missing file is no error: the localizer simply
    // has no catalog. A file that cannot be read or parsed leaves no catalog either and returns false with CatalogError
    // set.
    bool LoadCatalog(const QString& path);
    // The same for a catalog already read: data is the file's content, path what the messages name.
    bool LoadCatalogData(const QByteArray& data, const QString& path);
    bool HasCatalog() const { return FHasCatalog; }
    QString CatalogPath() const { return FCatalogPath; }
    QString CatalogError() const { return FCatalogError; }
    // Cultures the catalog holds translations for, as written in the file.
    QStringList CatalogCultures() const;
    // The keys (property paths and code texts) the catalog holds for owner in culture (letter case ignored).
    QStringList CatalogKeys(const QString& culture, const QString& owner) const;

    // Makes the culture of that locale name active (letter case ignored); a name that no known locale has
    // leaves no culture active. Returns whether a culture is active afterwards. Every bound translator
    // rewrites its window before this returns; windows get QEvent::LanguageChange as well.
    bool SetCulture(const QString& name);
    bool HasCulture() const { return !FCultureName.isEmpty(); }
    // Locale name of the active culture in its canonical spelling ("es-ES"), empty when there is none.
    QString CultureName() const { return FCultureName; }
    QLocale Culture() const { return FCulture; }

    // The active culture's translation of key for owner, or a null string when there is none
    // (no catalog, no culture, no entry, or an empty translation).
    QString Translate(const QString& owner, const QString& key) const;

    // Every locale name this system knows ("en-US", "sr-Latn-RS", ...), sorted.
    static const QStringList& KnownCultures();
    // The canonical spelling of name among KnownCultures (letter case ignored), or an empty string.
    static QString FindCulture(const QString& name);

Q_SIGNALS:
    // Emitted after the active culture changed (also to none), or the catalog did while a culture is
    // active; cultureName is empty for none.
    void CultureChanged(const QString& cultureName);

private:
    void ClearCatalog(const QString& path);
    bool ReadCatalog(const QString& path);
    bool ParseCatalog(const QByteArray& data, const QString& path);
    void ApplyCultureOptions();
    void AnnounceCulture();

    using TEntries = QHash<QString, QString>; // key -> translation
    using TOwners = QHash<QString, TEntries>; // owner -> entries
    QHash<QString, TOwners> FCatalog;         // culture name in lower case -> owners
    QStringList FCatalogCultures;
    QString FCatalogPath;
    QString FCatalogError;
    bool FHasCatalog = false;

    QString FCultureName;
    QLocale FCulture;
    // What the process used before any culture was applied, restored when no culture is active.
    QLocale FInitialLocale;
    Qt::LayoutDirection FInitialDirection;
    // Serves the catalog to QCoreApplication::translate (context = owner name); installed on the
    // application so that a culture change reaches every window as QEvent::LanguageChange.
    std::unique_ptr<QTranslator> FAppTranslator;
};

// One per window (and one for the localization module), a child of its owner named "Translator".
// Property paths are "Control.Property" or ".Property" for the owner itself; "Caption" means the visible
// text (window title, group box or menu title, otherwise the text property) and "Hint" the tooltip.
// Code texts are the texts the window's code passes through GetText; they are listed only so that
// the catalog can be checked for them.
class TTranslator : public QObject
{
    Q_OBJECT

public:
    // Binds to the shared localizer (the one SharedLocalizer finds unless another is given), records
    // the built-in text of every listed property that exists and applies the active culture at once.
    TTranslator(QObject* owner, const QString& ownerName, QStringList propertyPaths, QStringList codeTexts = {},
                TLocalizer* localizer = nullptr);

    // The active culture's translation of codeText, or codeText itself.
    QString GetText(const QString& codeText) const;

    QString OwnerName() const { return FOwnerName; }
    QStringList PropertyPaths() const { return FPropertyPaths; }
    QStringList CodeTexts() const { return FCodeTexts; }
    // The property paths that named no control of the owner, or no text property of it: they are
    // skipped, and listed here so that a misspelt path or a renamed control does not go unseen.
    QStringList UnresolvedPaths() const { return FUnresolvedPaths; }
    // Writes the active culture's translations (or the built-in texts) into the listed properties.
    void Translate();

    // Where a translator given no localizer finds the shared one: the window-less module above this layer
    // registers it (the module's, while the program's module exists); none registered, no localizer.
    using TSharedLocalizer = TLocalizer* (*)();
    static void SetSharedLocalizer(TSharedLocalizer find);

private:
    struct TBinding
    {
        QString Path;
        QPointer<QObject> Target;
        QByteArray Property;
        QString BuiltIn;
    };
    void Bind(QObject* owner);

    QString FOwnerName;
    QStringList FPropertyPaths;
    QStringList FCodeTexts;
    QStringList FUnresolvedPaths;
    QPointer<TLocalizer> FLocalizer;
    QList<TBinding> FBindings;
};
