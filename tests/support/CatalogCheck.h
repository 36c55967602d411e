#pragma once

#include "shell/Translator.h"

#include <QSet>
#include <QStringList>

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
