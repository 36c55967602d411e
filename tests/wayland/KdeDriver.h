#pragma once

// Drives the private KDE Plasma session of tests/wayland/kde/run.sh from inside it: KWin's windows through small
// KWin scripts (loaded over D-Bus; what they print comes back through KWin's log), keys and clicks through KWin's
// fake input (run.sh's fake_input), screenshots through org.kde.KWin.ScreenShot2, what the program's windows say
// through AT-SPI (run.sh's picker.py --dump), the pickers the session answered from its log.
#include "WindowList.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <unistd.h>

namespace Kde {

inline QDBusMessage KWinCall(const QString& path, const QString& interface, const QString& method,
                             const QVariantList& arguments, int timeoutMs = 10000)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
}

// Runs `body` (the body of a JavaScript function) inside KWin; what it returns, as JSON text, or an empty text
// when KWin refused the script or it threw (KWin's own error is then in its log).
inline QByteArray Script(const QString& body, int timeoutMs = 5000)
{
    static int count = 0;
    const QString marker = QStringLiteral("fennick-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count);
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write(
        QStringLiteral("(function () {\n"
                       "    let result;\n"
                       "    try { result = (function () { %1 })(); } catch (error) { result = null; print(error); }\n"
                       "    print(\"%2 \" + JSON.stringify(result === undefined ? null : result));\n"
                       "})();\n")
            .arg(body, marker)
            .toUtf8());
    file.flush();
    const QDBusMessage loaded = KWinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                         QStringLiteral("loadScript"), {file.fileName(), marker});
    const int id = loaded.arguments().value(0, -1).toInt();
    if (id < 0)
        return {};
    KWinCall(QStringLiteral("/%1").arg(id), QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"), {});
    // print() of a KWin script goes to KWin's log as "js: ...".
    const QByteArray prefix = "js: " + marker.toUtf8() + ' ';
    QByteArray result;
    QElapsedTimer timer;
    timer.start();
    QFile log(qEnvironmentVariable("KDE_TEST_KWIN_LOG"));
    while (result.isEmpty() && timer.elapsed() < timeoutMs && log.open(QIODevice::ReadOnly)) {
        const QByteArray text = log.readAll();
        log.close();
        if (const qsizetype at = text.lastIndexOf(prefix); at >= 0) {
            const qsizetype end = text.indexOf('\n', at);
            result = text.mid(at + prefix.size(), end < 0 ? -1 : end - at - prefix.size());
        } else {
            QThread::msleep(50);
        }
    }
    KWinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("unloadScript"),
             {marker});
    return result == "null" ? QByteArray() : result;
}

// A JavaScript expression for the window titled `title` (undefined when there is none).
inline QString FindWindowJs(const QString& title)
{
    return QStringLiteral("workspace.clientList().find(w => w.caption === %1)")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{title}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
}

// Every window KWin manages: title, frame rectangle (logical pixels), above, active, pid, application id.
inline QJsonArray Windows()
{
    return QJsonDocument::fromJson(
               Script(QStringLiteral("return workspace.clientList().map(w => ({title: w.caption, "
                                     "x: w.frameGeometry.x, y: w.frameGeometry.y, width: w.frameGeometry.width, "
                                     "height: w.frameGeometry.height, above: w.keepAbove, "
                                     "active: w === workspace.activeClient, pid: w.pid, appId: w.resourceClass}));")))
        .array();
}

// The window titled `title`, or an empty object.
inline QJsonObject Window(const QString& title)
{
    return WindowList::Find(Windows(), title);
}

inline QStringList Titles()
{
    return WindowList::Titles(Windows());
}

using WindowList::Rect;

// Moves the window's frame to a logical position; true when KWin did it.
inline bool Move(const QString& title, const QPoint& position)
{
    return Script(QStringLiteral("const w = %1; const g = w.frameGeometry; "
                                 "w.frameGeometry = {x: %2, y: %3, width: g.width, height: g.height}; return true;")
                      .arg(FindWindowJs(title))
                      .arg(position.x())
                      .arg(position.y())) == "true";
}

// Raises the window and gives it the keyboard, as a click on it would.
inline bool Activate(const QString& title)
{
    return Script(QStringLiteral("workspace.activeClient = %1; return true;").arg(FindWindowJs(title))) == "true";
}

// Asks the window to close, as its title bar's close button would.
inline bool Close(const QString& title)
{
    return Script(QStringLiteral("%1.closeWindow(); return true;").arg(FindWindowJs(title))) == "true";
}

// Whether a KWin script of that name is loaded.
inline bool ScriptLoaded(const QString& name)
{
    return KWinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                    QStringLiteral("isScriptLoaded"), {name})
        .arguments()
        .value(0)
        .toBool();
}

// Sends events through KWin's fake input: "move X Y", "press", "release", "click X Y", "key CODE".
inline bool FakeInput(const QStringList& events)
{
    QProcess input;
    input.start(qEnvironmentVariable("KDE_TEST_FAKE_INPUT"), events);
    return input.waitForFinished(10000) && input.exitStatus() == QProcess::NormalExit && input.exitCode() == 0;
}

// Presses and releases a key, by its keysym name (the few the tests use).
inline bool Key(const QString& keysym)
{
    // Linux key codes (linux/input-event-codes.h).
    static const QHash<QString, int> codes{{QStringLiteral("Escape"), 1}, {QStringLiteral("Return"), 28},
                                           {QStringLiteral("y"), 21},     {QStringLiteral("F8"), 66},
                                           {QStringLiteral("F10"), 68},   {QStringLiteral("KP_Enter"), 96},
                                           {QStringLiteral("space"), 57}};
    return codes.contains(keysym) && FakeInput({QStringLiteral("key"), QString::number(codes.value(keysym))});
}

inline bool Click(const QPoint& at)
{
    return FakeInput({QStringLiteral("click"), QString::number(at.x()), QString::number(at.y())});
}

// Presses the left button at `from`, moves to `to` in steps, releases there.
inline bool Drag(const QPoint& from, const QPoint& to)
{
    QStringList events{QStringLiteral("move"), QString::number(from.x()), QString::number(from.y()),
                       QStringLiteral("press")};
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = from + (to - from) * step / 8;
        events << QStringLiteral("move") << QString::number(at.x()) << QString::number(at.y());
    }
    return FakeInput(events << QStringLiteral("release"));
}

// A screenshot of a logical rectangle, or of the whole screen, as KWin draws it (at scale 1 here).
inline QImage Screenshot(const QRect& logical = {})
{
    const QRect area = logical.isNull() ? QRect(0, 0, 1280, 720) : logical;
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const QDBusMessage reply = KWinCall(QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureArea"),
                                        {area.x(), area.y(), uint(area.width()), uint(area.height()),
                                         QVariantMap{{QStringLiteral("native-resolution"), true}},
                                         QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))});
    close(fds[1]);
    QByteArray data;
    char buffer[65536];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        data.append(buffer, got);
    close(fds[0]);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    const QVariantMap meta = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = meta.value(QStringLiteral("width")).toInt(),
              height = meta.value(QStringLiteral("height")).toInt();
    const int stride = meta.value(QStringLiteral("stride")).toInt();
    if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height)
        return {};
    return QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, stride,
                  QImage::Format(meta.value(QStringLiteral("format")).toInt()))
        .convertToFormat(QImage::Format_RGB32);
}

// How many pickers the session's answerer has answered so far (run.sh's KDE_TEST_PICKERS).
inline int PickersAnswered()
{
    QFile log(qEnvironmentVariable("KDE_TEST_PICKERS"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    return int(log.readAll().count('\n'));
}

// What AT-SPI shows of an application's windows (their roles and texts, one node a line).
inline QString AccessibleText(const QString& application)
{
    QProcess dump;
    dump.start(QStringLiteral("/usr/bin/python3"), {qEnvironmentVariable("KDE_TEST_DIR") + QStringLiteral("/picker.py"),
                                                    QStringLiteral("--dump"), QStringLiteral("--app"), application});
    if (!dump.waitForFinished(15000)) {
        dump.kill();
        dump.waitForFinished();
        return {};
    }
    return QString::fromUtf8(dump.readAllStandardOutput());
}

} // namespace Kde
