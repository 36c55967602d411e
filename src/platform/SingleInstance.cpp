#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString ModeText(mode_t mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// Why another user could rename `path` away and put something of theirs in its place, or empty: the
// folder it lies in must be this user's or root's, and if others may write in it, its sticky bit must keep
// them from touching entries that are not theirs.
QString ParentProblem(const QString& path)
{
    const QString parent = QFileInfo(path).path();
    struct stat info = {};
    if (stat(QFile::encodeName(parent).constData(), &info) != 0)
        return parent + QStringLiteral(": ") + ErrorText(errno);
    if (info.st_uid != 0 && info.st_uid != getuid())
        return parent + QStringLiteral(" belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return parent + QStringLiteral(" may be changed by other users and has no sticky bit (mode ") +
               ModeText(info.st_mode) + u')';
    return QString();
}

// Why `path` cannot hold the socket, or empty: it must be a folder itself, not a link, of this user, that
// only this user may enter (mode 0700), in a folder where nobody else can replace it.
QString FolderProblem(const QString& path)
{
    struct stat info = {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return path + QStringLiteral(": ") + ErrorText(errno);
    if (!S_ISDIR(info.st_mode))
        return path + QStringLiteral(" is not a folder");
    if (info.st_uid != getuid())
        return path + QStringLiteral(" belongs to another user");
    if ((info.st_mode & 07777) != 0700)
        return path + QStringLiteral(" has mode ") + ModeText(info.st_mode) + QStringLiteral(", not 0700");
    return ParentProblem(path);
}

// Why a socket file of this name cannot go in `folder`, or empty.
QString SocketProblem(const QString& folder, const QString& serverName)
{
    const QString path = folder + u'/' + serverName;
    if (QFile::encodeName(path).size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        return path + QStringLiteral(" is too long for a local socket");
    return FolderProblem(folder);
}

// The runtime folder, when the environment names one that is the user's alone, as it should be: links
// resolved, so that what was checked is what the socket goes into.
QString RuntimeFolder(const QString& serverName)
{
    const QString named = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (named.isEmpty() || !QDir::isAbsolutePath(named))
        return QString();
    const QString folder = QFileInfo(named).canonicalFilePath();
    if (folder.isEmpty() || !SocketProblem(folder, serverName).isEmpty())
        return QString();
    return folder;
}

// The folder of the user's own under the temporary folder, made (mode 0700) when missing. Empty, with
// the reason in `problem`, when it exists but is not private, or could not be made so.
QString FallbackFolder(const QString& serverName, QString* problem)
{
    const QString temp = QDir::tempPath();
    if (!QDir::isAbsolutePath(temp)) {
        *problem = QStringLiteral("no temporary folder (TMPDIR is \"") + qEnvironmentVariable("TMPDIR") + u'"' + u')';
        return QString();
    }
    const QString folder = temp + QStringLiteral("/fennick-") + QString::number(getuid());
    // Before making anything there: in a folder where others may rename, what was made may not be what
    // is later used.
    *problem = ParentProblem(folder);
    if (!problem->isEmpty())
        return QString();
    const QByteArray encoded = QFile::encodeName(folder);
    if (mkdir(encoded.constData(), 0700) == 0) {
        // The umask may have taken bits from the mode; the folder is new and ours.
        if (chmod(encoded.constData(), 0700) != 0) {
            *problem = folder + QStringLiteral(": ") + ErrorText(errno);
            return QString();
        }
    } else if (errno != EEXIST) {
        *problem = folder + QStringLiteral(": ") + ErrorText(errno);
        return QString();
    }
    // Made now or found (maybe made first by someone else): either way it must be ours and closed.
    *problem = SocketProblem(folder, serverName);
    return problem->isEmpty() ? folder : QString();
}

// An exclusive lock on a file beside the socket. A copy holds it while it looks for a holder and becomes
// one, and the holder while it lets go, so that two copies starting together end with one holder and a
// socket file is only ever removed by the copy that found nobody answering it. The system releases it
// when a copy crashes.
class TSocketLock
{
public:
    explicit TSocketLock(const QString& socketPath)
    {
        const QByteArray path = QFile::encodeName(socketPath + QStringLiteral(".lock"));
        FDescriptor = open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FDescriptor < 0) {
            FError = errno;
            return;
        }
        // Whoever holds it does at most a bounded connection attempt: waiting longer means a copy hangs.
        const QDeadlineTimer deadline(5000);
        while (flock(FDescriptor, LOCK_EX | LOCK_NB) != 0) {
            FError = errno;
            if ((FError != EWOULDBLOCK && FError != EINTR) || deadline.hasExpired()) {
                close(FDescriptor);
                FDescriptor = -1;
                return;
            }
            QThread::msleep(10);
        }
    }
    ~TSocketLock()
    {
        if (FDescriptor >= 0)
            close(FDescriptor);
    }
    TSocketLock(const TSocketLock&) = delete;
    TSocketLock& operator=(const TSocketLock&) = delete;

    bool Held() const { return FDescriptor >= 0; }
    QString Problem() const { return QStringLiteral("the lock beside the socket: ") + ErrorText(FError); }

private:
    int FDescriptor = -1;
    int FError = 0;
};

// The folder for the socket: the runtime folder, else the user's own under the temporary folder; empty,
// with the reason in `problem`, when neither is the user's alone.
QString SocketFolder(const QString& serverName, QString* problem)
{
    const QString folder = RuntimeFolder(serverName);
    return folder.isEmpty() ? FallbackFolder(serverName, problem) : folder;
}

// A command is one short line; anything longer is not ours.
constexpr qsizetype MaxCommandLine = 64;
// How long a holder waits for a connection's line, and a sender for the holder's answer.
constexpr int CommandTimeout = 3000;
const QByteArray TakenAnswer = QByteArrayLiteral("ok\n");
const QByteArray UnknownAnswer = QByteArrayLiteral("unknown\n");

void WarnUnguarded(const QString& problem)
{
    std::fprintf(stderr, "fennick: %s; running without the single-instance check\n", qUtf8Printable(problem));
}

} // namespace

TSingleInstance::TSingleInstance(const QString& instanceId, QObject* parent)
    : QObject(parent), FServerName(ServerName(instanceId))
{
}

TSingleInstance::~TSingleInstance()
{
    if (FServer) {
        // Closing removes the socket file: a copy starting meanwhile must not have put its own there yet.
        const TSocketLock lock(FSocketPath);
        delete FServer;
    }
}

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
    // No other user can enter the folder, so no one else can put a socket of this name in our way.
    QString problem;
    const QString folder = SocketFolder(FServerName, &problem);
    if (folder.isEmpty()) {
        WarnUnguarded(problem);
        return false;
    }
    FSocketPath = folder + u'/' + FServerName;

    const TSocketLock lock(FSocketPath);
    if (!lock.Held()) {
        WarnUnguarded(lock.Problem());
        return false;
    }

    // Connect first: listening on a path would take it from a live holder without a word.
    QLocalSocket socket;
    socket.connectToServer(FSocketPath);
    if (socket.waitForConnected(1000)) {
        // Only a copy of the same user may send us away; in the user's own folder anyone else is root.
        const bool sameUser = SameUser(socket.socketDescriptor());
        socket.disconnectFromServer();
        if (!sameUser)
            WarnUnguarded(FSocketPath + QStringLiteral(" is held by another user"));
        return sameUser;
    }
    // Nobody at all, or the socket file of a copy that crashed: ours to replace. A holder that did not
    // answer in time is still a holder.
    const QLocalSocket::LocalSocketError error = socket.error();
    if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) {
        WarnUnguarded(FSocketPath + QStringLiteral(": ") + socket.errorString());
        return false;
    }
    QLocalServer::removeServer(FSocketPath);
    auto* server = new QLocalServer(this);
    if (!server->listen(FSocketPath)) {
        WarnUnguarded(FSocketPath + QStringLiteral(": ") + server->errorString());
        delete server;
        return false;
    }
    FServer = server;
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
    return false;
}

void TSingleInstance::SetHolderWindow(QWidget* window)
{
    FHolderWindow = window;
}

void TSingleInstance::AcceptConnections()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        if (!SameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ServeConnection(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { ServeConnection(socket); });
        // A connection that neither writes nor ends is dropped, so it holds nothing for long.
        QTimer::singleShot(CommandTimeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // What came before the signals were connected.
        ServeConnection(socket);
    }
}

void TSingleInstance::ServeConnection(QLocalSocket* socket)
{
    if (socket->property("served").toBool())
        return;
    if (socket->canReadLine() || socket->bytesAvailable() > MaxCommandLine) {
        socket->setProperty("served", true);
        const QString name = QString::fromUtf8(socket->readLine(MaxCommandLine + 1)).trimmed();
        const bool known = FAcceptedCommands.contains(name);
        socket->write(known ? TakenAnswer : UnknownAnswer);
        socket->flush();
        socket->disconnectFromServer();
        socket->deleteLater();
        if (known)
            QMetaObject::invokeMethod(
                this, [this, name] { Q_EMIT CommandReceived(name); }, Qt::QueuedConnection);
        return;
    }
    if (socket->state() != QLocalSocket::ConnectedState) {
        // Ended without a line: a later start of the program, which asks the window to come forward.
        socket->setProperty("served", true);
        socket->deleteLater();
        if (FHolderWindow)
            BringToFront(FHolderWindow);
    }
}

TSingleInstance::TSendResult TSingleInstance::SendCommand(const QString& instanceId, const QString& command,
                                                          QString* problem)
{
    const QString serverName = ServerName(instanceId);
    QString folderProblem;
    const QString folder = SocketFolder(serverName, &folderProblem);
    if (folder.isEmpty()) {
        *problem = folderProblem;
        return TSendResult::NoCopy;
    }
    QLocalSocket socket;
    socket.connectToServer(folder + u'/' + serverName);
    if (!socket.waitForConnected(1000)) {
        *problem = QStringLiteral("no running copy");
        return TSendResult::NoCopy;
    }
    // In the user's own folder only root could be someone else; a command goes to the user's copy alone.
    if (!SameUser(socket.socketDescriptor())) {
        *problem = QStringLiteral("the running copy belongs to another user");
        return TSendResult::Refused;
    }
    socket.write(command.toUtf8() + '\n');
    const QDeadlineTimer deadline(CommandTimeout);
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    const QByteArray answer = socket.readLine(MaxCommandLine);
    if (answer == TakenAnswer)
        return TSendResult::Taken;
    *problem = answer.isEmpty() ? QStringLiteral("the running copy did not answer")
                                : QStringLiteral("the running copy does not know the command");
    return TSendResult::Refused;
}

void TSingleInstance::BringToFront(QWidget* window)
{
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
