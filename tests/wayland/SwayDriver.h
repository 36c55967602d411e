#pragma once

// Drives the private sway session of tests/wayland/session/run.sh from inside it: its IPC through swaymsg,
// screenshots through grim.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

namespace Sway {

// Runs a command to its end; its standard output, empty when it failed or did not end in time.
inline QByteArray Run(const QString& program, const QStringList& arguments, int timeoutMs = 15000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

// A sway command; true when sway carried it out.
inline bool Command(const QString& command)
{
    const QJsonArray results =
        QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), command})).array();
    if (results.isEmpty())
        return false;
    for (const QJsonValue& result : results)
        if (!result.toObject().value(QStringLiteral("success")).toBool())
            return false;
    return true;
}

inline QJsonObject FindNode(const QJsonObject& node, const QString& name)
{
    if (node.value(QStringLiteral("name")).toString() == name && node.contains(QStringLiteral("pid")))
        return node;
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
            if (QJsonObject found = FindNode(child.toObject(), name); !found.isEmpty())
                return found;
    return {};
}

inline void CollectTitles(const QJsonObject& node, QStringList& titles)
{
    if (node.contains(QStringLiteral("pid")))
        titles << node.value(QStringLiteral("name")).toString();
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
            CollectTitles(child.toObject(), titles);
}

// The titles of every window, for messages.
inline QStringList Titles()
{
    QStringList titles;
    CollectTitles(QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"),
                                              {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}))
                      .object(),
                  titles);
    return titles;
}

// The window titled `title` in sway's tree, or an empty object.
inline QJsonObject Window(const QString& title)
{
    return FindNode(QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"),
                                                                            QStringLiteral("get_tree")}))
                        .object(),
                    title);
}

inline void CollectWindows(const QJsonObject& node, const QString& name, QJsonArray& windows)
{
    if (node.value(QStringLiteral("name")).toString() == name && node.contains(QStringLiteral("pid")))
        windows << node;
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
            CollectWindows(child.toObject(), name, windows);
}

// Every window titled `title` (a dialog and its question may share one).
inline QJsonArray Windows(const QString& title)
{
    QJsonArray windows;
    CollectWindows(QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"),
                                                                           QStringLiteral("get_tree")}))
                       .object(),
                   title, windows);
    return windows;
}

// Where sway shows a window, in logical pixels.
inline QRect Rect(const QJsonObject& window)
{
    const QJsonObject r = window.value(QStringLiteral("rect")).toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

inline bool IsFloating(const QJsonObject& window)
{
    return window.value(QStringLiteral("type")).toString() == QLatin1String("floating_con");
}

inline QJsonArray Outputs()
{
    return QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"),
                                       {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_outputs")}))
        .array();
}

// The scale of the first output (every output has the same in these sessions).
inline qreal OutputScale()
{
    const QJsonArray outputs = Outputs();
    return outputs.isEmpty() ? 0 : outputs.first().toObject().value(QStringLiteral("scale")).toDouble();
}

// The logical size of the first output (the whole layout in these sessions).
inline QSize LayoutSize()
{
    const QJsonArray outputs =
        QJsonDocument::fromJson(
            Run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_outputs")}))
            .array();
    if (outputs.isEmpty())
        return {};
    const QJsonObject rect = outputs.first().toObject().value(QStringLiteral("rect")).toObject();
    return QSize(rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
}

// A screenshot of the whole output in its own pixels (logical times the scale), or of a logical rectangle.
inline QImage Screenshot(const QRect& logical = {})
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    QStringList arguments;
    if (!logical.isNull())
        arguments << QStringLiteral("-g")
                  << QStringLiteral("%1,%2 %3x%4")
                         .arg(logical.x())
                         .arg(logical.y())
                         .arg(logical.width())
                         .arg(logical.height());
    Run(QStringLiteral("grim"), arguments << file);
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// A screenshot of one output in its own pixels, exactly as it shows them (grim filters a rectangle whose sides
// fall inside pixels at a fractional scale).
inline QImage OutputScreenshot(const QString& output)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    Run(QStringLiteral("grim"), {QStringLiteral("-o"), output, file});
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Whether the seat has a pointer (a pointer device): without one no client gets pointer events.
inline bool HasPointer()
{
    const QJsonArray seats =
        QJsonDocument::fromJson(
            Run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_seats")}))
            .array();
    for (const QJsonValue& seat : seats)
        if (seat.toObject().value(QStringLiteral("capabilities")).toInt() & 1)
            return true;
    return false;
}

} // namespace Sway
