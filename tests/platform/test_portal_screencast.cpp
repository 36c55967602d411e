// The screen cast portal's client on a private session bus: with no portal at all, and with a small
// stand-in portal in this process that answers as told and keeps what it was asked.

#include "platform/PlatformLoader.h"
#include "platform/PortalScreenCast.h"
#include "platform/WaylandScreenSource.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

struct TPortalStream
{
    uint Node = 0;
    QVariantMap Properties;
};
Q_DECLARE_METATYPE(TPortalStream)

QDBusArgument& operator<<(QDBusArgument& argument, const TPortalStream& stream)
{
    argument.beginStructure();
    argument << stream.Node << stream.Properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TPortalStream& stream)
{
    argument.beginStructure();
    argument >> stream.Node >> stream.Properties;
    argument.endStructure();
    return argument;
}

// Stands in for org.freedesktop.portal.ScreenCast: every request is answered with the response set for
// its method (0 unless told), Start shares node 42 with the restore token set, and OpenPipeWireRemote
// hands out a socket whose other end is closed (no PipeWire behind it).
class TFakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint version MEMBER Version)
    Q_PROPERTY(uint AvailableCursorModes MEMBER CursorModes)
    Q_PROPERTY(uint AvailableSourceTypes MEMBER SourceTypes)

public:
    uint Version = 4;
    uint CursorModes = TPortalScreenCast::CursorHidden | TPortalScreenCast::CursorEmbedded;
    uint SourceTypes = 1;
    QMap<QString, uint> Responses;
    QString NewToken = QStringLiteral("token-1");
    QList<QVariantMap> SelectOptions; // every SelectSources call's options
    int SessionsClosed = 0;

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        return Answer(
            QStringLiteral("CreateSession"), options, message,
            {{QStringLiteral("session_handle"), QStringLiteral("/org/freedesktop/portal/desktop/session/1")}});
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath&, const QVariantMap& options, const QDBusMessage& message)
    {
        SelectOptions.append(options);
        return Answer(QStringLiteral("SelectSources"), options, message, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options,
                          const QDBusMessage& message)
    {
        const QList<TPortalStream> streams{{42, {}}};
        return Answer(
            QStringLiteral("Start"), options, message,
            {{QStringLiteral("streams"), QVariant::fromValue(streams)}, {QStringLiteral("restore_token"), NewToken}});
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath&, const QVariantMap&)
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return {};
        ::close(pair[1]);
        QDBusUnixFileDescriptor fd(pair[0]); // keeps a copy of its own
        ::close(pair[0]);
        return fd;
    }

private:
    QDBusObjectPath Answer(const QString& method, const QVariantMap& options, const QDBusMessage& message,
                           const QVariantMap& results)
    {
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        const uint response = Responses.value(method, 0);
        // After the reply, as a portal does.
        QTimer::singleShot(0, this, [path, response, results] {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << response << (response == 0 ? results : QVariantMap());
            QDBusConnection::sessionBus().send(signal);
        });
        return QDBusObjectPath(path);
    }
};

class TestPortalScreenCast : public QObject
{
    Q_OBJECT

private:
    TFakePortal FPortal;

    bool Serve(bool on)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!on) {
            bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
            return bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
        return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &FPortal,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        qDBusRegisterMetaType<TPortalStream>();
        qDBusRegisterMetaType<QList<TPortalStream>>();
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a private session bus");
    }

    // What SelectSources asks for: one monitor; the pointer drawn in or hidden as the recording wants,
    // where the portal offers that mode; persistence with the earlier token from version 4 on.
    void selectSourcesOptions_data()
    {
        QTest::addColumn<bool>("draw");
        QTest::addColumn<uint>("available");
        QTest::addColumn<uint>("version");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QVariantMap>("expected");
        const QString types = QStringLiteral("types");
        const QString multiple = QStringLiteral("multiple");
        const QString cursor = QStringLiteral("cursor_mode");
        const QString persist = QStringLiteral("persist_mode");
        const QString restore = QStringLiteral("restore_token");
        QTest::newRow("pointer drawn, first time")
            << true << 7u << 4u << QString()
            << QVariantMap{{types, 1u}, {multiple, false}, {cursor, 2u}, {persist, 2u}};
        QTest::newRow("pointer hidden, with a token")
            << false << 7u << 5u << QStringLiteral("abc")
            << QVariantMap{
                   {types, 1u}, {multiple, false}, {cursor, 1u}, {persist, 2u}, {restore, QStringLiteral("abc")}};
        QTest::newRow("embedding not offered")
            << true << 1u << 4u << QString() << QVariantMap{{types, 1u}, {multiple, false}, {persist, 2u}};
        QTest::newRow("portal before persistence")
            << false << 3u << 3u << QStringLiteral("abc") << QVariantMap{{types, 1u}, {multiple, false}, {cursor, 1u}};
    }
    void selectSourcesOptions()
    {
        QFETCH(bool, draw);
        QFETCH(uint, available);
        QFETCH(uint, version);
        QFETCH(QString, token);
        QFETCH(QVariantMap, expected);
        QCOMPARE(TPortalScreenCast::SelectSourcesOptions(draw, available, version, token), expected);
    }

    // No portal on the bus, or one without the screen cast: Open fails and says which.
    void withoutPortal_data()
    {
        QTest::addColumn<bool>("serviceOnly");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing on the bus")
            << false << QStringLiteral("no desktop portal (org.freedesktop.portal.Desktop) on the session bus");
        QTest::newRow("no screen cast") << true << QStringLiteral("the desktop portal offers no screen cast");
    }
    void withoutPortal()
    {
        QFETCH(bool, serviceOnly);
        QFETCH(QString, reason);
        if (serviceOnly)
            QVERIFY(QDBusConnection::sessionBus().registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        TWaylandScreenSource source;
        QVERIFY(!source.Open());
        QVERIFY2(source.LastError().startsWith(reason), qPrintable(source.LastError()));
        if (serviceOnly)
            QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    // The user or the portal says no at any step: Open fails with the reason, and no token is kept.
    void refused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<uint>("response");
        QTest::addColumn<QString>("reason");
        QTest::newRow("user cancels the choice")
            << QStringLiteral("SelectSources") << 1u << QStringLiteral("the screen sharing was refused");
        QTest::newRow("user refuses sharing")
            << QStringLiteral("Start") << 1u << QStringLiteral("the screen sharing was refused");
        QTest::newRow("portal fails") << QStringLiteral("CreateSession") << 2u
                                      << QStringLiteral("the desktop portal ended the screen cast at CreateSession");
    }
    void refused()
    {
        QFETCH(QString, method);
        QFETCH(uint, response);
        QFETCH(QString, reason);
        QVERIFY(Serve(true));
        FPortal.Responses = {{method, response}};
        TWaylandScreenSource source;
        QVERIFY(!source.Open());
        QCOMPARE(source.LastError(), reason);
        QCOMPARE(source.RestoreToken(), QString());
        FPortal.Responses.clear();
        QVERIFY(Serve(false));
    }

    // The token of a granted sharing goes out to be kept, and the next Open hands it back to the portal
    // with the cursor mode the recording wants. With no PipeWire behind the portal's connection, Open
    // fails and says so.
    void restoreTokenRoundTrip()
    {
        QVERIFY(Serve(true));
        FPortal.SelectOptions.clear();
        TWaylandScreenSource::TOptions options;
        options.FirstPictureTimeoutMs = 2000;
        TWaylandScreenSource source(options);
        QStringList saved;
        source.SetRestoreTokenChanged([&](const QString& token) { saved.append(token); });
        source.SetPointerInFrames(true);
        QVERIFY(!source.Open());
        QVERIFY2(source.LastError().contains(QLatin1String("PipeWire")) ||
                     source.LastError().contains(QLatin1String("screen stream")),
                 qPrintable(source.LastError()));
        QCOMPARE(saved, QStringList{QStringLiteral("token-1")});

        FPortal.NewToken = QStringLiteral("token-2");
        source.SetPointerInFrames(false);
        QVERIFY(!source.Open());
        QCOMPARE(FPortal.SelectOptions.size(), 2);
        const QVariantMap first = FPortal.SelectOptions[0];
        const QVariantMap second = FPortal.SelectOptions[1];
        QVERIFY(!first.contains(QStringLiteral("restore_token")));
        QCOMPARE(first.value(QStringLiteral("cursor_mode")).toUInt(), uint(TPortalScreenCast::CursorEmbedded));
        QCOMPARE(second.value(QStringLiteral("restore_token")).toString(), QStringLiteral("token-1"));
        QCOMPARE(second.value(QStringLiteral("persist_mode")).toUInt(), TPortalScreenCast::PersistUntilRevoked);
        QCOMPARE(second.value(QStringLiteral("cursor_mode")).toUInt(), uint(TPortalScreenCast::CursorHidden));
        QCOMPARE(saved, (QStringList{QStringLiteral("token-1"), QStringLiteral("token-2")}));
        QCOMPARE(source.RestoreToken(), QStringLiteral("token-2"));
        FPortal.NewToken = QStringLiteral("token-1");
        QVERIFY(Serve(false));
    }

    // In a Wayland session the platform's source is the portal's, whatever the toolkit runs on; it starts
    // from the kept token and hands a new one to the store on the main thread.
    void platformSourceKeepsTheToken()
    {
        QVERIFY(Serve(true));
        FPortal.SelectOptions.clear();
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", "wayland-7");
        QStringList saved;
        TPlatformLoader::SetScreenCastTokenStore([] { return QStringLiteral("kept-token"); },
                                                 [&](const QString& token) { saved.append(token); });
        const std::shared_ptr<TScreenSource> source = TPlatformLoader::CreateScreenSource();
        TPlatformLoader::SetScreenCastTokenStore(nullptr, nullptr);
        qputenv("WAYLAND_DISPLAY", display);
        QVERIFY(source->LocatesOpening());
        QVERIFY(!source->Open()); // no PipeWire behind the stand-in
        QCOMPARE(FPortal.SelectOptions.size(), 1);
        QCOMPARE(FPortal.SelectOptions[0].value(QStringLiteral("restore_token")).toString(),
                 QStringLiteral("kept-token"));
        QTRY_COMPARE(saved, QStringList{QStringLiteral("token-1")});
        QVERIFY(Serve(false));
    }
};

QTEST_MAIN(TestPortalScreenCast)
#include "test_portal_screencast.moc"
