#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// While it lives, takes the addresses of the given schemes that the program hands to the desktop, so that
// nothing real opens, and keeps them in order. Refusing, it gives the desktop a handler it cannot call,
// which is how QDesktopServices::openUrl comes to report a failure (Qt warns once per refused address).
class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    enum TMode
    {
        Catch,
        Refuse
    };

    explicit TUrlCatcher(const QStringList& schemes, TMode mode = Catch);
    ~TUrlCatcher() override;

    // What reached the desktop, in order; nothing while refusing.
    QList<QUrl> Opened;

    // Qt's warning for one refused address: the running test fails if it does not come.
    static void ExpectRefusal();

public Q_SLOTS:
    void Open(const QUrl& url);

private:
    const QStringList FSchemes;
};
