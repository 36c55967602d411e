#include "DialogAnswers.h"
#include "HttpsTestServer.h"
#include "TestPki.h"
#include "capture/MainForm.h"
#include "capture/MainFormDriver.h"
#include "capture/RecordingTaskbarService.h"
#include "dialogs/UpdateForm.h"
#include "shell/CatalogCheck.h"
#include "shell/I18nModule.h"
#include "shell/ProgramConfig.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

const QByteArray VersionPath = "/Wexlo/Sites/Main/Views/Data/Fennick/Version.txt";
const QByteArray SetupPath = "/Wexlo/Sites/Main/Views/Files/fennick_amd64.deb";
const QByteArray SignaturePath = SetupPath + ".sig";

const QString ErrorStart = QStringLiteral("抱歉, 发生错误: \"");
const QString NewerAvailable = QStringLiteral("有可用的 Fennick 新版本, 你想现在就下载?");
const QString UpdateLater = QStringLiteral("好的! 您可以稍后执行 Fennick 更新安装程序.");
const QString RunDownloaded = QStringLiteral("你想执行下载的安装程序?");
const QString SetupNotFound = QStringLiteral("抱歉, 无法找到可下载的可执行文件. 请尝试再次更新.");
const QString RunLater = QStringLiteral("好的! 您可以稍后执行下载 Fennick 安装程序.");
const QString NewestInUse = QStringLiteral("恭喜! 您正在使用最新版本的 Fennick!");

// Takes the files the program hands to the desktop, so no package installer starts. With Refuse set, the
// desktop is told of a handler it cannot call, which is how opening comes to fail.
class TFileOpener : public QObject
{
    Q_OBJECT

public:
    explicit TFileOpener(bool refuse)
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, refuse ? "NoSuchSlot" : "Open");
        if (refuse)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("NoSuchSlot")));
    }
    ~TFileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> Opened;

public Q_SLOTS:
    void Open(const QUrl& url) { Opened.append(url); }
};

// Every status the label is given: the label carries the whole text as its tooltip, also when it is cut.
class TStatusRecorder : public QObject
{
public:
    explicit TStatusRecorder(QLabel* label) : FLabel(label) { label->installEventFilter(this); }
    QStringList Texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FLabel && event->type() == QEvent::ToolTipChange)
            Texts << FLabel->toolTip();
        return false;
    }

private:
    QLabel* FLabel;
};

QByteArray RandomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Answers a confirmation with answer and every other box with OK.
TDialogAnswers::TAnswer ConfirmWith(QMessageBox::StandardButton answer)
{
    return [answer](const TDialogRequest& request) {
        return request.Kind == TDialogKind::Confirmation ? answer : QMessageBox::Ok;
    };
}

} // namespace

class TestUpdateForm : public QObject
{
    Q_OBJECT

private:
    TTestPki FPki;
    QTemporaryDir FHome;
    QTemporaryDir FSettings;
    std::unique_ptr<THttpsTestServer> FServer;
    QByteArray FReleaseKey;
    std::unique_ptr<QWidget> FOwner;
    std::shared_ptr<TRecordingTaskbarService> FTaskbar;
    std::unique_ptr<TUpdateForm> FForm;
    bool FEnded = false;

    QString Desktop() const { return FHome.filePath(QStringLiteral("Desktop")); }
    QString SetupFile() const { return Desktop() + QStringLiteral("/fennick_amd64.deb"); }

    // Every entry of the desktop folder, hidden ones too, with its bytes.
    QMap<QString, QByteArray> DesktopContents() const
    {
        QMap<QString, QByteArray> contents;
        const QDir dir(Desktop());
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            QFile file(dir.filePath(name));
            contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        return contents;
    }

    void ServeVersion(const QByteArray& text)
    {
        THttpsTestServer::TRoute route;
        route.Body = text;
        route.Headers = {{"Set-Cookie", "visit=42; Path=/"}};
        FServer->Routes.insert(VersionPath, route);
    }

    void ServeSetup(const QByteArray& setup, const QByteArray& signature)
    {
        THttpsTestServer::TRoute route;
        route.Body = setup;
        FServer->Routes.insert(SetupPath, route);
        route.Body = signature;
        FServer->Routes.insert(SignaturePath, route);
    }

    void MakeForm()
    {
        FForm = std::make_unique<TUpdateForm>(FOwner.get(), FTaskbar);
        FForm->SetReleaseKey(FReleaseKey);
        FForm->RequestApplicationEnd = [this] { FEnded = true; };
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    QPushButton* Button(const char* name) const { return FForm->findChild<QPushButton*>(QLatin1String(name)); }

    // Presses Update; the whole operation runs before this returns.
    void RunUpdate()
    {
        MakeForm();
        QTest::mouseClick(Button("GoButton"), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(FPki.Make({QStringLiteral("release"), QStringLiteral("other")}), qPrintable(FPki.Error));
        FReleaseKey = FPki.PublicKey(QStringLiteral("release"));
        QCOMPARE(FReleaseKey.size(), 32);
        FServer = std::make_unique<THttpsTestServer>(FPki.ServerCertificate(), FPki.ServerKey());
        QVERIFY(FServer->Listen());
        // The desktop is a folder of this test's own home.
        qputenv("HOME", QFile::encodeName(FHome.path()));
        QVERIFY(QDir().mkpath(Desktop()));
        QCOMPARE(TUpdateForm::GetSetupFilePath(), QDir::toNativeSeparators(SetupFile()));
    }

    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettings.path());
        ProgramSettings = TProgramSettings{};
        I18nModule = nullptr;
        qputenv("FENNICK_UPDATE_URL", FServer->BaseUrl());
        qputenv("FENNICK_UPDATE_CA", QFile::encodeName(FPki.CaPath()));
        FServer->Reset();
        QDir(Desktop()).removeRecursively();
        QVERIFY(QDir().mkpath(Desktop()));
        FOwner = std::make_unique<QWidget>();
        FOwner->show();
        FTaskbar = std::make_shared<TRecordingTaskbarService>();
        FEnded = false;
    }

    void cleanup()
    {
        FForm.reset();
        FOwner.reset();
        I18nModule = nullptr;
    }

    void builtInLook()
    {
        MakeForm();
        QCOMPARE(FForm->windowTitle(), QStringLiteral("更新"));
        // The designed client area, grown only where the font's lines are taller than designed; fixed border.
        QCOMPARE(FForm->width(), 442);
        QVERIFY2(FForm->height() >= 171 && FForm->height() <= 171 + 6, qPrintable(QString::number(FForm->height())));
        QCOMPARE(FForm->minimumSize(), FForm->maximumSize());
        QCOMPARE(Button("GoButton")->text(), QStringLiteral("更新"));
        QCOMPARE(Button("GoButton")->toolTip(), QStringLiteral("点击此按钮开始更新操作."));
        QCOMPARE(Button("CancelButton")->toolTip(), QStringLiteral("点击此按钮, 取消更新操作并关闭对话框."));
        QVERIFY(Button("GoButton")->hasFocus());
        QVERIFY(Button("GoButton")->isDefault());
        QVERIFY(!FForm->findChild<QProgressBar*>(QStringLiteral("ProgressBar"))->isVisible());
        QVERIFY(!FForm->findChild<QLabel*>(QStringLiteral("ProgressLabel"))->isVisible());
        QVERIFY(FForm->findChild<QLabel*>(QStringLiteral("UpdateInfoLabel"))->font().bold());
        // The buttons stand where they were designed, counted from the bottom, the hidden progress keeping its
        // place beside them.
        const int top = FForm->height() - 14 - 25;
        QCOMPARE(Button("GoButton")->geometry(), QRect(236, top, 91, 25));
        QCOMPARE(Button("CancelButton")->geometry(), QRect(333, top, 91, 25));
        QCOMPARE(FForm->findChild<QProgressBar*>(QStringLiteral("ProgressBar"))->geometry(), QRect(15, top, 202, 25));
    }

    // Cancel, Esc and the close box before anything started: the dialog closes and asks the server nothing.
    void closedBeforeStart_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("close box") << "close";
    }

    void closedBeforeStart()
    {
        QFETCH(QString, how);
        MakeForm();
        if (how == u"Cancel")
            QTest::mouseClick(Button("CancelButton"), Qt::LeftButton);
        else if (how == u"Esc")
            QTest::keyClick(FForm.get(), Qt::Key_Escape);
        else
            FForm->close();
        QVERIFY(!FForm->isVisible());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QVERIFY(FServer->Requests.isEmpty());
    }

    // The version text as the server publishes it, and what the check makes of it against 11 December 2017.
    void versionText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("result");
        const int ok = QDialog::Accepted, cancel = QDialog::Rejected;
        const QStringList newest{NewestInUse};
        const QStringList offer{NewerAvailable, UpdateLater};
        QTest::newRow("the program's own date") << QByteArray("2018.2 (12/11/2017)") << newest << ok;
        QTest::newRow("a day later") << QByteArray("2018.2 (12/12/2017)") << offer << cancel;
        QTest::newRow("a day earlier") << QByteArray("2018.1 (12/10/2017)") << newest << ok;
        QTest::newRow("a later year, no version") << QByteArray("(1/1/2018)") << offer << cancel;
        QTest::newRow("no parenthesis") << QByteArray("2018.3 12/12/2017") << newest << ok;
        QTest::newRow("two parts") << QByteArray("2018.3 (12/2017)") << newest << ok;
        QTest::newRow("four parts") << QByteArray("2018.3 (12/12/2017/1)") << newest << ok;
        QTest::newRow("empty text") << QByteArray("") << newest << ok;
        QTest::newRow("no real day") << QByteArray("2018.3 (11/31/2017)")
                                     << QStringList{ErrorStart + "11/31/2017 is not a valid date\""} << cancel;
        QTest::newRow("no number") << QByteArray("2018.3 (12/xx/2017)")
                                   << QStringList{ErrorStart + "\"xx\" is not a valid integer value\""} << cancel;
        QTest::newRow("day first") << QByteArray("2018.3 (25/12/2017)")
                                   << QStringList{ErrorStart + "25/12/2017 is not a valid date\""} << cancel;
        QTest::newRow("text after the date")
            << QByteArray("2018.3 (12/12/2017) beta")
            << QStringList{ErrorStart + "\"2017 beta\" is not a valid integer value\""} << cancel;
        QTest::newRow("blanks and control characters around")
            << QByteArray("\t \x01 2018.3 (12/12/2017)\x7f \r\n\x02\n") << offer << cancel;
        QTest::newRow("every ) after the ( dropped") << QByteArray("2018.3 (12/1)2/2017))") << offer << cancel;
    }

    void versionText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, boxes);
        QFETCH(int, result);
        ServeVersion(text);
        TDialogAnswers answers(QList<TDialogAnswers::TAnswer>(boxes.size(), ConfirmWith(QMessageBox::No)));
        RunUpdate();
        QCOMPARE(answers.Texts(), boxes);
        if (boxes.first() == NewerAvailable) {
            QCOMPARE(answers.Seen.first().Kind, TDialogKind::Confirmation);
            QCOMPARE(answers.Seen.first().DefaultButton, QMessageBox::Yes);
        }
        QVERIFY(!FForm->isVisible());
        QCOMPARE(FForm->result(), result);
        // Declining the download asks for nothing more and writes nothing.
        QCOMPARE(FServer->Paths(), QList<QByteArray>{VersionPath});
        QVERIFY(DesktopContents().isEmpty());
    }

    // The status line follows the client through a request, in the order of its states; once the installer
    // is being fetched it says so instead.
    void statusLine()
    {
        ServeVersion("2018.3 (12/12/2017)");
        const QByteArray setup = RandomBytes(1000);
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        MakeForm();
        auto* label = FForm->findChild<QLabel*>(QStringLiteral("ProgressLabel"));
        TStatusRecorder recorder(label);
        TDialogAnswers answers({QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok});
        QTest::mouseClick(Button("GoButton"), Qt::LeftButton);

        const QStringList check{QStringLiteral("Resolving hostname 127.0.0.1."),
                                QStringLiteral("Connecting to 127.0.0.1."), QStringLiteral("Connected."),
                                QStringLiteral("Disconnecting."), QStringLiteral("Disconnected.")};
        QCOMPARE(recorder.Texts.mid(0, check.size()), check);
        const QStringList download = recorder.Texts.mid(check.size());
        QVERIFY(!download.isEmpty());
        QCOMPARE(download, QStringList(download.size(), QStringLiteral("正在下载...")));
    }

    // A newer release, downloaded and verified; then the user starts it, or not, or it cannot be started.
    void goodDownload_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("runAnswer");
        QTest::addColumn<bool>("openerRefuses");
        QTest::addColumn<bool>("oldInstaller");
        QTest::addColumn<bool>("redirected");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("ends");
        const QStringList asked{NewerAvailable, RunDownloaded};
        QTest::newRow("run declined: the file stays")
            << QMessageBox::No << false << false << false << (asked + QStringList{RunLater}) << false;
        QTest::newRow("run: handed to the desktop, the program ends")
            << QMessageBox::Yes << false << false << false << asked << true;
        QTest::newRow("run refused by the desktop")
            << QMessageBox::Yes << true << false << false << (asked + QStringList{SetupNotFound}) << false;
        QTest::newRow("an older installer replaced")
            << QMessageBox::No << false << true << false << (asked + QStringList{RunLater}) << false;
        QTest::newRow("installer behind an HTTPS redirect")
            << QMessageBox::No << false << false << true << (asked + QStringList{RunLater}) << false;
    }

    void goodDownload()
    {
        QFETCH(QMessageBox::StandardButton, runAnswer);
        QFETCH(bool, openerRefuses);
        QFETCH(bool, oldInstaller);
        QFETCH(bool, redirected);
        QFETCH(QStringList, boxes);
        QFETCH(bool, ends);
        const QByteArray version = "2018.3 (12/12/2017)";
        const QByteArray setup = RandomBytes(300 * 1024 + 7);
        ServeVersion(version);
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        if (redirected) {
            FServer->Routes.insert("/mirror/fennick_amd64.deb", FServer->Routes.take(SetupPath));
            THttpsTestServer::TRoute moved;
            moved.Status = 302;
            moved.Reason = "Found";
            moved.Headers = {{"Location", FServer->BaseUrl() + "/mirror/fennick_amd64.deb"}};
            FServer->Routes.insert(SetupPath, moved);
        }
        if (oldInstaller) {
            QFile old(SetupFile());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older installer");
        }

        TFileOpener opener(openerRefuses);
        QList<TDialogAnswers::TAnswer> given{QMessageBox::Yes};
        given += QList<TDialogAnswers::TAnswer>(boxes.size() - 1, ConfirmWith(runAnswer));
        TDialogAnswers answers(given);
        RunUpdate();

        QCOMPARE(answers.Texts(), boxes);
        QCOMPARE(answers.Seen.at(1).DefaultButton, QMessageBox::Yes);
        QCOMPARE(FEnded, ends);
        QCOMPARE(opener.Opened, runAnswer == QMessageBox::Yes && !openerRefuses
                                    ? QList<QUrl>{QUrl::fromLocalFile(SetupFile())}
                                    : QList<QUrl>{});
        // Only the verified installer on the desktop, byte for byte; no temporary file beside it.
        const QMap<QString, QByteArray> desktop = DesktopContents();
        QCOMPARE(desktop.keys(), QStringList{QStringLiteral("fennick_amd64.deb")});
        QVERIFY(desktop.first() == setup);
        QVERIFY(!FForm->isVisible());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));

        // The requests: the signature was asked for, and every request carried the client's headers and,
        // after the first, the cookie the server set.
        QVERIFY(FServer->Paths().contains(SignaturePath));
        QCOMPARE(FServer->Paths().first(), VersionPath);
        QCOMPARE(FServer->Paths().last(), redirected ? QByteArray("/mirror/fennick_amd64.deb") : SetupPath);
        for (qsizetype i = 0; i < FServer->Requests.size(); ++i) {
            const THttpsTestServer::TRequest& request = FServer->Requests.at(i);
            QCOMPARE(request.Method, QByteArray("GET"));
            QCOMPARE(request.Headers.value("accept"), QByteArray("text/html, */*"));
            const QByteArray agent = request.Headers.value("user-agent");
            QVERIFY2(std::all_of(agent.cbegin(), agent.cend(), [](char c) { return c >= 0x20 && c < 0x7f; }),
                     agent.constData());
            QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(agent)), QStringLiteral("Mozilla (兼容)"));
            if (i > 0)
                QCOMPARE(request.Headers.value("cookie"), QByteArray("visit=42"));
        }

        // The work events drove the taskbar for each request against its own total, and took it off at the end.
        const QStringList& calls = FTaskbar->Calls;
        QVERIFY2(calls.contains(QStringLiteral("value %1/%1").arg(version.size())), qPrintable(calls.join(u',')));
        QVERIFY2(calls.contains(QStringLiteral("value %1/%1").arg(setup.size())), qPrintable(calls.join(u',')));
        QCOMPARE(calls.last(), QStringLiteral("state 0"));
        QVERIFY(FTaskbar->Windows.contains(quintptr(FOwner->winId())));
    }

    // Every way the download can go wrong: the error box names it, and the desktop stays as it was.
    void failedDownload_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("oldInstaller");
        QTest::addColumn<QString>("message");
        const QString setupUrl = QString::fromLatin1(FServer->BaseUrl() + SetupPath);
        QTest::newRow("wrong signature") << "wrong signature" << false
                                         << "The installer's signature does not match the release key";
        QTest::newRow("signed with another key")
            << "other key" << false << "The installer's signature does not match the release key";
        QTest::newRow("wrong signature, an older installer kept")
            << "wrong signature" << true << "The installer's signature does not match the release key";
        QTest::newRow("missing signature")
            << "missing signature" << false << "The installer's signature could not be fetched: HTTP 404 Not Found";
        QTest::newRow("malformed signature")
            << "short signature" << false << "The installer's signature is malformed (10 bytes, not 64)";
        QTest::newRow("truncated transfer") << "truncated" << false << "";
        QTest::newRow("truncated transfer, an older installer kept") << "truncated" << true << "";
        QTest::newRow("installer redirected to plain HTTP")
            << "http redirect" << false
            << "The server redirected to http://127.0.0.1/fennick_amd64.deb, which is not HTTPS; the redirect was "
               "refused.";
        QTest::newRow("installer not found") << "no installer" << false << "HTTP 404 Not Found";
    }

    void failedDownload()
    {
        QFETCH(QString, fault);
        QFETCH(bool, oldInstaller);
        QFETCH(QString, message);
        const QByteArray setup = RandomBytes(200 * 1024);
        ServeVersion("2018.3 (12/12/2017)");
        QByteArray signature = FPki.Sign(setup, QStringLiteral("release"));
        if (fault == u"wrong signature")
            signature = FPki.Sign(setup + 'x', QStringLiteral("release"));
        else if (fault == u"other key")
            signature = FPki.Sign(setup, QStringLiteral("other"));
        else if (fault == u"short signature")
            signature = signature.left(10);
        ServeSetup(setup, signature);
        if (fault == u"missing signature")
            FServer->Routes.remove(SignaturePath);
        if (fault == u"no installer")
            FServer->Routes.remove(SetupPath);
        if (fault == u"truncated")
            FServer->Routes[SetupPath].Mode = THttpsTestServer::TRoute::Truncated;
        if (fault == u"http redirect") {
            THttpsTestServer::TRoute& route = FServer->Routes[SetupPath];
            route.Status = 301;
            route.Reason = "Moved Permanently";
            route.Headers = {{"Location", "http://127.0.0.1/fennick_amd64.deb"}};
        }
        if (oldInstaller) {
            QFile old(SetupFile());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older installer");
        }
        const QMap<QString, QByteArray> before = DesktopContents();

        TDialogAnswers answers({QMessageBox::Yes, QMessageBox::Ok});
        RunUpdate();

        QCOMPARE(answers.Seen.size(), 2);
        const QString error = answers.Seen.at(1).Text;
        QCOMPARE(answers.Seen.at(1).Kind, TDialogKind::Error);
        QVERIFY2(error.startsWith(ErrorStart), qPrintable(error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(DesktopContents(), before);
        QVERIFY(!FForm->isVisible());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QVERIFY(!FEnded);
    }

    // Failures of the first request: the error box, no question, nothing written.
    void failedCheck_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        QTest::newRow("version text not found") << "404"
                                                << "HTTP 404 Not Found" << 1;
        QTest::newRow("redirected to plain HTTP")
            << "http redirect"
            << "The server redirected to http://127.0.0.1/Version.txt, which is not HTTPS; the redirect was refused."
            << 1;
        // The handshake fails before any request is read.
        QTest::newRow("server certificate not trusted") << "untrusted"
                                                        << "SSL handshake failed" << 0;
        QTest::newRow("plain HTTP base address") << "http base"
                                                 << "Updates come over HTTPS only" << 0;
        QTest::newRow("extra CA file unreadable") << "bad ca"
                                                  << "No certificate could be read from" << 0;
    }

    void failedCheck()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(int, requests);
        ServeVersion("2018.3 (12/12/2017)");
        if (fault == u"404")
            FServer->Routes.remove(VersionPath);
        if (fault == u"http redirect") {
            THttpsTestServer::TRoute& route = FServer->Routes[VersionPath];
            route.Status = 302;
            route.Reason = "Found";
            route.Headers = {{"Location", "http://127.0.0.1/Version.txt"}};
        }
        if (fault == u"untrusted")
            qunsetenv("FENNICK_UPDATE_CA");
        if (fault == u"bad ca")
            qputenv("FENNICK_UPDATE_CA", QFile::encodeName(FHome.filePath(QStringLiteral("no-such-ca.pem"))));
        if (fault == u"http base")
            qputenv("FENNICK_UPDATE_URL", "http://127.0.0.1:" + QByteArray::number(FServer->Port()));

        TDialogAnswers answers({QMessageBox::Ok});
        RunUpdate();

        QCOMPARE(answers.Seen.size(), 1);
        QCOMPARE(answers.Seen.first().Kind, TDialogKind::Error);
        QVERIFY2(answers.Texts().first().startsWith(ErrorStart + message), qPrintable(answers.Texts().first()));
        QCOMPARE(FServer->Requests.size(), requests);
        QVERIFY(DesktopContents().isEmpty());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
    }

    // A cancel while the installer arrives drops the transfer at the next block; the dialog stays until the
    // operation has ended with the error box, and no file of either name is left.
    void cancelDuringDownload_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("close box") << "close";
    }

    void cancelDuringDownload()
    {
        QFETCH(QString, how);
        const QByteArray setup = RandomBytes(1024 * 1024);
        ServeVersion("2018.3 (12/12/2017)");
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        THttpsTestServer::TRoute& route = FServer->Routes[SetupPath];
        route.Mode = THttpsTestServer::TRoute::Slow;
        route.BlockSize = 16 * 1024;
        const QMap<QString, QByteArray> before = DesktopContents();

        MakeForm();
        auto* bar = FForm->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
        auto* label = FForm->findChild<QLabel*>(QStringLiteral("ProgressLabel"));
        bool pressed = false;
        QString labelWhileDownloading;
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (pressed || bar->maximum() != setup.size() || value < 4 * 16 * 1024)
                return;
            pressed = true;
            labelWhileDownloading = label->text();
            if (how == u"Cancel")
                QTest::mouseClick(Button("CancelButton"), Qt::LeftButton);
            else if (how == u"Esc")
                QTest::keyClick(FForm.get(), Qt::Key_Escape);
            else
                FForm->close();
        });
        bool visibleAtError = false;
        TDialogAnswers answers({QMessageBox::Yes, [&](const TDialogRequest&) {
                                    visibleAtError = FForm->isVisible();
                                    return QMessageBox::Ok;
                                }});
        QTest::mouseClick(Button("GoButton"), Qt::LeftButton);

        QVERIFY(pressed);
        QCOMPARE(labelWhileDownloading, QStringLiteral("正在下载..."));
        QCOMPARE(answers.Seen.size(), 2);
        // Reported as a failure of the request, in the client's words.
        QCOMPARE(answers.Texts().at(1), ErrorStart + QStringLiteral("Operation canceled\""));
        QVERIFY(visibleAtError);
        QVERIFY(!FForm->isVisible());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QCOMPARE(DesktopContents(), before);
        // The transfer was dropped, not read to its end.
        QVERIFY2(FServer->BytesSent.value(SetupPath) < setup.size(),
                 qPrintable(QString::number(FServer->BytesSent.value(SetupPath))));
    }

    void translated()
    {
        const QString program = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        TI18nModule module(program, QStringLiteral("es-ES"));
        I18nModule = &module;
        QVERIFY(module.Localizer->HasCatalog());
        ServeVersion("2018.2 (12/11/2017)");
        TDialogAnswers answers({QMessageBox::Ok});
        MakeForm();
        const QStringList mismatches = CatalogMismatches(*module.Localizer, *FForm->Translator);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Actualizar"));
        QCOMPARE(Button("CancelButton")->text(), QStringLiteral("Cancelar"));
        QTest::mouseClick(Button("GoButton"), Qt::LeftButton);
        QCOMPARE(answers.Texts(),
                 QStringList{QStringLiteral("¡Enhorabuena! Está usando la versión más reciente de Fennick.")});
        FForm.reset();
        I18nModule = nullptr;
    }

    // F4 on the frame window shows the dialog modally above it and destroys it when it closes.
    void openedByTheFrameWindow()
    {
        TMainForm main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        TMainFormDriver driver(main);
        QCOMPARE(driver.Action("UpdateAction")->shortcut(), QKeySequence(Qt::Key_F4));
        QPointer<TUpdateForm> seen;
        bool modal = false;
        QWidget* owner = nullptr;
        QMetaObject::invokeMethod(
            &main,
            [&] {
                seen = qobject_cast<TUpdateForm*>(QApplication::activeModalWidget());
                if (!seen)
                    return;
                modal = seen->isModal();
                owner = seen->parentWidget();
                QTest::keyClick(seen.data(), Qt::Key_Escape);
            },
            Qt::QueuedConnection);
        driver.Trigger("UpdateAction");
        QVERIFY(modal);
        QCOMPARE(owner, &main);
        QVERIFY(seen.isNull());
        QVERIFY(FServer->Requests.isEmpty());
        QVERIFY(driver.Action("UpdateAction")->isEnabled());
    }
};

QTEST_MAIN(TestUpdateForm)
#include "test_updateform.moc"
