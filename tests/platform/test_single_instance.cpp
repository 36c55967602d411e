#include "platform/SingleInstance.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The same binary runs the copies that meet, each a process of its own (see main below):
//   --copy [--wait]        one start of the program: says "ready", with --wait waits for a line on stdin (so
//                          that several start together), then says "holder", "handed over" or "unguarded";
//                          a holder keeps its socket until stdin closes, and says "command NAME" for every
//                          command it takes (it accepts the program's four).
//   --squat abstract|path NAME UID
//                          someone else in the program's way: as user UID (when started as root), listens on
//                          the abstract name NAME, or on the socket file NAME (its folder made open to all),
//                          says "listening" and stays until stdin closes.
namespace {

const QString InstanceId = QStringLiteral("Fennick test");
// Another user of the machine, for the cases that need one (only root can act as another user).
constexpr uid_t OtherUid = 65534;

int RunCopy(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::puts("ready");
    std::fflush(stdout);
    if (argc > 2 && std::strcmp(argv[2], "--wait") == 0) {
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 1;
    }
    TSingleInstance instance(InstanceId);
    const bool handedOver = instance.HandOverToRunningCopy();
    std::puts(handedOver ? "handed over" : instance.IsHolder() ? "holder" : "unguarded");
    std::fflush(stdout);
    if (!instance.IsHolder())
        return 0;
    instance.SetAcceptedCommands({"start", "pause", "stop", "toggle"});
    QObject::connect(&instance, &TSingleInstance::CommandReceived, &app, [](const QString& name) {
        std::printf("command %s\n", qPrintable(name));
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}

int RunSquatter(int argc, char** argv)
{
    const uid_t uid = static_cast<uid_t>(std::strtoul(argv[4], nullptr, 10));
    if (getuid() == 0 && uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
        return 3;
    QCoreApplication app(argc, argv);
    const QString name = QString::fromLocal8Bit(argv[3]);
    QLocalServer server;
    if (std::strcmp(argv[2], "abstract") == 0) {
        server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    } else {
        const QString folder = QFileInfo(name).path();
        if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
            chmod(QFile::encodeName(folder).constData(), 0777);
    }
    if (!server.listen(name)) {
        std::fprintf(stderr, "squatter: %s\n", qPrintable(server.errorString()));
        return 2;
    }
    std::puts("listening");
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

bool IsSocket(const QString& path)
{
    struct stat info = {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The permission bits of a file itself (not of what a link points to), or -1 when there is none.
int Mode(const QString& path)
{
    struct stat info = {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

void MakeFolder(const QString& path, int mode)
{
    QVERIFY2(QDir().mkpath(path), qPrintable(path));
    QCOMPARE(chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
}

// A socket file nobody listens on, as a copy that crashed leaves it.
void MakeDeadSocket(const QString& path)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(descriptor >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(static_cast<size_t>(encoded.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    QCOMPARE(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(descriptor);
    QVERIFY(IsSocket(path));
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    int FCaseCount = 0;
    // This test's own runtime folder and temporary folder (both mode 0700), in the environment.
    QString FRuntime;
    QString FTemp;
    std::vector<std::unique_ptr<QProcess>> FProcesses;

    static QString NameOn(const QString& wayland, const QString& x11)
    {
        qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
        qputenv("WAYLAND_DISPLAY", wayland.toLocal8Bit());
        qputenv("DISPLAY", x11.toLocal8Bit());
        return TSingleInstance::ServerName(QStringLiteral("Fennick test"));
    }

    QString Fallback() const { return FTemp + QStringLiteral("/fennick-") + QString::number(getuid()); }
    static QString Name() { return TSingleInstance::ServerName(InstanceId); }

    QProcess* Start(const QStringList& arguments)
    {
        FProcesses.push_back(std::make_unique<QProcess>());
        QProcess* process = FProcesses.back().get();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QCoreApplication::applicationFilePath(), arguments);
        return process;
    }

    // The next line a helper says, or empty when it says nothing within 10 s.
    static QString ReadLine(QProcess& process)
    {
        const QDeadlineTimer deadline(10000);
        while (!process.canReadLine() && !deadline.hasExpired()) {
            if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
                break;
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    // A copy started in a process of its own, with what it said: its outcome, and its stderr once it ended
    // (a holder goes on until Release).
    QProcess* StartCopy(QString& outcome)
    {
        QProcess* process = Start({QStringLiteral("--copy")});
        if (ReadLine(*process) != u"ready")
            return process;
        outcome = ReadLine(*process);
        return process;
    }

    static void Release(QProcess& process)
    {
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    QProcess* Squat(const QString& kind, const QString& name, uid_t uid)
    {
        QProcess* process = Start({QStringLiteral("--squat"), kind, name, QString::number(uid)});
        const QString said = ReadLine(*process);
        if (said != u"listening")
            qWarning("squatter: %s", process->readAllStandardError().constData());
        return said == u"listening" ? process : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FRoot.isValid());
        // Another user acting in these folders must be able to pass through to them.
        QCOMPARE(chmod(QFile::encodeName(FRoot.path()).constData(), 0711), 0);
    }

    // Every case gets a runtime folder and a temporary folder of its own, never the user's.
    void init()
    {
        const QString base = FRoot.filePath(QString::number(++FCaseCount));
        FRuntime = base + QStringLiteral("/runtime");
        FTemp = base + QStringLiteral("/tmp");
        MakeFolder(FRuntime, 0700);
        MakeFolder(FTemp, 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime));
        qputenv("TMPDIR", QFile::encodeName(FTemp));
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", ":0");
    }

    void cleanup()
    {
        for (const std::unique_ptr<QProcess>& process : FProcesses) {
            process->kill();
            process->waitForFinished(5000);
        }
        FProcesses.clear();
    }

    // The single-instance name belongs to the display the program shows on, not to the way the environment
    // happens to spell it: two spellings of one display must meet at one name, two displays must not.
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

    // A later copy on the same display reaches the holder, which comes forward; a copy on another display
    // is a holder of its own. Both in the runtime folder and in the fallback folder.
    void secondCopyFindsFirst_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::addColumn<QString>("secondDisplay");
        QTest::addColumn<bool>("handsOver");
        QTest::newRow("runtime folder") << true << QStringLiteral(":0") << true;
        QTest::newRow("fallback folder") << false << QStringLiteral(":0") << true;
        QTest::newRow("runtime folder, other display") << true << QStringLiteral(":1") << false;
        QTest::newRow("fallback folder, other display") << false << QStringLiteral(":1") << false;
    }

    void secondCopyFindsFirst()
    {
        QFETCH(bool, runtimeFolder);
        QFETCH(QString, secondDisplay);
        QFETCH(bool, handsOver);
        if (!runtimeFolder)
            qunsetenv("XDG_RUNTIME_DIR");
        const QString folder = runtimeFolder ? FRuntime : Fallback();

        QWidget window;
        window.showMinimized();
        QVERIFY(window.isMinimized());
        TSingleInstance first(InstanceId);
        QVERIFY(!first.HandOverToRunningCopy());
        QVERIFY(first.IsHolder());
        first.SetHolderWindow(&window);
        QVERIFY(IsSocket(folder + u'/' + Name()));

        qputenv("DISPLAY", secondDisplay.toLocal8Bit());
        {
            TSingleInstance second(InstanceId);
            QCOMPARE(second.HandOverToRunningCopy(), handsOver);
            QCOMPARE(second.IsHolder(), !handsOver);
        }
        if (handsOver) {
            QTRY_VERIFY(!window.isMinimized());
        } else {
            QTest::qWait(200);
            QVERIFY(window.isMinimized());
        }

        // So does a copy in a process of its own.
        QString outcome;
        QProcess* copy = StartCopy(outcome);
        QCOMPARE(outcome, handsOver ? QStringLiteral("handed over") : QStringLiteral("holder"));
        if (!handsOver)
            Release(*copy);
    }

    // A command reaches the holder, which takes only the names it knows, one line each; the sender learns
    // whether it was taken.
    void commandsReachTheHolder_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("result");
        QTest::newRow("toggle") << "toggle" << int(TSingleInstance::TSendResult::Taken);
        QTest::newRow("stop") << "stop" << int(TSingleInstance::TSendResult::Taken);
        QTest::newRow("unknown") << "quit" << int(TSingleInstance::TSendResult::Refused);
        QTest::newRow("empty") << "" << int(TSingleInstance::TSendResult::Refused);
        QTest::newRow("two lines") << "stop\nstart" << int(TSingleInstance::TSendResult::Taken);
        QTest::newRow("too long") << QString(500, u's') << int(TSingleInstance::TSendResult::Refused);
    }

    void commandsReachTheHolder()
    {
        QFETCH(QString, command);
        QFETCH(int, result);
        QString outcome;
        QProcess* holder = StartCopy(outcome);
        QCOMPARE(outcome, QStringLiteral("holder"));

        // A connection that says nothing and stays keeps nobody else out.
        QLocalSocket idle;
        idle.connectToServer(FRuntime + u'/' + Name());
        QVERIFY(idle.waitForConnected(1000));

        QString problem;
        QCOMPARE(int(TSingleInstance::SendCommand(InstanceId, command, &problem)), result);
        QCOMPARE(problem.isEmpty(), result == int(TSingleInstance::TSendResult::Taken));
        if (result == int(TSingleInstance::TSendResult::Taken)) {
            // Only the first line counts.
            QCOMPARE(ReadLine(*holder), QStringLiteral("command ") + command.section(u'\n', 0, 0));
        }
        // The holder still serves: a start after it is handed over, and nothing else was taken.
        QString second;
        StartCopy(second);
        QCOMPARE(second, QStringLiteral("handed over"));
        holder->closeWriteChannel();
        QVERIFY(holder->waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(holder->readAllStandardOutput()).trimmed(), QString());
    }

    // Without a holder the command goes nowhere, also where a crashed copy left its socket file; nothing
    // becomes a holder on the way.
    void commandWithoutHolder_data()
    {
        QTest::addColumn<bool>("deadSocket");
        QTest::newRow("no socket") << false;
        QTest::newRow("socket of a crashed copy") << true;
    }

    void commandWithoutHolder()
    {
        QFETCH(bool, deadSocket);
        const QString path = FRuntime + u'/' + Name();
        if (deadSocket)
            MakeDeadSocket(path);
        QString problem;
        QCOMPARE(TSingleInstance::SendCommand(InstanceId, QStringLiteral("toggle"), &problem),
                 TSingleInstance::TSendResult::NoCopy);
        QVERIFY(!problem.isEmpty());
        QCOMPARE(IsSocket(path), deadSocket);
    }

    // Only a socket file in a folder that is the user's alone is trusted: the runtime folder when it is
    // private, else the user's own folder under the temporary folder, made 0700 when missing. When that one
    // is not private either, the program runs without the check, and says so.
    void socketFolder_data()
    {
        QTest::addColumn<QString>("runtime");  // usable, unset, missing, 0750, 0701, other user, link, long
        QTest::addColumn<QString>("fallback"); // missing, 0700, 0750, 0705, other user, link, file
        QTest::addColumn<int>("tempMode");     // -1: missing
        QTest::addColumn<QString>("expected"); // runtime, fallback, unguarded

        const auto row = [](const char* name, const char* runtime, const char* fallback, int tempMode,
                            const char* expected) {
            QTest::newRow(name) << QString::fromLatin1(runtime) << QString::fromLatin1(fallback) << tempMode
                                << QString::fromLatin1(expected);
        };
        row("private runtime folder", "usable", "missing", 0700, "runtime");
        row("runtime folder through a link", "link", "missing", 0700, "runtime");
        row("no runtime folder: fallback made", "unset", "missing", 0700, "fallback");
        row("runtime folder missing", "missing", "missing", 0700, "fallback");
        row("runtime folder open to the group", "0750", "missing", 0700, "fallback");
        row("runtime folder open to others", "0701", "missing", 0700, "fallback");
        row("runtime folder of another user", "other user", "missing", 0700, "fallback");
        row("runtime folder too deep for a socket", "long", "missing", 0700, "fallback");
        row("fallback kept", "unset", "0700", 0700, "fallback");
        row("shared temporary folder with sticky bit", "unset", "missing", 01777, "fallback");
        row("fallback open to the group", "unset", "0750", 0700, "unguarded");
        row("fallback open to others", "unset", "0705", 0700, "unguarded");
        row("fallback of another user", "unset", "other user", 0700, "unguarded");
        row("fallback is a link", "unset", "link", 0700, "unguarded");
        row("fallback is a file", "unset", "file", 0700, "unguarded");
        row("shared temporary folder without sticky bit", "unset", "missing", 0777, "unguarded");
        row("temporary folder missing", "unset", "missing", -1, "unguarded");
    }

    void socketFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, fallback);
        QFETCH(int, tempMode);
        QFETCH(QString, expected);
        if ((runtime == u"other user" || fallback == u"other user") && getuid() != 0)
            QSKIP("only root can make a folder of another user");

        const QString elsewhere = FRoot.filePath(QString::number(FCaseCount) + QStringLiteral("-private"));
        MakeFolder(elsewhere, 0700);
        if (runtime == u"unset") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (runtime == u"missing") {
            QVERIFY(QDir(FRuntime).removeRecursively());
        } else if (runtime == u"0750" || runtime == u"0701") {
            MakeFolder(FRuntime, runtime.toInt(nullptr, 8));
        } else if (runtime == u"other user") {
            QCOMPARE(chown(QFile::encodeName(FRuntime).constData(), OtherUid, OtherUid), 0);
        } else if (runtime == u"link") {
            QVERIFY(QDir(FRuntime).removeRecursively());
            QVERIFY(QFile::link(elsewhere, FRuntime));
        } else if (runtime == u"long") {
            FRuntime += u'/' + QString(100, u'r');
            MakeFolder(FRuntime, 0700);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime));
        }
        if (tempMode < 0)
            QVERIFY(QDir(FTemp).removeRecursively());
        else
            MakeFolder(FTemp, tempMode);
        const QString folder = Fallback();
        if (fallback == u"0700" || fallback == u"0750" || fallback == u"0705") {
            MakeFolder(folder, fallback.toInt(nullptr, 8));
        } else if (fallback == u"other user") {
            MakeFolder(folder, 0700);
            QCOMPARE(chown(QFile::encodeName(folder).constData(), OtherUid, OtherUid), 0);
        } else if (fallback == u"link") {
            QVERIFY(QFile::link(elsewhere, folder));
        } else if (fallback == u"file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const int fallbackModeBefore = Mode(folder);

        QString outcome;
        QProcess* copy = StartCopy(outcome);
        const QString runtimeSocket = FRuntime + u'/' + Name();
        const QString fallbackSocket = folder + u'/' + Name();
        if (expected == u"unguarded") {
            QCOMPARE(outcome, QStringLiteral("unguarded"));
            QVERIFY(copy->waitForFinished(10000));
            const QString told = QString::fromLocal8Bit(copy->readAllStandardError());
            QVERIFY2(told.contains(QLatin1String("running without the single-instance check")) &&
                         told.contains(fallback == u"missing" ? FTemp : folder),
                     qPrintable(told));
            // What was refused is left as it was, and nothing was put in it.
            QCOMPARE(Mode(folder), fallbackModeBefore);
            QVERIFY(!QFile::exists(fallbackSocket));
            QVERIFY(!QFile::exists(elsewhere + u'/' + Name()));
            return;
        }
        QCOMPARE(outcome, QStringLiteral("holder"));
        if (expected == u"runtime") {
            QVERIFY(IsSocket(runtimeSocket));
            QCOMPARE(Mode(QFileInfo(runtimeSocket).canonicalPath()), 0700);
            QCOMPARE(Mode(folder), -1);
        } else {
            QVERIFY(IsSocket(fallbackSocket));
            QCOMPARE(Mode(folder), 0700);
            QVERIFY(!QFile::exists(runtimeSocket));
        }
        // A second copy finds it there.
        QString second;
        StartCopy(second);
        QCOMPARE(second, QStringLiteral("handed over"));
        // A holder that ends takes its socket with it.
        Release(*copy);
        QVERIFY(!QFile::exists(expected == u"runtime" ? runtimeSocket : fallbackSocket));
    }

    // What someone else can put in the program's way no longer keeps it from being the holder, nor makes
    // it hand over: the old abstract name (no permissions: anyone could take it first), a socket file in the
    // shared temporary folder. Where the fallback folder was made by someone else, the program runs
    // unguarded rather than trust it.
    void othersSocketsIgnored_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<bool>("runtimeFolder");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const char* kind, bool otherUser, bool runtimeFolder,
                            const char* expected) {
            QTest::newRow(name) << QString::fromLatin1(kind) << otherUser << runtimeFolder
                                << QString::fromLatin1(expected);
        };
        row("abstract name, another user", "abstract", true, true, "holder");
        row("abstract name, this user", "abstract", false, true, "holder");
        row("abstract name, another user, fallback folder", "abstract", true, false, "holder");
        row("socket in the shared temporary folder", "shared", true, true, "holder");
        row("fallback folder made by another user", "fallback", true, false, "unguarded");
    }

    void othersSocketsIgnored()
    {
        QFETCH(QString, kind);
        QFETCH(bool, otherUser);
        QFETCH(bool, runtimeFolder);
        QFETCH(QString, expected);
        if (otherUser && getuid() != 0)
            QSKIP("only root can act as another user");
        if (!runtimeFolder)
            qunsetenv("XDG_RUNTIME_DIR");
        // The temporary folder as /tmp is: anyone may write, the sticky bit keeps others' entries apart.
        MakeFolder(FTemp, 01777);

        const uid_t uid = otherUser ? OtherUid : getuid();
        QProcess* squatter = nullptr;
        if (kind == u"abstract")
            squatter = Squat(kind, Name(), uid);
        else if (kind == u"shared")
            squatter = Squat(QStringLiteral("path"), FTemp + u'/' + Name(), uid);
        else
            squatter = Squat(QStringLiteral("path"), Fallback() + u'/' + Name(), uid);
        QVERIFY(squatter);

        QString outcome;
        QProcess* copy = StartCopy(outcome);
        QCOMPARE(outcome, expected);
        if (expected == u"holder") {
            QVERIFY(IsSocket((runtimeFolder ? FRuntime : Fallback()) + u'/' + Name()));
            Release(*copy);
        } else {
            QVERIFY(copy->waitForFinished(10000));
            const QString told = QString::fromLocal8Bit(copy->readAllStandardError());
            QVERIFY2(told.contains(Fallback() + QLatin1String(" belongs to another user")), qPrintable(told));
        }
        // The squatter was never reached: it is still there, untouched.
        QCOMPARE(squatter->state(), QProcess::Running);
        if (kind != u"abstract")
            QVERIFY(IsSocket(kind == u"shared" ? FTemp + u'/' + Name() : Fallback() + u'/' + Name()));
    }

    // A socket file whose copy crashed answers nobody: the next copy replaces it and is the holder.
    void staleSocketTakenOver_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::addColumn<QString>("leftover"); // killed holder, dead socket, file
        QTest::newRow("killed holder") << true << QStringLiteral("killed holder");
        QTest::newRow("killed holder, fallback folder") << false << QStringLiteral("killed holder");
        QTest::newRow("socket nobody listens on") << true << QStringLiteral("dead socket");
        QTest::newRow("a plain file in its place") << true << QStringLiteral("file");
    }

    void staleSocketTakenOver()
    {
        QFETCH(bool, runtimeFolder);
        QFETCH(QString, leftover);
        if (!runtimeFolder)
            qunsetenv("XDG_RUNTIME_DIR");
        const QString path = (runtimeFolder ? FRuntime : Fallback()) + u'/' + Name();

        if (leftover == u"killed holder") {
            QString outcome;
            QProcess* crashed = StartCopy(outcome);
            QCOMPARE(outcome, QStringLiteral("holder"));
            crashed->kill();
            QVERIFY(crashed->waitForFinished(5000));
            QVERIFY(IsSocket(path));
        } else if (leftover == u"dead socket") {
            MakeDeadSocket(path);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        TSingleInstance next(InstanceId);
        QVERIFY(!next.HandOverToRunningCopy());
        QVERIFY(next.IsHolder());
        QVERIFY(IsSocket(path));
        QLocalSocket probe;
        probe.connectToServer(path);
        QVERIFY2(probe.waitForConnected(2000), qPrintable(probe.errorString()));
    }

    // Copies that start at the same moment end with exactly one holder; the others hand over to it. Also
    // when the fallback folder is still to be made, and over a crashed copy's socket (which only one of
    // them may replace: a second replacement would orphan the first holder).
    void simultaneousStarts_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::addColumn<bool>("deadSocket");
        QTest::newRow("runtime folder") << true << false;
        QTest::newRow("runtime folder, crashed copy's socket") << true << true;
        QTest::newRow("fallback folder to be made") << false << false;
        QTest::newRow("fallback folder, crashed copy's socket") << false << true;
    }

    void simultaneousStarts()
    {
        QFETCH(bool, runtimeFolder);
        QFETCH(bool, deadSocket);
        if (!runtimeFolder)
            qunsetenv("XDG_RUNTIME_DIR");
        const QString folder = runtimeFolder ? FRuntime : Fallback();

        // A race is won or lost by a few microseconds: several rounds give a lost one a chance to show.
        constexpr int Rounds = 4;
        constexpr int Copies = 8;
        for (int round = 0; round < Rounds; ++round) {
            if (!runtimeFolder)
                QVERIFY(QDir(folder).removeRecursively());
            if (deadSocket) {
                MakeFolder(folder, 0700);
                MakeDeadSocket(folder + u'/' + Name());
            }
            QList<QProcess*> copies;
            for (int i = 0; i < Copies; ++i)
                copies << Start({QStringLiteral("--copy"), QStringLiteral("--wait")});
            for (QProcess* copy : copies)
                QCOMPARE(ReadLine(*copy), QStringLiteral("ready"));
            for (QProcess* copy : copies) {
                copy->write("go\n");
                QVERIFY(copy->waitForBytesWritten(2000));
            }

            QProcess* holder = nullptr;
            QStringList outcomes;
            for (QProcess* copy : copies) {
                outcomes << ReadLine(*copy);
                if (outcomes.back() == u"holder")
                    holder = copy;
            }
            const QString said = QStringLiteral("round %1: %2").arg(round).arg(outcomes.join(QStringLiteral(", ")));
            QVERIFY2(outcomes.count(QStringLiteral("holder")) == 1, qPrintable(said));
            QVERIFY2(outcomes.count(QStringLiteral("handed over")) == Copies - 1, qPrintable(said));
            // The one holder is the one whose socket is in place.
            QLocalSocket probe;
            probe.connectToServer(folder + u'/' + Name());
            QVERIFY2(probe.waitForConnected(2000), qPrintable(probe.errorString()));
            probe.disconnectFromServer();
            Release(*holder);
            QVERIFY(!QFile::exists(folder + u'/' + Name()));
        }
    }
};

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--copy") == 0)
        return RunCopy(argc, argv);
    if (argc > 4 && std::strcmp(argv[1], "--squat") == 0)
        return RunSquatter(argc, argv);
    QApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
