// The process, shell and folder operations of TSysUtils, with small shell scripts standing in for programs.
#include "helpers/SysUtils.h"
#include "support/UrlCatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>

#include <unistd.h>

namespace {

// An executable shell script.
void WriteScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QByteArray ReadWhenThere(const QString& path)
{
    QFile file(path);
    // A detached program writes when it gets round to it; the script renames its file into place whole.
    if (!QTest::qWaitFor([&] { return file.exists(); }, 5000))
        return "<nothing written>";
    return file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>";
}

// A script body that writes its arguments, one per line, to the file out (whole, by a rename).
QByteArray RecordArguments(const QString& out)
{
    return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(out) + ".part' && mv '" +
           QFile::encodeName(out) + ".part' '" + QFile::encodeName(out) + "'";
}

} // namespace

class TestSysUtilsProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    QByteArray FPath = qgetenv("PATH");

    QString At(const QString& relative) const { return FDir.filePath(relative); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(FDir.isValid());
        qputenv("PATH", FPath);
    }

    void cleanup()
    {
        qputenv("PATH", FPath);
        QDir(FDir.path()).removeRecursively();
        QDir().mkpath(FDir.path());
    }

    void folders_data()
    {
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QString>("variable"); // the environment variable that moves the folder, if any
        QTest::newRow("roaming application data") << "appdata"
                                                  << "XDG_CONFIG_HOME";
        QTest::newRow("local application data") << "localappdata"
                                                << "XDG_DATA_HOME";
        QTest::newRow("programs") << "programs"
                                  << "";
    }

    void folders()
    {
        QFETCH(QString, getter);
        QFETCH(QString, variable);
        const QByteArray name = variable.toLatin1();
        const QByteArray previous = qgetenv(name.constData());
        if (!variable.isEmpty())
            qputenv(name.constData(), QFile::encodeName(At("moved")));
        const QString path = getter == u"appdata"        ? TSysUtils::GetUserAppDataDirPath()
                             : getter == u"localappdata" ? TSysUtils::GetLocalAppDataDirPath()
                                                         : TSysUtils::GetProgramFilesDirPath();
        if (!variable.isEmpty())
            qputenv(name.constData(), previous);
        const QString expected = variable.isEmpty() ? QCoreApplication::applicationDirPath() : At("moved");
        QCOMPARE(path, expected + u'/');
    }

    void execAndWait_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("result");
        QTest::newRow("exit code 0") << "sh -c \"exit 0\"" << true;
        QTest::newRow("exit code 3") << "sh -c \"exit 3\"" << false;
        QTest::newRow("quoted argument with blanks") << "test \"a b\" = \"a b\"" << true;
        QTest::newRow("blanks split arguments") << "test a b = \"a b\"" << false;
        QTest::newRow("killed by a signal") << "sh -c \"kill -9 $$\"" << false;
        QTest::newRow("no such program") << "/nonexistent/fennick-program" << false;
        QTest::newRow("blank command line") << "   " << false;
    }

    void execAndWait()
    {
        QFETCH(QString, command);
        QFETCH(bool, result);
        QCOMPARE(TSysUtils::ExecAndWait(command), result);
    }

    void execAndWaitWaitsForTheEnd()
    {
        const QString mark = At("done");
        QVERIFY(TSysUtils::ExecAndWait("sh -c \"sleep 0.3; echo lots of output; touch '" + mark + "'\""));
        QVERIFY(QFileInfo::exists(mark));
    }

    void execCmd_data()
    {
        QTest::addColumn<bool>("wait");
        QTest::newRow("waiting") << true;
        QTest::newRow("not waiting") << false;
    }

    // The command runs in a process group of its own, whether waited for or not.
    void execCmd()
    {
        QFETCH(bool, wait);
        const QString out = At("stat");
        const QString command =
            "sh -c \"sleep 0.2; cat /proc/$$/stat > '" + out + ".part'; mv '" + out + ".part' '" + out + "'\"";
        TSysUtils::ExecCmd(command, wait);
        QCOMPARE(QFileInfo::exists(out), wait);
        // pid (comm) state ppid pgrp ...: a group, and not ours. (Started detached, the program is the child of
        // a short-lived process that made the group, so the group need not bear its own id.)
        const QList<QByteArray> fields = ReadWhenThere(out).split(')').value(1).trimmed().split(' ');
        QVERIFY(fields.size() > 3);
        const qint64 group = fields[2].toLongLong();
        QVERIFY(group > 0);
        QVERIFY2(group != ::getpgrp(), fields[2].constData());
    }

    void execCmdOfNoProgram_data()
    {
        QTest::addColumn<QString>("command"); // <dir> is the temporary folder, with "plain": a script not executable
        QTest::addColumn<bool>("wait");
        for (const bool wait : {true, false}) {
            const char* how = wait ? "waiting" : "not waiting";
            QTest::addRow("no such path, %s", how) << "/nonexistent/fennick-program --flag" << wait;
            QTest::addRow("name on no PATH, %s", how) << "fennick-no-such-tool" << wait;
            QTest::addRow("script not executable, %s", how) << "\"<dir>/plain\" --flag" << wait;
            QTest::addRow("a folder, %s", how) << "\"<dir>\"" << wait;
            QTest::addRow("empty command line, %s", how) << "" << wait;
            QTest::addRow("blank command line, %s", how) << "   " << wait;
        }
    }

    // A process that cannot be made is ignored: the call comes back without an exception and without a word
    // on our output, our error or the log, and nothing runs in the program's place (no shell, no opening).
    void execCmdOfNoProgram()
    {
        QFETCH(QString, command);
        QFETCH(bool, wait);
        WriteScript(At("plain"), "touch '" + QFile::encodeName(At("ran")) + "'");
        QVERIFY(QFile::setPermissions(At("plain"), QFile::ReadOwner | QFile::WriteOwner));
        command.replace("<dir>", FDir.path());
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

        // Our standard output and error go to a file while the call runs, and for a moment after a detached
        // start, so that whatever would run in the program's place has the time to speak.
        QFile said(At("said"));
        QVERIFY(said.open(QIODevice::WriteOnly));
        std::fflush(stdout);
        std::fflush(stderr);
        const int ourOutput = ::dup(STDOUT_FILENO), ourError = ::dup(STDERR_FILENO);
        ::dup2(said.handle(), STDOUT_FILENO);
        ::dup2(said.handle(), STDERR_FILENO);
        bool threw = false;
        try {
            TSysUtils::ExecCmd(command, wait);
        } catch (...) {
            threw = true;
        }
        if (!wait)
            QTest::qWait(300);
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(ourOutput, STDOUT_FILENO);
        ::dup2(ourError, STDERR_FILENO);
        ::close(ourOutput);
        ::close(ourError);
        said.close();

        QVERIFY(!threw);
        QVERIFY(said.open(QIODevice::ReadOnly));
        QCOMPARE(said.readAll(), QByteArray());
        QVERIFY(!QFileInfo::exists(At("ran")));
    }

    void getDosOutput_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("work"); // <dir> is the temporary folder
        QTest::addColumn<QString>("output");
        QTest::newRow("both streams in order") << "echo out; echo err >&2; echo out2"
                                               << ""
                                               << "out\nerr\nout2\n";
        QTest::newRow("output of a failing command") << "echo partial; exit 5"
                                                     << ""
                                                     << "partial\n";
        QTest::newRow("nothing printed") << "true"
                                         << ""
                                         << "";
        // One write of 254 bytes and a two-byte character, which the first 255-byte chunk cuts in two.
        QTest::newRow("character across the chunk end") << "printf '%0254d\\303\\251\\n' 0"
                                                        << "" << QString(254, u'0') + QStringLiteral("é\n");
        // The halves of one character come from two writes with a pause between them.
        QTest::newRow("character across two writes") << "printf 'a\\303'; sleep 0.3; printf '\\251b\\n'"
                                                     << "" << QStringLiteral("aéb\n");
        QTest::newRow("long line of three-byte characters") << "printf '%s\\n' 'x" + QString(300, u'中') + "'"
                                                            << ""
                                                            << "x" + QString(300, u'中') + "\n";
        QTest::newRow("in the working folder") << "pwd"
                                               << "<dir>"
                                               << "<dir>\n";
        QTest::newRow("working folder missing") << "echo never"
                                                << "<dir>/missing"
                                                << "";
    }

    void getDosOutput()
    {
        QFETCH(QString, command);
        QFETCH(QString, work);
        QFETCH(QString, output);
        work.replace("<dir>", FDir.path());
        output.replace("<dir>", FDir.path());
        QCOMPARE(TSysUtils::GetDosOutput(command, work), output);
    }

    void getDosOutputInTheCurrentFolder()
    {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(FDir.path()));
        const QString output = TSysUtils::GetDosOutput("pwd", QString());
        QDir::setCurrent(previous);
        QCOMPARE(output, FDir.path() + '\n');
    }

    void shellExec_data()
    {
        QTest::addColumn<QString>("file"); // <dir> is the temporary folder
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("outcome"); // "ran:<arguments, one a line>", "opened", "nothing"
        QTest::newRow("program by path") << "<dir>/tool"
                                         << "one \"two words\" three" << true << "ran:one\ntwo words\nthree\n";
        QTest::newRow("program on PATH") << "fennick-tool"
                                         << "--flag" << true << "ran:--flag\n";
        QTest::newRow("no arguments") << "<dir>/tool"
                                      << "" << true << "ran:";
        // A document: opened by the desktop; the arguments have nowhere to go.
        QTest::newRow("document") << "<dir>/picture.gif"
                                  << "ignored" << true << "opened";
        QTest::newRow("missing") << "<dir>/missing"
                                 << "" << false << "nothing";
        QTest::newRow("name on no PATH") << "fennick-no-such-tool"
                                         << "" << false << "nothing";
    }

    void shellExec()
    {
        QFETCH(QString, file);
        QFETCH(QString, arguments);
        QFETCH(bool, result);
        QFETCH(QString, outcome);
        const QString out = At("arguments");
        WriteScript(At("tool"), RecordArguments(out));
        QVERIFY(QDir().mkpath(At("bin")));
        WriteScript(At("bin/fennick-tool"), RecordArguments(out));
        QFile(At("picture.gif")).open(QIODevice::WriteOnly);
        qputenv("PATH", QFile::encodeName(At("bin")) + ':' + FPath);
        file.replace("<dir>", FDir.path());

        TUrlCatcher recorder({"file"});
        const bool ran = TSysUtils::ShellExec(file, arguments);
        QCOMPARE(ran, result);
        if (outcome.startsWith("ran:")) {
            QCOMPARE(QString::fromUtf8(ReadWhenThere(out)), outcome.mid(4));
            QCOMPARE(recorder.Opened, QList<QUrl>());
        } else if (outcome == u"opened") {
            QCOMPARE(recorder.Opened, QList<QUrl>{QUrl::fromLocalFile(file)});
        } else {
            QCOMPARE(recorder.Opened, QList<QUrl>());
        }
    }

    void editWithPaint_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("runs"); // the program that gets the file, or empty
        QTest::newRow("one installed") << QStringList{"pinta"} << "pinta";
        QTest::newRow("first of the list wins") << QStringList{"mtpaint", "kolourpaint", "pinta"} << "kolourpaint";
        QTest::newRow("none installed") << QStringList() << "";
    }

    void editWithPaint()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, runs);
        QVERIFY(QDir().mkpath(At("bin")));
        for (const QString& program : installed)
            WriteScript(At("bin/" + program), "echo " + program.toUtf8() + " >> '" + QFile::encodeName(At("ran")) +
                                                  "'; " + RecordArguments(At("arguments")));
        // Only the fake programs are on the PATH (and the shell's tools, through absolute paths below).
        qputenv("PATH", QFile::encodeName(At("bin")) + ":/usr/bin:/bin");
        for (const char* other : {"kolourpaint", "pinta", "drawing", "mtpaint", "gnome-paint"}) {
            if (!installed.contains(QLatin1String(other)) &&
                !QStandardPaths::findExecutable(QLatin1String(other)).isEmpty())
                QSKIP("a real paint program is installed here");
        }
        const QString picture = At("my \"best\" picture.png");
        TSysUtils::EditWithMSPaint(picture);
        if (runs.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(!QFileInfo::exists(At("ran")));
            return;
        }
        QCOMPARE(QString::fromUtf8(ReadWhenThere(At("arguments"))), picture + '\n');
        QFile ran(At("ran"));
        QVERIFY(ran.open(QIODevice::ReadOnly));
        QCOMPARE(ran.readAll(), runs.toUtf8() + '\n');
    }
};

QTEST_MAIN(TestSysUtilsProcess)
#include "test_sysutils_process.moc"
