#include "platform/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The user id of the process at the other end of a connected local socket, or -1.
long long PeerUid(qintptr descriptor)
{
#ifdef SO_PEERCRED
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (descriptor >= 0 &&
        getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        return credentials.uid;
#else
    Q_UNUSED(descriptor);
#endif
    return -1;
}

bool SameUser(qintptr descriptor)
{
    return PeerUid(descriptor) == static_cast<long long>(getuid());
}

} // namespace

TSingleInstance::TSingleInstance(const QString& instanceId, QObject* parent)
    : QObject(parent), FServerName(ServerName(instanceId))
{
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName(const QString& instanceId)
{
    QString name;
    for (const QChar c : instanceId) {
        if (c.isLetterOrNumber() || c == u' ')
            name += c == u' ' ? u'_' : c;
    }
    // One copy per user logon: a graphical logon is the user on one display, so a second display of
    // the same user (another seat, a test's private X server) runs a copy of its own.
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    QString session;
    for (const QChar c : display) {
        if (c.isLetterOrNumber())
            session += c;
    }
    return name + u'-' + QString::number(getuid()) + u'-' + session;
}

bool TSingleInstance::IsHolder() const
{
    return FServer && FServer->isListening();
}

bool TSingleInstance::HandOverToRunningCopy()
{
    // Two copies may start at the same moment: the one that loses the race to listen tries the other again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(FServerName);
        if (socket.waitForConnected(1000)) {
            // Only a copy of the same user may send us away; anyone else squatting on the name is ignored.
            const bool sameUser = SameUser(socket.socketDescriptor());
            socket.disconnectFromServer();
            return sameUser;
        }

        auto* server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (server->listen(FServerName)) {
            FServer = server;
            connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
            return false;
        }
        const bool taken = server->serverError() == QAbstractSocket::AddressInUseError;
        delete server;
        if (!taken)
            return false;
    }
    return false;
}

void TSingleInstance::SetHolderWindow(QWidget* window)
{
    FHolderWindow = window;
}

void TSingleInstance::AcceptConnections()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        const bool sameUser = SameUser(socket->socketDescriptor());
        socket->disconnectFromServer();
        socket->deleteLater();
        if (sameUser && FHolderWindow)
            BringToFront(FHolderWindow);
    }
}

void TSingleInstance::BringToFront(QWidget* window)
{
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
