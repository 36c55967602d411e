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

QString TStrUtils::FillPlaces(const QString& text, const QList<qint64>& numbers, const QStringList& texts)
{
    QString result;
    result.reserve(text.size());
    qsizetype nextNumber = 0, nextText = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size()) {
            const QChar kind = text[i + 1];
            if (kind == u'd' && nextNumber < numbers.size()) {
                result += QString::number(numbers[nextNumber++]);
                ++i;
                continue;
            }
            if (kind == u's' && nextText < texts.size()) {
                result += texts[nextText++];
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}
