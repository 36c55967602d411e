#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include <optional>

// A screen cast session of the desktop portal (org.freedesktop.portal.ScreenCast): one monitor, handed out
// as a PipeWire node and a file descriptor of the PipeWire connection that may see it. The portal ends the
// session when the D-Bus connection that made it closes, so the object keeps a connection of its own for
// the session's whole life. Every call waits for the portal's answer in a local event loop, so it may run
// on a thread without one (the capture thread); one object serves one thread.
class TPortalScreenCast
{
public:
    // The portal's cursor modes (AvailableCursorModes is a mask of them).
    enum TCursorMode : uint
    {
        CursorHidden = 1,
        CursorEmbedded = 2,
        CursorMetadata = 4
    };
    static constexpr uint SourceMonitor = 1;
    static constexpr uint PersistUntilRevoked = 2;

    struct TOptions
    {
        QString BusAddress;      // empty: the session bus
        int AnswerTimeoutMs = 0; // how long the user may take to answer the portal's dialog; 0: ten minutes
    };

    TPortalScreenCast();
    explicit TPortalScreenCast(TOptions options);
    ~TPortalScreenCast();
    TPortalScreenCast(const TPortalScreenCast&) = delete;
    TPortalScreenCast& operator=(const TPortalScreenCast&) = delete;

    // Asks for one monitor with the pointer drawn in or left out, giving the restore token of an earlier
    // session (empty: none) so that the user need not be asked again. parentWindow ("x11:<hex id>", or empty)
    // is the window the desktop's dialog belongs to. false with Error() set when there is no portal, the user
    // refused, the portal failed or the thread was asked to end meanwhile.
    bool Start(bool drawPointer, const QString& restoreToken, const QString& parentWindow = {});
    // Ends the session and drops the connection. Start may be called again afterwards.
    void Close();

    QString Error() const { return FError; }
    // After Start: the monitor's node, a new PipeWire connection for it (the caller owns the descriptor,
    // -1 on failure), the token that restores this choice (empty when the portal gave none; kept even when
    // Start failed after the user agreed), and the cursor mode asked for (0: none).
    quint32 NodeId() const { return FNodeId; }
    int OpenPipeWireRemote();
    QString RestoreToken() const { return FRestoreToken; }
    uint CursorMode() const { return FCursorMode; }
    // Whether the portal ended the session since Start (the user stopped sharing, the portal went away).
    // Serves the connection's pending messages first.
    bool SessionClosed();

    // The options of SelectSources: a monitor, not several; the cursor mode that fits drawPointer (the
    // pointer drawn in by the portal, or hidden), left out where the portal does not offer it;
    // persistence until revoked with the earlier token where the portal's version has it (4 and later).
    static QVariantMap SelectSourcesOptions(bool drawPointer, uint availableCursorModes, uint version,
                                            const QString& restoreToken);

private:
    struct TAnswer
    {
        uint Response = 2;
        QVariantMap Results;
    };
    std::optional<QVariant> Property(const QString& name);
    std::optional<TAnswer> Ask(const QString& method, const QVariantList& arguments, const QString& token);
    std::optional<QVariant> CallAndWait(const QString& path, const QString& interface, const QString& method,
                                        const QVariantList& arguments);
    bool Fail(const QString& reason);

    TOptions FOptions;
    QString FConnectionName;
    std::optional<QDBusConnection> FBus;
    QString FSession;
    quint32 FNodeId = 0;
    QString FRestoreToken;
    uint FCursorMode = 0;
    QString FError;
    bool FClosed = false;
    class TSignals;
    TSignals* FSignals = nullptr;
};
