#pragma once

#include <QByteArray>
#include <QtGlobal>

// Makes the process look like a Wayland session or not, whatever desktop runs the tests, and puts the
// variables back when it goes.
class TSessionEnvironment
{
public:
    TSessionEnvironment(const QByteArray& waylandDisplay, const QByteArray& sessionType)
    {
        Set("WAYLAND_DISPLAY", waylandDisplay, FWaylandDisplay);
        Set("XDG_SESSION_TYPE", sessionType, FSessionType);
    }
    explicit TSessionEnvironment(bool wayland)
        : TSessionEnvironment(wayland ? QByteArray("wayland-0") : QByteArray(), QByteArray())
    {
    }
    ~TSessionEnvironment()
    {
        Restore("WAYLAND_DISPLAY", FWaylandDisplay);
        Restore("XDG_SESSION_TYPE", FSessionType);
    }
    TSessionEnvironment(const TSessionEnvironment&) = delete;
    TSessionEnvironment& operator=(const TSessionEnvironment&) = delete;

private:
    struct TSaved
    {
        bool Was = false;
        QByteArray Value;
    };

    // A null value unsets the variable.
    static void Set(const char* name, const QByteArray& value, TSaved& saved)
    {
        saved = {qEnvironmentVariableIsSet(name), qgetenv(name)};
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    static void Restore(const char* name, const TSaved& saved)
    {
        if (saved.Was)
            qputenv(name, saved.Value);
        else
            qunsetenv(name);
    }

    TSaved FWaylandDisplay;
    TSaved FSessionType;
};
