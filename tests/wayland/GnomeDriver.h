#pragma once

// Drives the private GNOME session of tests/wayland/gnome/run.sh from inside it: the shell's windows, keys and
// pointer through org.gnome.Shell.Eval (open there through the session's hooks extension), screenshots through
// gnome-screenshot, the pickers the session answered from its log.
#include "WindowList.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace Gnome {

// Runs JavaScript in the shell; its result as JSON text (the shell stringifies the last value), or an
// empty text when the shell refused it or threw.
inline QByteArray Eval(const QString& script, int timeoutMs = 15000)
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                 QStringLiteral("org.gnome.Shell"), QStringLiteral("-o"), QStringLiteral("/org/gnome/Shell"),
                 QStringLiteral("-m"), QStringLiteral("org.gnome.Shell.Eval"), script});
    if (!gdbus.waitForFinished(timeoutMs) || gdbus.exitCode() != 0) {
        gdbus.kill();
        gdbus.waitForFinished();
        return {};
    }
    // The reply is a GVariant text: (true, 'result') with the result's quotes and backslashes escaped.
    const QString reply = QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
    static const QRegularExpression shape(QStringLiteral("^\\(true, ['\"](.*)['\"]\\)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = shape.match(reply);
    if (!match.hasMatch())
        return {};
    QString text = match.captured(1);
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size())
            ++i;
        result += text[i];
    }
    return result.toUtf8();
}

// Every window the shell manages: title, frame rectangle (logical pixels), whether it is an X11 one, above, focus.
inline QJsonArray Windows()
{
    return QJsonDocument::fromJson(
               Eval(QStringLiteral(
                   "global.get_window_actors().map(a => { const w = a.meta_window; "
                   "const r = w.get_frame_rect(); return {title: w.get_title(), x: r.x, y: r.y, width: r.width, "
                   "height: r.height, x11: w.get_client_type() === 1, above: w.is_above(), "
                   "focus: w.has_focus(), transient: w.get_transient_for() ? w.get_transient_for().get_title() : null, "
                   "minimized: w.minimized}; })")))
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

// A JavaScript expression for the window titled `title` (undefined when there is none).
inline QString FindWindowJs(const QString& title)
{
    return QStringLiteral("global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() === %1)")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{title}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
}

// Moves the window's frame to a logical position; true when the shell did it.
inline bool Move(const QString& title, const QPoint& position)
{
    return Eval(QStringLiteral("const w = %1; w.move_frame(true, %2, %3); true")
                    .arg(FindWindowJs(title))
                    .arg(position.x())
                    .arg(position.y())) == "true";
}

// Raises the window and gives it the keyboard, as a click on it would.
inline bool Activate(const QString& title)
{
    return Eval(QStringLiteral("const w = %1; w.activate(global.get_current_time()); true").arg(FindWindowJs(title))) ==
           "true";
}

// Presses and releases a key, by its keysym name (F8, Return, KP_Enter), through the virtual keyboard the hooks
// extension made at start.
inline bool Key(const QString& keysym)
{
    return Eval(QStringLiteral("const Clutter = imports.gi.Clutter; const GLib = imports.gi.GLib; "
                               "const k = imports.ui.main.fennickTestKeyboard; "
                               "const t = GLib.get_monotonic_time(); k.notify_keyval(t, Clutter.KEY_%1, "
                               "Clutter.KeyState.PRESSED); k.notify_keyval(t + 20000, Clutter.KEY_%1, "
                               "Clutter.KeyState.RELEASED); true")
                    .arg(keysym)) == "true";
}

// Moves the hooks extension's virtual pointer to a logical point and, with `button` (1 left), clicks there.
inline bool Click(const QPoint& at, int button = 1)
{
    return Eval(QStringLiteral("const Clutter = imports.gi.Clutter; const GLib = imports.gi.GLib; "
                               "const p = imports.ui.main.fennickTestPointer; "
                               "const t = GLib.get_monotonic_time(); p.notify_absolute_motion(t, %1, %2); "
                               "if (%3) { p.notify_button(t + 20000, %3, Clutter.ButtonState.PRESSED); "
                               "p.notify_button(t + 60000, %3, Clutter.ButtonState.RELEASED); } true")
                    .arg(at.x())
                    .arg(at.y())
                    .arg(button)) == "true";
}

// The logical size of the (only) monitor, and its scale.
inline QSize LayoutSize()
{
    const QJsonArray size =
        QJsonDocument::fromJson(Eval(QStringLiteral("[global.screen_width, global.screen_height]"))).array();
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
}

inline qreal OutputScale()
{
    return Eval(QStringLiteral("global.display.get_monitor_scale(0)")).toDouble();
}

// A screenshot of the whole screen, or of a logical rectangle, as gnome-screenshot takes it.
inline QImage Screenshot(const QRect& logical = {})
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    QProcess shot;
    shot.start(QStringLiteral("gnome-screenshot"), {QStringLiteral("-f"), file});
    if (!shot.waitForFinished(15000)) {
        shot.kill();
        shot.waitForFinished();
        return {};
    }
    const QImage image = QImage(file).convertToFormat(QImage::Format_RGB32);
    if (logical.isNull() || image.isNull())
        return image;
    const qreal scale = OutputScale() > 0 ? OutputScale() : 1;
    return image.copy(QRectF(QPointF(logical.topLeft()) * scale, QSizeF(logical.size()) * scale).toRect());
}

// How many pickers the session's answerer has answered so far (run.sh's GNOME_SESSION_PICKERS).
inline int PickersAnswered()
{
    QFile log(qEnvironmentVariable("GNOME_SESSION_PICKERS"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    return int(log.readAll().count('\n'));
}

} // namespace Gnome
