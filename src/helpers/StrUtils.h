#pragma once

#include <QList>
#include <QString>

using TArrayStrings = QList<QString>;

// String helpers; never instantiated.
class TStrUtils
{
public:
    TStrUtils() = delete;

    // Splits at every occurrence of the separator (case-sensitive); empty pieces are kept, so there is
    // always one piece more than there were separators. An empty separator never splits.
    static TArrayStrings ExplodeStrings(const QString& separator, const QString& str);
    // Joins the pieces with the separator between them: the inverse of ExplodeStrings.
    static QString ImplodeStrings(const QString& separator, const TArrayStrings& aArray);
};
