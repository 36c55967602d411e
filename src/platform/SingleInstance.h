#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QWidget;

// One running copy per user. The first copy listens on a local socket named after the instance identifier,
// the user and the display; a later copy that reaches it asks it to come forward and ends. Nothing else
// passes between the copies. The socket is a file in a folder only the user can enter (the runtime folder,
// or one of the user's own under the temporary folder), so no other user can take the name first; a socket
// file a crashed copy left behind answers nobody and is replaced.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& instanceId, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when another copy of this user runs and was asked to come forward: this copy should end.
    // Otherwise this copy becomes the holder, or, when no folder can be trusted with the socket, runs
    // unguarded after a warning on stderr.
    bool HandOverToRunningCopy();
    // The window that comes forward when a later copy starts.
    void SetHolderWindow(QWidget* window);

    bool IsHolder() const;
    // The socket name for an identifier: its letters, digits and blanks, then the user id and the display
    // (from the environment).
    static QString ServerName(const QString& instanceId);
    // The display a process with these variables shows on, the same text for every spelling of it.
    static QString DisplayIdentity(const QString& waylandDisplay, const QString& x11Display, const QString& runtimeDir);
    // Brings a window to the front: restored if minimised, raised and activated.
    static void BringToFront(QWidget* window);

private:
    void AcceptConnections();

    QString FServerName;
    // Where the socket file goes, once a folder that is the user's alone was found.
    QString FSocketPath;
    QLocalServer* FServer = nullptr;
    QPointer<QWidget> FHolderWindow;
};
