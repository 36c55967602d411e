// The taskbar progress object against a service that records what reaches the taskbar.
#include "helpers/TaskBarProgress.h"
#include "support/RecordingTaskbarService.h"

#include <QGuiApplication>
#include <QTest>

#include <memory>

// Each test builds a TTaskBarProgressBar and checks two things: the calls that reach the taskbar,
// as recorded by the service, and the values the object reports afterwards.
class TestTaskbarProgress : public QObject
{
    Q_OBJECT

private:
    // "max progress style visible marquee"
    static QString Readings(const TTaskBarProgressBar& bar)
    {
        // Enums and bools are printed as integers, so a freshly created object reads "100 10 0 0
        // 0": maximum 100, progress 10, style 0, hidden, no marquee.
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(bar.Max())
            .arg(bar.Progress())
            .arg(int(bar.Style()))
            .arg(int(bar.Visible()))
            .arg(int(bar.Marquee()));
    }

private Q_SLOTS:
    // Each row: steps run on a fresh object, what reached the taskbar meanwhile, what the properties read
    // then, and what its destruction sends. Steps: "create <handle>", "throw <n>" (the service fails at
    // its n-th call, to be given before create), "forget" (clear the record), "max <v>", "progress <v>",
    // "style <flag>", "visible <0|1>", "marquee <0|1>", "glStyle <flag>" (a direct field write).
    void steps_data()
    {
        // The calls are the strings recorded by TRecordingTaskbarService, such as "state 2" or
        // "value 10/50" (progress over maximum), listed in the order they were sent.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("readings");
        QTest::addColumn<QStringList>("destroyCalls");

        const QStringList none;
        const QStringList offBar{QStringLiteral("state 0")};

        // Creation sends three states (0, then 2, then 0), so it ends hidden, and destruction
        // sends one more "state 0".
        QTest::newRow("creation hides the bar")
            << QStringList{"create 7"} << QStringList{"state 0", "state 2", "state 0"} << "100 10 0 0 0" << offBar;
        // With handle 0 nothing reaches the service, not even on destruction, yet the setters
        // still change what the properties read.
        QTest::newRow("handle 0 is inert")
            << QStringList{"create 0", "progress 5", "max 7", "visible 1", "marquee 1"} << none << "7 0 1 1 1" << none;
        // Failing at the first call stops every later call as well; the readings still show the
        // style and visibility written after the failure.
        QTest::newRow("a failing service leaves the object inert")
            << QStringList{"throw 1", "create 7", "progress 5", "visible 1"} << none << "0 0 2 1 0" << none;
        // The third call of creation fails, so only the first two states are recorded, and
        // destruction then sends nothing.
        QTest::newRow("a failure part-way through creation")
            << QStringList{"throw 3", "create 7", "progress 5"} << QStringList{"state 0", "state 2"} << "100 10 2 0 0"
            << none;
        // A new maximum resends the current progress against it: 10 of 50.
        QTest::newRow("max sends the value again")
            << QStringList{"create 7", "forget", "max 50"} << QStringList{"value 10/50"} << "50 10 0 0 0" << offBar;
        QTest::newRow("progress sends value of max") << QStringList{"create 7", "forget", "progress 42"}
                                                     << QStringList{"value 42/100"} << "100 42 0 0 0" << offBar;
        // -1 reaches the service as 18446744073709551615, which is 2^64 − 1, so the value is
        // widened to an unsigned 64-bit number.
        QTest::newRow("negative values are sign-extended")
            << QStringList{"create 7", "forget", "progress -1"} << QStringList{"value 18446744073709551615/100"}
            << "100 -1 0 0 0" << offBar;
        QTest::newRow("style is sent and stored") << QStringList{"create 7", "forget", "style 4", "style 8"}
                                                  << QStringList{"state 4", "state 8"} << "100 10 8 0 0" << offBar;
        // The first Visible(true) sends state 2 and makes the style normal; the second finds it
        // normal already and sends nothing.
        QTest::newRow("visible twice while normal sends one state")
            << QStringList{"create 7", "forget", "visible 1", "visible 1"} << QStringList{"state 2"} << "100 10 2 1 0"
            << offBar;
        QTest::newRow("visible while normal sends nothing")
            << QStringList{"create 7", "style 2", "forget", "visible 1", "visible 1"} << none << "100 10 2 1 0"
            << offBar;
        QTest::newRow("visible over another style turns it normal")
            << QStringList{"create 7", "style 4", "forget", "visible 1"} << QStringList{"state 2"} << "100 10 2 1 0"
            << offBar;
        // Unlike showing, hiding sends state 0 every time, even when the bar is already hidden.
        QTest::newRow("hiding always sends no progress")
            << QStringList{"create 7", "forget", "visible 0", "visible 0"} << QStringList{"state 0", "state 0"}
            << "100 10 0 0 0" << offBar;
        // Marquee on sends state 1; the later progress 3 is stored and read back but no value is
        // sent.
        QTest::newRow("marquee stores progress but sends none")
            << QStringList{"create 7", "forget", "marquee 1", "progress 3"} << QStringList{"state 1"} << "100 3 1 0 1"
            << offBar;
        QTest::newRow("marquee off while visible: no progress, then normal, value not sent")
            << QStringList{"create 7", "visible 1", "marquee 1", "progress 3", "forget", "marquee 0"}
            << QStringList{"state 0", "state 2"} << "100 3 2 1 0" << offBar;
        QTest::newRow("marquee off while hidden stays off")
            << QStringList{"create 7", "marquee 1", "forget", "marquee 0"} << QStringList{"state 0"} << "100 10 0 0 0"
            << offBar;
        // Writing glStyle directly changes what Style() reads without any call; the "processing"
        // row below depends on this.
        QTest::newRow("field writes send nothing")
            << QStringList{"create 7", "forget", "glStyle 2"} << none << "100 10 2 0 0" << offBar;
        // How processing drives it: the style is written as a field, so Visible sends no state and the
        // values alone bring the bar up.
        QTest::newRow("processing of five frames")
            << QStringList{"create 7",  "forget",     "max 5",      "glStyle 2", "progress 0",
                           "visible 1", "progress 1", "progress 2", "visible 0"}
            << QStringList{"value 10/5", "value 0/5", "value 1/5", "value 2/5", "state 0"} << "5 2 0 0 0" << offBar;
        QTest::newRow("a download") << QStringList{"create 7", "forget",       "style 2",  "visible 1",
                                                   "max 1000", "progress 300", "visible 0"}
                                    << QStringList{"state 2", "value 10/1000", "value 300/1000", "state 0"}
                                    << "1000 300 0 0 0" << offBar;
    }

    // Each step is split at the first space: "max 50" gives op "max" and v 50, while a step with
    // no argument, such as "forget", gives v 0.
    void steps()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, calls);
        QFETCH(QString, readings);
        QFETCH(QStringList, destroyCalls);

        // The test keeps its own reference to the service so it can still read Calls and Windows
        // after the bar has been destroyed.
        auto service = std::make_shared<TRecordingTaskbarService>();
        std::unique_ptr<TTaskBarProgressBar> bar;
        // The handle is kept after the loop so every window the service was told about can be
        // checked against it.
        quintptr handle = 0;
        for (const QString& step : steps) {
            const QString op = step.section(QLatin1Char(' '), 0, 0);
            const int v = step.section(QLatin1Char(' '), 1, 1).toInt();
            if (op == QLatin1String("create")) {
                handle = quintptr(v);
                bar = std::make_unique<TTaskBarProgressBar>(handle, service);
            } else if (op == QLatin1String("throw")) {
                // This must come before "create", because creation already makes calls and the
                // count of calls starts from the first one.
                service->ThrowAtCall = v;
            } else if (op == QLatin1String("forget")) {
                service->Calls.clear();
            } else if (op == QLatin1String("max")) {
                bar->SetMax(v);
            } else if (op == QLatin1String("progress")) {
                bar->SetProgress(v);
            } else if (op == QLatin1String("style")) {
                bar->SetStyle(TTaskBarProgressStyle(v));
            } else if (op == QLatin1String("visible")) {
                bar->SetVisible(v != 0);
            } else if (op == QLatin1String("marquee")) {
                bar->SetMarquee(v != 0);
            } else if (op == QLatin1String("glStyle")) {
                bar->glStyle = TTaskBarProgressStyle(v);
            } else {
                // QFAIL returns from steps(), so an unknown step ends the row before any
                // comparison.
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        QCOMPARE(service->Calls, calls);
        QCOMPARE(Readings(*bar), readings);
        QCOMPARE(bar->Min(), quint8(0));

        // Clearing first leaves only what the destructor sends for the comparison that follows.
        service->Calls.clear();
        bar.reset();
        QCOMPARE(service->Calls, destroyCalls);
        // Every call the service received must name the window handle the bar was created with.
        for (quintptr window : service->Windows)
            QCOMPARE(window, handle);
    }

    // No service is passed in here, so the bar has to find the platform's own service, which fails
    // because of the bus address set in main().
    void inertWithoutASessionBus()
    {
        // main() took the session bus away: the platform offers no taskbar service.
        TTaskBarProgressBar bar(7);
        QVERIFY(!bar.glTaskBarInterface);
        QCOMPARE(bar.glHandle, quintptr(7));
        bar.SetVisible(true);
        bar.SetMax(20);
        bar.SetProgress(5);
        // The new maximum is stored, but Progress() is expected to keep its creation value of 10
        // rather than the 5 passed above.
        QCOMPARE(bar.Max(), 20);
        QCOMPARE(bar.Progress(), 10);
    }
};

int main(int argc, char* argv[])
{
    // The address is replaced before the application object exists, so the application and every
    // later connection see only a socket path that does not exist.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/fennick-test-bus");
    QGuiApplication app(argc, argv);
    TestTaskbarProgress test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_taskbar_progress.moc"
