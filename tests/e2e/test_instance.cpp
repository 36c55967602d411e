#include "ProgramDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Drives real fennick processes on a display with a window manager.
class TestInstance : public QObject
{
    Q_OBJECT

private:
    QString FProgram;
    QString FConf;

    static bool IsMinimized(const QString& window)
    {
        return RunCommand({QStringLiteral("xprop"), QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
            .contains(QLatin1String("_NET_WM_STATE_HIDDEN"));
    }

    void StartProgram(QProcess& process, const QStringList& arguments = {}, const QString& program = {})
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program.isEmpty() ? FProgram : program, arguments);
        QVERIFY(process.waitForStarted());
    }

    static void CloseByKeys(const QString& window)
    {
        RunCommand({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                    QStringLiteral("key"), QStringLiteral("alt+F4")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        FProgram = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        QVERIFY2(QFile::exists(FProgram), qPrintable(FProgram));
        FConf =
            QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/Orvath/Fennick.conf");
    }

    void init() { QFile::remove(FConf); }

    void secondCopyRaisesFirst()
    {
        QProcess first;
        StartProgram(first);
        const QString window = WaitForWindow(QStringLiteral("^Fennick$"));
        QVERIFY(!window.isEmpty());

        RunCommand({QStringLiteral("xdotool"), QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
        QTRY_VERIFY(IsMinimized(window));

        QProcess second;
        StartProgram(second);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!IsMinimized(window), 5000);
        QCOMPARE(first.state(), QProcess::Running);
        // The second copy wrote no settings; the first writes them at its close.
        QVERIFY(!QFile::exists(FConf));

        CloseByKeys(window);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(QFile::exists(FConf));
        QSettings stored(FConf, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Options/ProgramFirstRun")).toString(), QStringLiteral("1"));
    }

    void crashedHolderCountsAsNone()
    {
        QProcess crashed;
        StartProgram(crashed);
        QVERIFY(!WaitForWindow(QStringLiteral("^Fennick$")).isEmpty());
        crashed.kill();
        QVERIFY(crashed.waitForFinished(5000));

        QProcess next;
        StartProgram(next);
        const QString window = WaitForWindow(QStringLiteral("^Fennick$"));
        QVERIFY(!window.isEmpty());
        QCOMPARE(next.state(), QProcess::Running);
        CloseByKeys(window);
        QVERIFY(next.waitForFinished(10000));
        QCOMPARE(next.exitCode(), 0);
    }

    // --help and --version need no display; a wrong option gives the usage and exit code 2 before the
    // running copy is asked to come forward and before any setting is read or written.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("version") << QStringList{"--version"} << 0 << "Fennick 2018.2\n" << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--version" << QString();
        QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << QString() << "fennick: Unknown option 'bogus'.";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QProcess first;
        StartProgram(first);
        const QString window = WaitForWindow(QStringLiteral("^Fennick$"));
        QVERIFY(!window.isEmpty());
        RunCommand({QStringLiteral("xdotool"), QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
        QTRY_VERIFY(IsMinimized(window));

        QProcess console;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        console.setProcessEnvironment(environment);
        StartProgram(console, arguments);
        QVERIFY(console.waitForFinished(10000));
        QCOMPARE(console.exitStatus(), QProcess::NormalExit);
        QCOMPARE(console.exitCode(), exitCode);
        const QString printed = QString::fromLocal8Bit(console.readAllStandardOutput());
        const QString told = QString::fromLocal8Bit(console.readAllStandardError());
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.contains(out), qPrintable(printed));
        QVERIFY2(err.isEmpty() ? told.isEmpty() : told.startsWith(err) && told.contains(QLatin1String("Usage: ")),
                 qPrintable(told));

        // The running copy stayed where it was, and nothing wrote the settings.
        QTest::qWait(500);
        QVERIFY(IsMinimized(window));
        QVERIFY(!QFile::exists(FConf));
        first.kill();
        QVERIFY(first.waitForFinished(5000));
    }

    // A command for the running copy: exit 1 and one line on stderr when none runs, and no window opens;
    // with a copy running, exit 0 and the copy acts: --toggle starts, --pause pauses, --toggle stops and
    // the editor opens.
    void commandsForTheRunningCopy()
    {
        const auto command = [this](const QString& option, QString* err = nullptr) {
            QProcess process;
            StartProgram(process, {option});
            if (!process.waitForFinished(10000))
                return -1;
            if (err)
                *err = QString::fromLocal8Bit(process.readAllStandardError());
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };

        QString err;
        QCOMPARE(command(QStringLiteral("--toggle"), &err), 1);
        QVERIFY2(err.startsWith(QLatin1String("fennick: ")) && err.endsWith(u'\n') && err.count(u'\n') == 1,
                 qPrintable(err));
        QTest::qWait(1000);
        QVERIFY(RunCommand({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--name"),
                            QStringLiteral("^(Fennick|Editor)$")})
                    .isEmpty());
        QVERIFY(!QFile::exists(FConf));

        QProcess first;
        StartProgram(first);
        const QString window = WaitForWindow(QStringLiteral("^Fennick$"));
        QVERIFY(!window.isEmpty());
        QCOMPARE(command(QStringLiteral("--pause")), 0); // taken, though nothing records yet
        QCOMPARE(command(QStringLiteral("--toggle")), 0);
        QTest::qWait(1000);
        QCOMPARE(command(QStringLiteral("--pause")), 0);
        QCOMPARE(command(QStringLiteral("--pause")), 0);
        QTest::qWait(500);
        QVERIFY(WaitForWindow(QStringLiteral("^Editor$"), 1).isEmpty());
        QCOMPARE(command(QStringLiteral("--toggle")), 0);
        // xdotool's search gives up when a window it looks at goes meanwhile (the progress window does): asked
        // again until the editor shows.
        QString editor;
        QElapsedTimer waited;
        waited.start();
        while (editor.isEmpty() && waited.elapsed() < 30000)
            editor = WaitForWindow(QStringLiteral("^Editor$"), 5);
        QVERIFY2(!editor.isEmpty(),
                 qPrintable(QStringLiteral("windows: ") +
                            RunCommand({QStringLiteral("xdotool"), QStringLiteral("search"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("."),
                                        QStringLiteral("getwindowname"), QStringLiteral("%@")}) +
                            QStringLiteral("; the copy said: ") +
                            QString::fromLocal8Bit(first.readAllStandardError())));
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        QVERIFY(first.waitForFinished(5000));
    }

    // Started through a link in another folder, the program still reads the catalog and the help that lie
    // beside its real file: the first start opens the help, its title in the language of the settings.
    void startedThroughLink()
    {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString link = elsewhere.filePath(QStringLiteral("fennick"));
        QVERIFY(QFile::link(FProgram, link));
        QDir().mkpath(QFileInfo(FConf).path());
        QFile conf(FConf);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Options]\nLanguage=en-US\n");
        conf.close();

        QProcess program;
        StartProgram(program, {}, link);
        QVERIFY(!WaitForWindow(QStringLiteral("^Fennick Help$")).isEmpty());
        const QString window = WaitForWindow(QStringLiteral("^Fennick$"));
        QVERIFY(!window.isEmpty());
        CloseByKeys(window);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
    }

    void wrongTypeSettingEndsStartUp()
    {
        QDir().mkpath(QFileInfo(FConf).path());
        QFile conf(FConf);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Options]\nMainFormWidth=wide\n");
        conf.close();

        QProcess program;
        StartProgram(program);
        const QString box = WaitForWindow(QStringLiteral("对不起"));
        QVERIFY(!box.isEmpty());
        QVERIFY(RunCommand({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), QStringLiteral("^Fennick$")})
                    .isEmpty());
        RunCommand({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), box,
                    QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        // The value and the file it is in, for the user to mend.
        const QString told = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(told.contains(QStringLiteral("Invalid data type for 'MainFormWidth'\nSettings file: ") + FConf),
                 qPrintable(told));
        // The broken file is left for the user to see, not overwritten.
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QVERIFY(conf.readAll().contains("MainFormWidth=wide"));
    }
};

QTEST_GUILESS_MAIN(TestInstance)
#include "test_instance.moc"
