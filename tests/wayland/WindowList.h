// What the GNOME and KDE drivers share: a compositor's window list, read as JSON objects with a title and a frame
// rectangle (x, y, width, height, in logical pixels).
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QStringList>

namespace WindowList {

// The window titled `title`, or an empty object.
inline QJsonObject Find(const QJsonArray& windows, const QString& title)
{
    for (const QJsonValue& window : windows)
        if (window.toObject().value(QStringLiteral("title")).toString() == title)
            return window.toObject();
    return {};
}

inline QStringList Titles(const QJsonArray& windows)
{
    QStringList titles;
    for (const QJsonValue& window : windows)
        titles << window.toObject().value(QStringLiteral("title")).toString();
    return titles;
}

inline QRect Rect(const QJsonObject& window)
{
    return QRect(window.value(QStringLiteral("x")).toInt(), window.value(QStringLiteral("y")).toInt(),
                 window.value(QStringLiteral("width")).toInt(), window.value(QStringLiteral("height")).toInt());
}

} // namespace WindowList
