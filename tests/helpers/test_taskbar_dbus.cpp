// The taskbar progress as docks see it: launcher-entry signals on a private session bus.
#include "helpers/TaskBarProgress.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QTest>
#include <QVariantMap>

class TestTaskbarDBus : public QObject
{
    Q_OBJECT

public:
    struct TUpdate
    {
        QString AppUri;
        QVariantMap Properties;
    };
    QList<TUpdate> FUpdates;

public Q_SLOTS:
    void OnUpdate(const QString& appUri, const QVariantMap& properties) { FUpdates.append({appUri, properties}); }

private:
    QDBusConnection FListener{QString()};

    // Waits until the bus has delivered count updates since the last clear, and a moment longer for any
    // that should not have come.
    bool WaitForUpdates(int count)
    {
        if (!QTest::qWaitFor([&] { return FUpdates.size() >= count; }, 5000))
            return false;
        QTest::qWait(100);
        return FUpdates.size() == count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // A second connection, as a dock would have.
        FListener = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dock"));
        QVERIFY(FListener.isConnected());
        QVERIFY(FListener.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                  QStringLiteral("Update"), this, SLOT(OnUpdate(QString, QVariantMap))));
    }

    void init() { FUpdates.clear(); }

    void signalCarriesTheProgress()
    {
        auto bar = std::make_unique<TTaskBarProgressBar>(7);
        QVERIFY(bar->glTaskBarInterface);
        // Creation: no progress, normal, no progress again.
        QVERIFY(WaitForUpdates(3));
        FUpdates.clear();

        bar->SetMax(4);
        bar->glStyle = tbpsNormal;
        bar->SetProgress(0);
        bar->SetVisible(true);
        bar->SetProgress(1);
        bar->SetProgress(3);
        QVERIFY(WaitForUpdates(4));
        QCOMPARE(FUpdates.last().AppUri, QStringLiteral("application://fennick.desktop"));
        const QList<double> expected{2.5, 0.0, 0.25, 0.75}; // 10 of 4 is a full bar
        for (int i = 0; i < FUpdates.size(); ++i) {
            const QVariantMap& p = FUpdates[i].Properties;
            QCOMPARE(p.value(QStringLiteral("progress-visible")).toBool(), true);
            QCOMPARE(p.value(QStringLiteral("progress")).toDouble(), qMin(1.0, expected[i]));
            QCOMPARE(p.value(QStringLiteral("urgent")).toBool(), false);
        }

        FUpdates.clear();
        bar.reset(); // never hidden by the caller: destruction takes the bar off
        QVERIFY(WaitForUpdates(1));
        QCOMPARE(FUpdates.last().Properties.value(QStringLiteral("progress-visible")).toBool(), false);
    }

    void stylesAsTheSignalSaysThem_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("urgent");
        QTest::newRow("none") << int(tbpsNone) << false << 0.75 << false;
        QTest::newRow("normal") << int(tbpsNormal) << true << 0.75 << false;
        QTest::newRow("indeterminate: an empty bar") << int(tbpsIndeterminate) << true << 0.0 << false;
        QTest::newRow("error: urgent") << int(tbpsError) << true << 0.75 << true;
        QTest::newRow("paused: the bar stands") << int(tbpsPaused) << true << 0.75 << false;
    }

    void stylesAsTheSignalSaysThem()
    {
        QFETCH(int, style);
        QFETCH(bool, visible);
        QFETCH(double, progress);
        QFETCH(bool, urgent);
        {
            TTaskBarProgressBar bar(7);
            bar.SetMax(4);
            bar.SetProgress(3);
            bar.SetStyle(TTaskBarProgressStyle(style));
        }
        // Three from the creation, two values (the new maximum sends one), the style, the destruction's.
        QVERIFY(WaitForUpdates(7));
        const QVariantMap& p = FUpdates[5].Properties;
        QCOMPARE(p.value(QStringLiteral("progress-visible")).toBool(), visible);
        QCOMPARE(p.value(QStringLiteral("progress")).toDouble(), progress);
        QCOMPARE(p.value(QStringLiteral("urgent")).toBool(), urgent);
    }

    void handleZeroSendsNothing()
    {
        {
            TTaskBarProgressBar bar(0);
            bar.SetVisible(true);
            bar.SetMax(10);
            bar.SetProgress(5);
            QVERIFY(!bar.glTaskBarInterface);
        }
        // A marker from a live object: everything the bus delivers before it came from the inert one.
        {
            TTaskBarProgressBar marker(7);
        }
        QVERIFY(WaitForUpdates(4));
    }
};

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("fennick"));
    TestTaskbarDBus test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_taskbar_dbus.moc"
