// RestartApplication: this test program runs itself as the program that restarts.
#include "helpers/SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <csignal>

namespace {

// When this variable holds a path, main runs as the program under test instead of the tests, and
// the path names the log that both copies append to.
const char* const LogVariable = "FENNICK_RESTART_LOG";

// The file is opened in append mode on each call, so lines from the first and the second copy land
// in one file in order. A file that cannot be opened is skipped without notice.
void AppendLine(const QString& log, const QString& line)
{
    QFile file(log);
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

// A window whose close handler must not run when the program restarts.
class TWatchedWindow : public QWidget
{
public:
    QString Log;

protected:
    // This writes a log line when the window closes. The test expects no such line, so restarting
    // must not run close handlers.
    void closeEvent(QCloseEvent* event) override
    {
        AppendLine(Log, QStringLiteral("close handler"));
        QWidget::closeEvent(event);
    }
};

// The program's part: the first copy restarts, the second says whether the first was gone when it began.
int RunAsProgram(int argc, char** argv, const QString& log)
{
    QApplication app(argc, argv);
    QFile previous(log);
    const QStringList lines = previous.open(QIODevice::ReadOnly)
                                  ? QString::fromUtf8(previous.readAll()).split('\n', Qt::SkipEmptyParts)
                                  : QStringList();
    previous.close();
    // An existing log means an earlier copy already wrote "first <pid>", so this copy is the
    // restarted one.
    if (!lines.isEmpty()) {
        const qint64 first = lines.first().section(' ', 1).toLongLong();
        // kill with signal 0 only checks for the process: a nonzero result means the first pid
        // cannot be signalled. A pid that parses as 0 counts as alive.
        const bool gone = first > 0 && ::kill(pid_t(first), 0) != 0;
        // argc - 1 counts the arguments after the program name. The test expects 0, although the
        // first copy was started with one argument.
        AppendLine(log, QStringLiteral("second %1 %2 arguments %3")
                            .arg(QCoreApplication::applicationPid())
                            .arg(gone ? "first-gone" : "first-alive")
                            .arg(argc - 1));
        return 0;
    }
    AppendLine(log, QStringLiteral("first %1").arg(QCoreApplication::applicationPid()));
    TWatchedWindow window;
    window.Log = log;
    window.show();
    // The single-shot timer fires once exec has started the event loop, so the restart is
    // requested from inside a running loop.
    QTimer::singleShot(0, [] { TSysUtils::RestartApplication(); });
    // exec has to return normally; its code is logged and becomes the exit code that the test
    // checks against 0.
    const int code = app.exec();
    AppendLine(log, QStringLiteral("loop ended %1").arg(code));
    // Let the new copy find this one still there for a moment: it must wait.
    QThread::msleep(300);
    return code;
}

} // namespace

class TestRestartApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The test starts this same executable in program mode with one argument and the offscreen
    // platform. It waits for that process to exit, then reads the three lines the two copies leave
    // in the log.
    void restartsAfterTheEnd()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath("log");
        QProcess first;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(LogVariable), log);
        // offscreen lets the child show its window without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        first.setProcessEnvironment(environment);
        first.setProgram(QCoreApplication::applicationFilePath());
        first.setArguments({QStringLiteral("an-argument")});
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start();
        QVERIFY(first.waitForStarted());
        const qint64 firstPid = first.processId();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        QStringList lines;
        // The second copy runs on its own after the first has exited, so the log is polled for up
        // to 10 seconds until the third line appears.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QFile file(log);
                lines = file.open(QIODevice::ReadOnly)
                            ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                            : QStringList();
                return lines.size() >= 3;
            },
            10000));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("first %1").arg(firstPid));
        QCOMPARE(lines[1], QStringLiteral("loop ended 0")); // and no close handler before it
        // A new process, started once the first had ended, with no arguments.
        QVERIFY2(lines[2].startsWith("second ") && lines[2].endsWith(" first-gone arguments 0"), qPrintable(lines[2]));
        // The pid fields (the second word) must differ, which makes the restarted copy a new
        // process.
        QVERIFY(lines[2].section(' ', 1, 1) != lines[0].section(' ', 1, 1));
    }
};

// The same binary serves both roles: with the log variable unset, it runs the tests as usual.
int main(int argc, char** argv)
{
    const QString log = qEnvironmentVariable(LogVariable);
    if (!log.isEmpty())
        return RunAsProgram(argc, argv, log);
    QApplication app(argc, argv);
    TestRestartApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_restart_application.moc"
