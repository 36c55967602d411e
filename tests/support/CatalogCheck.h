#pragma once

#include "shell/Translator.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>

// Where the loaded catalog and a window's translator disagree, in every culture of the catalog: a path of
// the translator that names no control or no text of the window (it would never be translated), a
// catalog entry of the window that the translator does not know (a translation nobody shows), and a
// path or code text of the translator that has no translation. One line per disagreement.
inline QStringList CatalogMismatches(TLocalizer& localizer, const TTranslator& translator)
{
    QStringList mismatches;
    for (const QString& path : translator.UnresolvedPaths())
        mismatches << QStringLiteral("%1: %2 matches nothing in the window").arg(translator.OwnerName(), path);

    const QString before = localizer.CultureName();
    const QStringList known = translator.PropertyPaths() + translator.CodeTexts();
    const QSet<QString> knownSet(known.cbegin(), known.cend());
    for (const QString& culture : localizer.CatalogCultures()) {
        const QString where = culture + u' ' + translator.OwnerName();
        for (const QString& key : localizer.CatalogKeys(culture, translator.OwnerName()))
            if (!knownSet.contains(key))
                mismatches << QStringLiteral("%1: the catalog's %2 is no text of the window").arg(where, key);
        localizer.SetCulture(culture);
        for (const QString& key : known)
            if (localizer.Translate(translator.OwnerName(), key).isEmpty())
                mismatches << QStringLiteral("%1: %2 has no translation").arg(where, key);
    }
    localizer.SetCulture(before);
    return mismatches;
}

// Every text a window shows: its title, and the text, title, tab captions and hint of each control and each
// command it holds, keyed by where they are (object names, or class and place for unnamed ones). The
// items of a language list are left out: they are each language's own name in every culture.
inline QMap<QString, QString> ShownTexts(const QWidget& window)
{
    QMap<QString, QString> texts;
    const auto add = [&texts](const QString& where, const QString& text) {
        if (!text.trimmed().isEmpty())
            texts.insert(where, text);
    };
    add(QStringLiteral(".windowTitle"), window.windowTitle());
    add(QStringLiteral(".toolTip"), window.toolTip());
    QHash<QString, int> unnamed;
    const auto nameOf = [&unnamed](const QObject* object) {
        if (!object->objectName().isEmpty() && !object->objectName().startsWith(u"qt_"))
            return object->objectName();
        const QString className = QString::fromLatin1(object->metaObject()->className());
        return className + u'#' + QString::number(unnamed[className]++);
    };
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        const QString name = nameOf(control);
        add(name + QStringLiteral(".toolTip"), control->toolTip());
        if (const auto* label = qobject_cast<const QLabel*>(control))
            add(name + QStringLiteral(".text"), label->text());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            add(name + QStringLiteral(".text"), button->text());
        else if (const auto* box = qobject_cast<const QGroupBox*>(control))
            add(name + QStringLiteral(".title"), box->title());
        else if (const auto* tabs = qobject_cast<const QTabWidget*>(control))
            for (int i = 0; i < tabs->count(); ++i)
                add(name + QStringLiteral(".tab%1").arg(i), tabs->tabText(i));
    }
    for (const QAction* action : window.findChildren<QAction*>()) {
        const QString name = nameOf(action);
        add(name + QStringLiteral(".text"), action->text());
        if (action->toolTip() != QString(action->text()).remove(u'&'))
            add(name + QStringLiteral(".toolTip"), action->toolTip());
    }
    return texts;
}

inline bool HasHan(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Han; });
}

// Every translation the catalog file at path holds for culture, of any owner.
inline QSet<QString> CatalogTranslations(const QString& path, const QString& culture)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> translations;
    const QJsonObject owners = QJsonDocument::fromJson(file.readAll()).object().value(culture).toObject();
    for (auto owner = owners.begin(); owner != owners.end(); ++owner) {
        const QJsonObject entries = owner.value().toObject();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry)
            translations << entry.value().toString();
    }
    return translations;
}

// The texts of a window in culture that are left untranslated, one line each: a Han character where the
// culture writes none (every culture but Chinese and Japanese), or a text still equal to the built-in one
// that the same window shows without a culture (builtIn, from ShownTexts) where that one is Chinese,
// unless the culture's catalog translates something to just that (Japanese "保存" is the Chinese one).
inline QStringList UntranslatedTexts(const QString& culture, const QMap<QString, QString>& builtIn,
                                     const QMap<QString, QString>& shown, const QSet<QString>& translations = {})
{
    QStringList found;
    if (culture.startsWith(QLatin1String("zh")))
        return found;
    const bool writesHan = culture.startsWith(QLatin1String("ja"));
    for (auto text = shown.cbegin(); text != shown.cend(); ++text) {
        if (!writesHan && HasHan(text.value()))
            found << QStringLiteral("%1 %2: Chinese left in \"%3\"").arg(culture, text.key(), text.value());
        else if (HasHan(builtIn.value(text.key())) && builtIn.value(text.key()) == text.value() &&
                 !translations.contains(text.value()))
            found << QStringLiteral("%1 %2: still the built-in \"%3\"").arg(culture, text.key(), text.value());
    }
    return found;
}
