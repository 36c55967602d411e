#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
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
    // the same user (another seat, a test's private X server) runs a copy of its own. The display's
    // identity goes in hashed: it may be a long path, and a socket's address is short.
    const QString display = DisplayIdentity(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("DISPLAY"),
                                            qEnvironmentVariable("XDG_RUNTIME_DIR"));
    const QByteArray digest = QCryptographicHash::hash(display.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return name + u'-' + QString::number(getuid()) + u'-' + QString::fromLatin1(digest);
}

QString TSingleInstance::DisplayIdentity(const QString& waylandDisplay, const QString& x11Display,
                                         const QString& runtimeDir)
{
    if (!waylandDisplay.isEmpty()) {
        // A compositor is its socket: a bare name lives in the runtime folder.
        const QString path = QDir::isAbsolutePath(waylandDisplay) || runtimeDir.isEmpty()
                                 ? waylandDisplay
                                 : runtimeDir + u'/' + waylandDisplay;
        return QStringLiteral("wayland:") + QDir::cleanPath(path);
    }
    if (x11Display.isEmpty())
        return QString();

    // [protocol/][host]:number[.screen]. The screen picks a screen of the same server, so it does not
    // count. No host, "unix" as host and "unix" as protocol all mean the local socket; a host name, even
    // localhost, means TCP, which may reach another server (an ssh forwarding listens on localhost).
    static const QRegularExpression form(QStringLiteral("^(?:([A-Za-z0-9]+)/)?([^:/]*):([0-9]+)(?:\\.[0-9]+)?$"));
    const QRegularExpressionMatch match = form.match(x11Display);
    if (!match.hasMatch())
        return QStringLiteral("x11?") + x11Display;
    const QString protocol = match.captured(1).toLower();
    QString host = match.captured(2).toLower();
    if (protocol == u"unix" || host == u"unix")
        host.clear();
    else if (host.isEmpty() && !protocol.isEmpty())
        host = QStringLiteral("localhost");
    bool ok = false;
    const qulonglong number = match.captured(3).toULongLong(&ok);
    if (!ok)
        return QStringLiteral("x11?") + x11Display;
    return QStringLiteral("x11:") + host + u':' + QString::number(number);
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
