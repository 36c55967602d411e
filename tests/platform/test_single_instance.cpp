#include "platform/SingleInstance.h"

#include <QTest>

// The single-instance name belongs to the display the program shows on, not to the way the environment
// happens to spell it: two spellings of one display must meet at one name, two displays must not.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    static QString NameOn(const QString& wayland, const QString& x11)
    {
        qputenv("WAYLAND_DISPLAY", wayland.toLocal8Bit());
        qputenv("DISPLAY", x11.toLocal8Bit());
        return TSingleInstance::ServerName(QStringLiteral("Fennick test"));
    }

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", "/run/user/1000"); }

    void displaySpellings_data()
    {
        QTest::addColumn<QString>("waylandA");
        QTest::addColumn<QString>("x11A");
        QTest::addColumn<QString>("waylandB");
        QTest::addColumn<QString>("x11B");
        QTest::addColumn<bool>("same");

        const auto x11 = [](const char* row, const char* a, const char* b, bool same) {
            QTest::newRow(row) << QString() << QString::fromLatin1(a) << QString() << QString::fromLatin1(b) << same;
        };
        const auto wayland = [](const char* row, const char* a, const char* b, bool same) {
            QTest::newRow(row) << QString::fromLatin1(a) << QStringLiteral(":0") << QString::fromLatin1(b)
                               << QStringLiteral(":1") << same;
        };

        // The screen number picks a screen of the same server.
        x11("screen number", ":0", ":0.0", true);
        x11("other screen", ":0.0", ":0.1", true);
        // "unix" as host or as protocol is the local socket, like no host at all.
        x11("unix host", ":0", "unix:0", true);
        x11("unix host and screen", ":0", "unix:0.1", true);
        x11("unix protocol", ":0", "unix/:0", true);
        x11("leading zero", ":1", ":01.0", true);
        x11("host name case", "Host.Example:1", "host.example:1.0", true);
        x11("other display", ":0", ":1", false);
        // Digits run together when only letters and digits count.
        x11("screen is not part of the number", ":1.0", ":10", false);
        x11("screen is not part of the number, other way", ":11", ":1.1", false);
        // TCP to this machine may be another server (an ssh forwarding listens on localhost:10 and up).
        x11("localhost is TCP", ":0", "localhost:0", false);
        x11("forwarded display", "localhost:10.0", ":10", false);
        x11("other host", "alpha:0", "beta:0", false);
        x11("host versus local", "alpha:0", ":0", false);
        x11("unparsable stays itself", "nonsense", "nonsense", true);
        x11("unparsable differs from local", "nonsense", ":0", false);

        // Wayland, when there is one, decides; a relative name lives in the runtime folder.
        wayland("runtime folder", "wayland-0", "/run/user/1000/wayland-0", true);
        wayland("path spelling", "/run/user/1000/wayland-0", "/run/user/1000//./wayland-0", true);
        wayland("other compositor", "wayland-0", "wayland-1", false);
        wayland("other folder", "wayland-0", "/tmp/wayland-0", false);
        QTest::newRow("wayland versus x11 alone")
            << QStringLiteral("wayland-0") << QStringLiteral(":0") << QString() << QStringLiteral(":0") << false;
    }

    void displaySpellings()
    {
        QFETCH(QString, waylandA);
        QFETCH(QString, x11A);
        QFETCH(QString, waylandB);
        QFETCH(QString, x11B);
        QFETCH(bool, same);

        const QString a = NameOn(waylandA, x11A);
        const QString b = NameOn(waylandB, x11B);
        if (same)
            QCOMPARE(a, b);
        else
            QVERIFY2(a != b, qPrintable(a));
    }

    void nameKeepsInstanceAndUser()
    {
        NameOn(QString(), QStringLiteral(":0"));
        const QString name = TSingleInstance::ServerName(QStringLiteral("Fennick orvath.com"));
        const QString other = TSingleInstance::ServerName(QStringLiteral("Fennick orvathcom"));
        // Only letters, digits and blanks of the identifier count.
        QCOMPARE(name, other);
        QVERIFY(name.startsWith(QLatin1String("Fennick_orvathcom-")));
        QVERIFY(name != TSingleInstance::ServerName(QStringLiteral("Fennick other")));
        // Short enough for a local socket's address, whatever the display's spelling.
        NameOn(QStringLiteral("/run/user/1000/") + QString(200, u'w'), QString());
        QVERIFY(TSingleInstance::ServerName(QStringLiteral("Fennick orvathcom")).size() < 80);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
