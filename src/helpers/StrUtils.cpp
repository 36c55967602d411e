#include "helpers/StrUtils.h"

TArrayStrings TStrUtils::ExplodeStrings(const QString& separator, const QString& str)
{
    if (separator.isEmpty())
        return {str};
    return str.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

QString TStrUtils::ImplodeStrings(const QString& separator, const TArrayStrings& aArray)
{
    return aArray.join(separator);
}
