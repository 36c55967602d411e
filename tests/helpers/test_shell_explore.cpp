// ShellExplore against a stand-in file manager on a private session bus.
#include "helpers/SysUtils.h"
#include "support/UrlCatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

// org.freedesktop.FileManager1 as a file manager offers it; it lives on a thread of its own so that it can
// answer while the test's thread waits for the reply.
class TFakeFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // The test's thread sets this before each call. When it is true, ShowItems answers with a
    // D-Bus error instead of an empty reply.
    bool Fails = false;

    // This returns a copy taken under the mutex, because ShowItems appends from the manager's own
    // thread.
    QList<QStringList> Calls() const
    {
        QMutexLocker lock(&FMutex);
        return FCalls;
    }

public Q_SLOTS:
    // The URIs are recorded with the startup id added as a last element, "startup:<id>", so one
    // comparison checks both.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        {
            QMutexLocker lock(&FMutex);
            FCalls.append(uris + QStringList{"startup:" + startupId});
        }
        // sendErrorReply comes from QDBusContext and turns this call's reply into the given error.
        if (Fails)
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show that"));
    }

private:
    mutable QMutex FMutex;
    QList<QStringList> FCalls;
};

class TestShellExplore : public QObject
{
    Q_OBJECT

    QThread FThread;
    TFakeFileManager* FManager = nullptr;
    QDBusConnection FBus{QString()};
    const QString FService = QStringLiteral("org.freedesktop.FileManager1");

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
        // A second, privately named connection to the same session bus. The fake file manager's
        // name is owned by this peer, apart from the process's default session connection.
        FBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
        QVERIFY(FBus.isConnected());
        FManager = new TFakeFileManager;
        // The object is moved before the thread starts, so its slots run on FThread and can answer
        // while the test's thread waits inside ShellExplore.
        FManager->moveToThread(&FThread);
        FThread.start();
        QVERIFY(FBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), FManager,
                                    QDBusConnection::ExportAllSlots));
    }

    // The object is unregistered before the thread stops and the object is deleted, so no call can
    // be dispatched to it afterwards.
    void cleanupTestCase()
    {
        FBus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        FThread.quit();
        FThread.wait();
        delete FManager;
    }

    // Expected URIs are file URLs with the blank and "#" percent-encoded, for example "a b#1.gif"
    // → "a%20b%231.gif".
    void shellExplore_data()
    {
        QTest::addColumn<QString>("item");    // <dir> is the temporary folder
        QTest::addColumn<QString>("manager"); // "answers", "fails", "none"
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("shown");  // the item the file manager was asked to show, or empty
        QTest::addColumn<QString>("opened"); // the folder opened instead, or empty
        QTest::newRow("file manager selects the file") << "<dir>/a b#1.gif"
                                                       << "answers" << true << "file://<dir>/a%20b%231.gif"
                                                       << "";
        QTest::newRow("a folder is an item too") << "<dir>/sub"
                                                 << "answers" << true << "file://<dir>/sub"
                                                 << "";
        QTest::newRow("relative path made absolute") << "sub/../a b#1.gif"
                                                     << "answers" << true << "file://<dir>/a%20b%231.gif"
                                                     << "";
        // When ShowItems answers with an error, the call still returns true and the item's folder
        // is opened instead.
        QTest::newRow("file manager fails: the folder opens") << "<dir>/sub/inner.gif"
                                                              << "fails" << true << "file://<dir>/sub/inner.gif"
                                                              << "<dir>/sub";
        QTest::newRow("no file manager: the folder opens") << "<dir>/a b#1.gif"
                                                           << "none" << true << ""
                                                           << "<dir>";
        // A missing item or an empty path gives false, with no call to the file manager and
        // nothing opened.
        QTest::newRow("missing item") << "<dir>/missing.gif"
                                      << "answers" << false << ""
                                      << "";
        QTest::newRow("empty path") << ""
                                    << "answers" << false << ""
                                    << "";
    }

    void shellExplore()
    {
        QFETCH(QString, item);
        QFETCH(QString, manager);
        QFETCH(bool, result);
        QFETCH(QString, shown);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        for (const char* name : {"a b#1.gif", "sub/inner.gif"}) {
            QFile file(dir.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString encodedDir = QUrl::fromLocalFile(dir.path()).toString(QUrl::FullyEncoded).mid(7);
        item.replace("<dir>", dir.path());
        shown.replace("<dir>", encodedDir);
        opened.replace("<dir>", dir.path());

        QDBusConnectionInterface* names = FBus.interface();
        // "none" drops the name, so no file manager is on the bus. Any other value must take the
        // name anew for this row.
        if (manager == u"none") {
            names->unregisterService(FService);
        } else {
            QCOMPARE(names->registerService(FService).value(), QDBusConnectionInterface::ServiceRegistered);
        }
        FManager->Fails = manager == u"fails";
        // The fake keeps calls from all rows, so only those made after this count belong to this
        // row.
        const qsizetype callsBefore = FManager->Calls().size();

        const QString previous = QDir::currentPath();
        // Relative rows resolve inside the temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        TUrlCatcher recorder({QStringLiteral("file")});
        const bool explored = TSysUtils::ShellExplore(item);
        QDir::setCurrent(previous);
        // The name is released right after the call, so the next row starts with no file manager.
        names->unregisterService(FService);

        QCOMPARE(explored, result);
        const QList<QStringList> calls = FManager->Calls().mid(callsBefore);
        if (shown.isEmpty())
            QCOMPARE(calls, QList<QStringList>());
        else
            QCOMPARE(calls, (QList<QStringList>{{shown, QStringLiteral("startup:")}}));
        if (opened.isEmpty())
            QCOMPARE(recorder.Opened, QList<QUrl>());
        else
            QCOMPARE(recorder.Opened, QList<QUrl>{QUrl::fromLocalFile(opened)});
    }
};

QTEST_MAIN(TestShellExplore)
#include "test_shell_explore.moc"
