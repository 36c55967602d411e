#pragma once

#include <QList>
#include <QString>
#include <QStringList>

using TArrayStrings = QList<QString>;

// String helpers; never instantiated.
class TStrUtils
{
public:
    TStrUtils() = delete;

    // Splits at every occurrence of the separator (case-sensitive); empty pieces are kept, so there is
    // always one piece more than there were separators. An empty separator never splits.
    static TArrayStrings ExplodeStrings(const QString& separator, const QString& str);
    // (Nothing in the program calls this yet: it completes the helpers' set.)
    // Joins the pieces with the separator between them: the inverse of ExplodeStrings.
    static QString ImplodeStrings(const QString& separator, const TArrayStrings& aArray);

    // Fills the %d and %s places of a translated text in one pass from the left: each %d takes the next
    // number, each %s the next text, so a translation may put places of different kinds in another order.
    // What is filled in is never read again as a place; a place with no value left stays as it is. The
    // text is outside input and never reaches printf.
    static QString FillPlaces(const QString& text, const QList<qint64>& numbers, const QStringList& texts = {});
};
