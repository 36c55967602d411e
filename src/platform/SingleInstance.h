#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QWidget;

// One running copy per user. The first copy listens on a local socket named after the instance identifier,
// the user and the display; a later copy that reaches it asks it to come forward and ends. A copy started
// only to pass a command (SendCommand) writes one line with the command's name and reads the holder's
// answer; the holder takes only the names it was told to accept, from the same user. The socket is a file in a folder
// only the user can enter (the runtime folder, or one of the user's own under the temporary folder), so no other user
// can take the name first; a socket file a crashed copy left behind answers nobody and is replaced.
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
    // The command names a holder takes (CommandReceived); any other line is answered "unknown" and dropped.
    void SetAcceptedCommands(const QStringList& names) { FAcceptedCommands = names; }

    enum class TSendResult
    {
        Taken,   // the running copy took the command
        NoCopy,  // no copy of this user runs on this display
        Refused, // a copy runs but did not take it (an older copy, an unknown name, no answer in time)
    };
    // Passes `command` to the running copy of this user and display and waits for its answer; `problem`
    // gets a reason for anything but Taken. Needs an event dispatcher (a core application), no display.
    static TSendResult SendCommand(const QString& instanceId, const QString& command, QString* problem);

    bool IsHolder() const;
    // The socket name for an identifier: its letters, digits and blanks, then the user id and the display
    // (from the environment).
    static QString ServerName(const QString& instanceId);
    // The display a process with these variables shows on, the same text for every spelling of it.
    static QString DisplayIdentity(const QString& waylandDisplay, const QString& x11Display, const QString& runtimeDir);
    // Brings a window to the front: restored if minimised, raised and activated.
    static void BringToFront(QWidget* window);

Q_SIGNALS:
    // A command a later copy passed: one of the accepted names. Sent after the copy has its answer, so a
    // command that opens a window does not keep the copy waiting.
    void CommandReceived(const QString& name);

private:
    void AcceptConnections();
    // Reads the line a connection wrote; at its end without a line it is a start that brings the window forward.
    void ServeConnection(QLocalSocket* socket);

    QString FServerName;
    // Where the socket file goes, once a folder that is the user's alone was found.
    QString FSocketPath;
    QLocalServer* FServer = nullptr;
    QPointer<QWidget> FHolderWindow;
    QStringList FAcceptedCommands;
};
