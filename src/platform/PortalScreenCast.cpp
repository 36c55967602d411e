/*
 * Runs one portal screen cast session over a D-Bus connection of its own. Start reads the portal's
 * version and cursor modes, then sends CreateSession, SelectSources and Start through Ask, which
 * waits for each call's Response signal, and finally keeps the first stream's node id. Every call
 * goes out asynchronously and is awaited by WaitUntil, so the thread keeps serving queued replies
 * and signals while it waits. TSignals turns the Response and Closed signals into plain fields
 * that Ask and SessionClosed read. Fail stores the reason and tears everything down through Close,
 * which Start also calls first, so a failed or repeated Start leaves no session or connection
 * behind.
 */
#include "platform/PortalScreenCast.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <fcntl.h>

#include <functional>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString SessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The D-Bus timeout of each method call; the local deadlines add one second to it, so the D-Bus
// timeout normally finishes the call first with an error reply.
constexpr int CallTimeoutMs = 25000;
// Used when the options give 0 or less; it bounds the wait for a Response signal, which may
// include the user deciding in the portal's dialog.
constexpr int DefaultAnswerTimeoutMs = 10 * 60 * 1000;

// Every wait checks this, so QThread::requestInterruption on the capture thread ends a pending
// portal call within one slice.
bool InterruptionRequested()
{
    const QThread* thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

// Serves this thread's events until done() holds; false when the deadline passed or the thread was asked
// to end first. Short slices, so that an end asked for meanwhile is seen at once.
bool WaitUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline)
{
    while (!done()) {
        if (deadline.hasExpired() || InterruptionRequested())
            return false;
        // A fresh local loop for each slice delivers queued replies and slot calls on this thread
        // even when it runs no event loop of its own; the single-shot timer ends each slice after
        // 20 ms.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QString NewToken(const char* what)
{
    // One counter for all objects and threads, atomic so two capture threads never make the same
    // token; the pid keeps apart the tokens of processes sharing the bus. Example: after two
    // earlier tokens, process 4242 asking for "select" gets a token ending in _select_4242_2.
    static QAtomicInteger<quint32> counter;
    return QStringLiteral("fennick_%1_%2_%3")
        .arg(QLatin1String(what))
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

// Receives the portal's signals on the thread that owns the session.
class TPortalScreenCast::TSignals : public QObject
{
    Q_OBJECT

public:
    bool Answered = false;
    // Only read by Ask once Answered is set; Ask resets Answered, not these values, before each
    // call.
    uint Response = 2;
    QVariantMap Results;
    bool Closed = false;

public Q_SLOTS:
    // Runs on the thread that created this object (the one calling Start) when WaitUntil or
    // SessionClosed serves its events; each answer overwrites the previous one.
    void OnResponse(uint response, const QVariantMap& results)
    {
        Answered = true;
        Response = response;
        Results = results;
    }
    // Stays set until Close deletes this object; SessionClosed reads it.
    void OnClosed(const QVariantMap&) { Closed = true; }
};

// Default options: the session bus and the ten-minute answer timeout.
TPortalScreenCast::TPortalScreenCast() : TPortalScreenCast(TOptions()) {}

TPortalScreenCast::TPortalScreenCast(TOptions options) : FOptions(std::move(options)) {}

TPortalScreenCast::~TPortalScreenCast()
{
    Close();
}

QVariantMap TPortalScreenCast::SelectSourcesOptions(bool drawPointer, uint availableCursorModes, uint version,
                                                    const QString& restoreToken)
{
    QVariantMap options{{QStringLiteral("types"), SourceMonitor}, {QStringLiteral("multiple"), false}};
    const uint wanted = drawPointer ? CursorEmbedded : CursorHidden;
    // Example: drawPointer true with modes 3 (hidden and embedded) asks for mode 2; with modes 1
    // the key is left out and CursorMode() reads 0.
    if (availableCursorModes & wanted)
        options.insert(QStringLiteral("cursor_mode"), wanted);
    // A version 3 portal gets neither persist_mode nor restore_token, even when a token was given.
    if (version >= 4) {
        options.insert(QStringLiteral("persist_mode"), PersistUntilRevoked);
        if (!restoreToken.isEmpty())
            options.insert(QStringLiteral("restore_token"), restoreToken);
    }
    return options;
}

bool TPortalScreenCast::Fail(const QString& reason)
{
    // Close never touches FError, so the reason outlives the teardown; returning false lets Start
    // return Fail directly.
    FError = reason;
    Close();
    return false;
}

bool TPortalScreenCast::Start(bool drawPointer, const QString& restoreToken, const QString& parentWindow)
{
    // Close first, so a second Start drops the earlier session and its connection; FClosed is then
    // cleared so the new session does not read as closed.
    Close();
    FError.clear();
    FRestoreToken.clear();
    FNodeId = 0;
    FClosed = false;
    static QAtomicInteger<quint32> connections;
    // A name of its own for each Start, so each session has a separate connection and Close's
    // disconnectFromBus drops only this one.
    FConnectionName = QStringLiteral("fennick-screencast-%1").arg(connections.fetchAndAddRelaxed(1));
    FBus = FOptions.BusAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, FConnectionName)
                                         : QDBusConnection::connectToBus(FOptions.BusAddress, FConnectionName);
    if (!FBus->isConnected())
        return Fail(QStringLiteral("no session bus to reach the desktop portal"));
    // Made on the calling thread, so queued signal deliveries come to this thread and are served
    // by its waits.
    FSignals = new TSignals;

    const std::optional<QVariant> version = Property(QStringLiteral("version"));
    // A missing version fails Start; a missing AvailableCursorModes falls back to both hidden and
    // embedded (3).
    if (!version)
        return Fail(FError);
    const uint cursorModes =
        Property(QStringLiteral("AvailableCursorModes")).value_or(uint(CursorHidden | CursorEmbedded)).toUInt();

    const QString sessionToken = NewToken("session");
    std::optional<TAnswer> answer =
        Ask(QStringLiteral("CreateSession"), {QVariantMap{{QStringLiteral("session_handle_token"), sessionToken}}},
            NewToken("create"));
    if (!answer)
        return Fail(FError);
    // The session's path comes from the Response's results; the method's own reply only names the
    // request object.
    FSession = answer->Results.value(QStringLiteral("session_handle")).toString();
    if (FSession.isEmpty())
        return Fail(QStringLiteral("the desktop portal made no screen cast session"));
    // Lets SessionClosed notice the portal ending this session, for example when the user stops
    // sharing.
    FBus->connect(PortalService, FSession, SessionInterface, QStringLiteral("Closed"), FSignals,
                  SLOT(OnClosed(QVariantMap)));

    const QVariantMap select = SelectSourcesOptions(drawPointer, cursorModes, version->toUInt(), restoreToken);
    // Records the mode that was asked for, 0 when cursor_mode was left out.
    FCursorMode = select.value(QStringLiteral("cursor_mode")).toUInt();
    answer = Ask(QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(FSession)), select},
                 NewToken("select"));
    if (!answer)
        return Fail(FError);

    answer = Ask(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(FSession)), parentWindow, QVariantMap()},
                 NewToken("start"));
    if (!answer)
        return Fail(FError);
    // Read before the streams are checked; Fail does not clear it.
    FRestoreToken = answer->Results.value(QStringLiteral("restore_token")).toString();
    bool haveNode = false;
    const QVariant streams = answer->Results.value(QStringLiteral("streams"));
    // QtDBus leaves the streams, an array of (node id, properties) structures, as a QDBusArgument.
    // Only the first one is taken, since SelectSources asked for one monitor. An empty array
    // leaves haveNode false.
    if (streams.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = streams.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd() && !haveNode) {
            uint node = 0;
            QVariantMap properties;
            argument.beginStructure();
            argument >> node >> properties;
            argument.endStructure();
            FNodeId = node;
            haveNode = true;
        }
    }
    if (!haveNode)
        return Fail(QStringLiteral("the desktop portal shares no screen"));
    return true;
}

int TPortalScreenCast::OpenPipeWireRemote()
{
    // -1 before Start or after Close; when CallAndWait fails, FError already holds the reason.
    if (!FBus || FSession.isEmpty())
        return -1;
    const std::optional<QVariant> reply =
        CallAndWait(PortalPath, ScreenCastInterface, QStringLiteral("OpenPipeWireRemote"),
                    {QVariant::fromValue(QDBusObjectPath(FSession)), QVariantMap()});
    if (!reply)
        return -1;
    const QDBusUnixFileDescriptor fd = reply->value<QDBusUnixFileDescriptor>();
    if (!fd.isValid()) {
        FError = QStringLiteral("the desktop portal gave no PipeWire connection");
        return -1;
    }
    // The descriptor object closes its own copy.
    return fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
}

bool TPortalScreenCast::SessionClosed()
{
    // Delivers queued Closed calls to FSignals without running a loop, so a thread that only polls
    // still sees them.
    if (FSignals)
        QCoreApplication::sendPostedEvents(FSignals, QEvent::MetaCall);
    return FClosed || (FSignals && FSignals->Closed) || (FBus && !FBus->isConnected());
}

void TPortalScreenCast::Close()
{
    if (FBus) {
        // Sent with NoBlock, so closing never waits for the portal.
        if (!FSession.isEmpty() && FBus->isConnected()) {
            // Closing the connection ends the session as well; the call says so at once.
            QDBusMessage close =
                QDBusMessage::createMethodCall(PortalService, FSession, SessionInterface, QStringLiteral("Close"));
            FBus->call(close, QDBus::NoBlock);
        }
        FBus.reset();
        // Drops the named connection once FBus, this object's copy of it, is gone.
        QDBusConnection::disconnectFromBus(FConnectionName);
    }
    // Close runs from Fail, Start and the destructor; on a second run each step does nothing,
    // since FBus is empty and FSignals is null.
    delete FSignals;
    FSignals = nullptr;
    FSession.clear();
    FClosed = true;
}

// Reads through org.freedesktop.DBus.Properties.Get; the value arrives wrapped in a QDBusVariant
// and is unwrapped at the end. A reply without arguments gives an empty QVariant, which the
// value_or in Start does not replace.
std::optional<QVariant> TPortalScreenCast::Property(const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ScreenCastInterface, name});
    QDBusPendingCall call = FBus->asyncCall(get, CallTimeoutMs);
    if (!WaitUntil([&] { return call.isFinished(); }, QDeadlineTimer(CallTimeoutMs + 1000))) {
        FError = QStringLiteral("the desktop portal did not answer");
        return std::nullopt;
    }
    const QDBusMessage reply = call.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString error = reply.errorName();
        // Both error names mean no portal owns the service name, which gets its own message.
        if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            FError = QStringLiteral("no desktop portal (org.freedesktop.portal.Desktop) on the session bus");
        else
            FError = QStringLiteral("the desktop portal offers no screen cast (%1)").arg(reply.errorMessage());
        return std::nullopt;
    }
    if (reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::optional<QVariant> TPortalScreenCast::CallAndWait(const QString& path, const QString& interface,
                                                       const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(PortalService, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall call = FBus->asyncCall(message, CallTimeoutMs);
    if (!WaitUntil([&] { return call.isFinished(); }, QDeadlineTimer(CallTimeoutMs + 1000))) {
        // Tells a stop request apart from a portal that did not answer.
        FError = InterruptionRequested() ? QStringLiteral("the recording was stopped")
                                         : QStringLiteral("the desktop portal did not answer %1").arg(method);
        return std::nullopt;
    }
    const QDBusMessage reply = call.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        FError = QStringLiteral("the desktop portal refused %1: %2").arg(method, reply.errorMessage());
        return std::nullopt;
    }
    // The portal methods' first argument: a request object path for Ask, a descriptor for
    // OpenPipeWireRemote.
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst();
}

// One call of the Request pattern: the answer comes later as a Response signal on a request object whose
// path the handle token fixes beforehand, so the signal is listened for before the call goes out.
std::optional<TPortalScreenCast::TAnswer> TPortalScreenCast::Ask(const QString& method, const QVariantList& arguments,
                                                                 const QString& token)
{
    // The portal's request path is built from the unique bus name, without its leading colon and
    // with dots made underscores: ":1.42" becomes "1_42", giving .../request/1_42/<token>.
    QString sender = FBus->baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString expected = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // Cleared before the call, so an earlier answer is not taken for this one.
    FSignals->Answered = false;
    auto listen = [this](const QString& path, bool on) {
        if (on)
            FBus->connect(PortalService, path, RequestInterface, QStringLiteral("Response"), FSignals,
                          SLOT(OnResponse(uint, QVariantMap)));
        else
            FBus->disconnect(PortalService, path, RequestInterface, QStringLiteral("Response"), FSignals,
                             SLOT(OnResponse(uint, QVariantMap)));
    };
    listen(expected, true);

    QVariantList withOptions = arguments;
    // The options map must be the last argument: handle_token is added to the caller's options.
    QVariantMap options = withOptions.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    withOptions.append(options);
    const std::optional<QVariant> handle = CallAndWait(PortalPath, ScreenCastInterface, method, withOptions);
    if (!handle) {
        listen(expected, false);
        return std::nullopt;
    }
    // A portal older than the handle tokens answers on a path of its own choosing.
    const QString path = handle->value<QDBusObjectPath>().path();
    if (!path.isEmpty() && path != expected)
        listen(path, true);

    const int timeout = FOptions.AnswerTimeoutMs > 0 ? FOptions.AnswerTimeoutMs : DefaultAnswerTimeoutMs;
    const bool answered = WaitUntil([this] { return FSignals->Answered; }, QDeadlineTimer(timeout));
    // Both paths stop being listened to, so a late Response for this request cannot set Answered
    // during a later Ask.
    listen(expected, false);
    if (!path.isEmpty() && path != expected)
        listen(path, false);
    if (!answered) {
        FError = InterruptionRequested() ? QStringLiteral("the recording was stopped")
                                         : QStringLiteral("the desktop portal did not answer %1").arg(method);
        return std::nullopt;
    }
    // 0 is success, 1 the user's refusal; any other value ends the interaction.
    if (FSignals->Response == 1) {
        FError = QStringLiteral("the screen sharing was refused");
        return std::nullopt;
    }
    if (FSignals->Response != 0) {
        FError = QStringLiteral("the desktop portal ended the screen cast at %1").arg(method);
        return std::nullopt;
    }
    // Response is always 0 here.
    return TAnswer{FSignals->Response, FSignals->Results};
}

#include "PortalScreenCast.moc"
