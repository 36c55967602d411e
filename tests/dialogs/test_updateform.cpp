/*
 * Drives the update dialog end to end against a local HTTPS test server. Each test serves the
 * version text, the installer, its signature and a signed release announcement under fixed paths,
 * scripts the answers to the message boxes and presses the dialog's buttons. It then checks the
 * boxes' texts, the server's request log, the desktop folder and the dialog's result. initTestCase
 * makes the keys and the server once and points HOME at a temporary folder; init resets settings,
 * environment, routes and desktop before every test, and cleanup destroys the dialog before its
 * owner. Other tests read the announcement parser directly, run the release script, load
 * translations or open the dialog from the frame window.
 */
#include "HttpsTestServer.h"
#include "TestPki.h"
#include "capture/MainForm.h"
#include "dialogs/I18nModule.h"
#include "dialogs/UpdateAnnouncement.h"
#include "dialogs/UpdateForm.h"
#include "shell/ProgramConfig.h"
#include "support/CatalogCheck.h"
#include "support/DialogAnswers.h"
#include "support/MainFormDriver.h"
#include "support/RecordingTaskbarService.h"
#include "support/UrlCatcher.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

// Paths the test server answers on; the dialog asks for them under the base URL that init puts
// into the environment, and the tests compare the server's request log against them.
const QByteArray VersionPath = "/Wexlo/Sites/Main/Views/Data/Fennick/Version.txt";
const QByteArray SetupPath = "/Wexlo/Sites/Main/Views/Files/fennick_amd64.deb";
// Each signature lives at its file's path with ".sig" appended, so a test can remove or replace
// one route without touching the other.
const QByteArray SignaturePath = SetupPath + ".sig";
const QByteArray AnnouncementPath = "/Wexlo/Sites/Main/Views/Data/Fennick/Announcement.txt";
const QByteArray AnnouncementSignaturePath = AnnouncementPath + ".sig";

// Every error box in the built-in language starts with this and closes the quote after the
// failure's own text, so tests check either the prefix or the whole text with the closing quote.
const QString ErrorStart = QStringLiteral("抱歉, 发生错误: \"");
// The texts of the other boxes in the built-in language, compared whole against what
// TDialogAnswers recorded.
const QString NewerAvailable = QStringLiteral("有可用的 Fennick 新版本, 你想现在就下载?");
const QString UpdateLater = QStringLiteral("好的! 您可以稍后执行 Fennick 更新安装程序.");
const QString RunDownloaded = QStringLiteral("你想执行下载的安装程序?");
const QString SetupNotFound = QStringLiteral("抱歉, 无法找到可下载的可执行文件. 请尝试再次更新.");
const QString RunLater = QStringLiteral("好的! 您可以稍后执行下载 Fennick 安装程序.");
const QString NewestInUse = QStringLiteral("恭喜! 您正在使用最新版本的 Fennick!");
// What the error box says when Cancel, Esc or the close box ends a request: the network client's
// own words inside the quotes.
const QString Canceled = ErrorStart + QStringLiteral("Operation canceled\"");

// Set in the child process that runs a test under a file size limit.
const char* const FileSizeLimitVariable = "FENNICK_TEST_FILE_SIZE_LIMIT";

// Every status the label is given: the label carries the whole text as its tooltip, also when it is cut.
class TStatusRecorder : public QObject
{
public:
    // Installs itself as an event filter of the label, so each ToolTipChange of that label is
    // seen; Texts keeps them in order, repeats included.
    explicit TStatusRecorder(QLabel* label) : FLabel(label) { label->installEventFilter(this); }
    QStringList Texts;

protected:
    // Qt sends ToolTipChange after the new tooltip is set, so toolTip() already holds the new text
    // here; returning false lets the label handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FLabel && event->type() == QEvent::ToolTipChange)
            Texts << FLabel->toolTip();
        return false;
    }

private:
    QLabel* FLabel;
};

// Fills an uninitialized array of size bytes with values from 0 to 255 from the global generator,
// so an installer's contents follow no pattern that a wrong or cut transfer could match.
QByteArray RandomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The release announcement of an installer, as the release script writes it.
QByteArray Announcement(const QByteArray& setup, const QByteArray& date = "2017-12-12",
                        const QByteArray& name = "fennick_amd64.deb")
{
    // Five lines, each ending in a newline: the size in decimal bytes and the SHA-256 as lowercase
    // hex from toHex. For a 1000-byte installer the size line is "installer-size: 1000".
    // releaseScript compares the script's output to this byte for byte, so both must keep the same
    // form.
    return "Fennick release announcement 1\nrelease-date: " + date + "\ninstaller: " + name +
           "\ninstaller-size: " + QByteArray::number(setup.size()) +
           "\ninstaller-sha256: " + QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex() + "\n";
}

// Answers a confirmation with answer and every other box with OK.
TDialogAnswers::TAnswer ConfirmWith(QMessageBox::StandardButton answer)
{
    // The lambda holds answer by value; given in a list, it answers the question box of its place
    // with answer and any information or error box in that place with OK.
    return [answer](const TDialogRequest& request) {
        return request.Kind == TDialogKind::Confirmation ? answer : QMessageBox::Ok;
    };
}

} // namespace

// Qt Test runs each private slot as a test, calling init before and cleanup after every test
// function and every data row.
class TestUpdateForm : public QObject
{
    Q_OBJECT

private:
    // Holds the "release" and "other" key pairs, the server's certificate and key, and the CA
    // file; built once in initTestCase.
    TTestPki FPki;
    // Becomes HOME for the whole run, so the dialog's desktop folder is inside it.
    QTemporaryDir FHome;
    // QSettings' user scope is pointed here in init, so settings the dialog reads or writes stay
    // in this folder.
    QTemporaryDir FSettings;
    std::unique_ptr<THttpsTestServer> FServer;
    // The 32-byte public key of "release"; each dialog gets it through SetReleaseKey before it is
    // shown.
    QByteArray FReleaseKey;
    // The dialog's parent, made anew for every test; its window id must reach the taskbar service.
    std::unique_ptr<QWidget> FOwner;
    // Shared with the dialog, which drives it; its Calls and Windows are checked after a download.
    std::shared_ptr<TRecordingTaskbarService> FTaskbar;
    // Declared after FOwner, so on destruction the dialog goes first; cleanup keeps that order
    // too, since the owner would otherwise delete its child behind this pointer.
    std::unique_ptr<TUpdateForm> FForm;
    // Set by the dialog's RequestApplicationEnd callback instead of the program ending; cleared in
    // init.
    bool FEnded = false;

    // The same folder the dialog's GetSetupFilePath resolves into once HOME is set, as
    // initTestCase checks.
    QString Desktop() const { return FHome.filePath(QStringLiteral("Desktop")); }
    QString SetupFile() const { return Desktop() + QStringLiteral("/fennick_amd64.deb"); }

    // Every entry of the desktop folder, hidden ones too, with its bytes.
    QMap<QString, QByteArray> DesktopContents() const
    {
        // Lists hidden and system entries too, so a leftover temporary file beside the installer
        // would show; an entry that cannot be opened still counts, with a marker for its bytes.
        QMap<QString, QByteArray> contents;
        const QDir dir(Desktop());
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            QFile file(dir.filePath(name));
            contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        return contents;
    }

    // Replaces any earlier version route; the Set-Cookie header lets goodDownload check that every
    // later request sent the cookie back.
    void ServeVersion(const QByteArray& text)
    {
        THttpsTestServer::TRoute route;
        route.Body = text;
        route.Headers = {{"Set-Cookie", "visit=42; Path=/"}};
        FServer->Routes.insert(VersionPath, route);
    }

    // One route object serves both paths, only its body changed; insert replaces earlier routes,
    // so a call after ServeSetup overrides the announcement it served.
    void ServeAnnouncement(const QByteArray& text, const QByteArray& signature)
    {
        THttpsTestServer::TRoute route;
        route.Body = text;
        FServer->Routes.insert(AnnouncementPath, route);
        route.Body = signature;
        FServer->Routes.insert(AnnouncementSignaturePath, route);
    }

    // The installer, its signature, and the release key's announcement of it for 12 December 2017.
    void ServeSetup(const QByteArray& setup, const QByteArray& signature)
    {
        // The announcement is always made from setup itself and signed with the release key; tests
        // that need another announcement call ServeAnnouncement afterwards.
        THttpsTestServer::TRoute route;
        route.Body = setup;
        FServer->Routes.insert(SetupPath, route);
        route.Body = signature;
        FServer->Routes.insert(SignaturePath, route);
        const QByteArray announcement = Announcement(setup);
        ServeAnnouncement(announcement, FPki.Sign(announcement, QStringLiteral("release")));
    }

    // Presses Cancel, Esc or the close box.
    void Interrupt(const QString& how)
    {
        // Anything but "Cancel" or "Esc" closes the dialog through close(), as the close box
        // would; Esc reaches the dialog as a key press, which QDialog takes as reject.
        if (how == u"Cancel")
            QTest::mouseClick(Button("CancelButton"), Qt::LeftButton);
        else if (how == u"Esc")
            QTest::keyClick(FForm.get(), Qt::Key_Escape);
        else
            FForm->close();
    }

    // Replaces any earlier dialog; the release key is set before the dialog is shown, and the end
    // request only sets FEnded, so accepting to run the installer does not end the test process.
    void MakeForm()
    {
        FForm = std::make_unique<TUpdateForm>(FOwner.get(), FTaskbar);
        FForm->SetReleaseKey(FReleaseKey);
        FForm->RequestApplicationEnd = [this] { FEnded = true; };
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    // Finds a button by object name; null when the dialog has no such button.
    QPushButton* Button(const char* name) const { return FForm->findChild<QPushButton*>(QLatin1String(name)); }

    // Presses Update; the whole operation runs before this returns.
    void RunUpdate()
    {
        MakeForm();
        // The boxes that follow are answered by the TDialogAnswers the caller made before this
        // call.
        QTest::mouseClick(Button("GoButton"), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Error says why making the keys failed, printed with the failure.
        QVERIFY2(FPki.Make({QStringLiteral("release"), QStringLiteral("other")}), qPrintable(FPki.Error));
        FReleaseKey = FPki.PublicKey(QStringLiteral("release"));
        QCOMPARE(FReleaseKey.size(), 32);
        // The server's certificate is trusted only through the CA file that init names in the
        // environment; failedCheck's "untrusted" row drops that variable.
        FServer = std::make_unique<THttpsTestServer>(FPki.ServerCertificate(), FPki.ServerKey());
        QVERIFY(FServer->Listen());
        // The desktop is a folder of this test's own home.
        qputenv("HOME", QFile::encodeName(FHome.path()));
        // Made here and again in init, since each test removes the desktop folder with all it
        // holds.
        QVERIFY(QDir().mkpath(Desktop()));
        // Binds every desktop check to the place the dialog really writes its installer.
        QCOMPARE(TUpdateForm::GetSetupFilePath(), QDir::toNativeSeparators(SetupFile()));
    }

    void init()
    {
        // Each test starts with default program settings and, with I18nModule null, with the
        // built-in texts the constants above hold.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettings.path());
        ProgramSettings = TProgramSettings{};
        I18nModule = nullptr;
        // Read by the dialog for each run; failedCheck changes them and init sets them back before
        // the next test.
        qputenv("FENNICK_UPDATE_URL", FServer->BaseUrl());
        qputenv("FENNICK_UPDATE_CA", QFile::encodeName(FPki.CaPath()));
        // Routes and logs start empty for each test, so checks of Requests and Paths see only this
        // test's requests.
        FServer->Reset();
        QDir(Desktop()).removeRecursively();
        QVERIFY(QDir().mkpath(Desktop()));
        // Shown, so the dialog has a visible owner with a native window id for the taskbar check.
        FOwner = std::make_unique<QWidget>();
        FOwner->show();
        FTaskbar = std::make_shared<TRecordingTaskbarService>();
        FEnded = false;
    }

    void cleanup()
    {
        // The dialog first, while its owner still exists; the global translator pointer is cleared
        // as tests may leave it set to a module that is gone.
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
        // Progress bar and progress label stay hidden until an update starts.
        QVERIFY(!FForm->findChild<QProgressBar*>(QStringLiteral("ProgressBar"))->isVisible());
        QVERIFY(!FForm->findChild<QLabel*>(QStringLiteral("ProgressLabel"))->isVisible());
        QVERIFY(FForm->findChild<QLabel*>(QStringLiteral("UpdateInfoLabel"))->font().bold());
        // The buttons stand where they were designed, counted from the bottom, the hidden progress keeping its
        // place beside them.
        const int top = FForm->height() - 14 - 25;
        // Cancel starts 6 pixels after Update ends (236 + 91 + 6 = 333); the progress bar spans 15
        // to 217, left of both.
        QCOMPARE(Button("GoButton")->geometry(), QRect(236, top, 91, 25));
        QCOMPARE(Button("CancelButton")->geometry(), QRect(333, top, 91, 25));
        QCOMPARE(FForm->findChild<QProgressBar*>(QStringLiteral("ProgressBar"))->geometry(), QRect(15, top, 202, 25));
    }

    // Cancel, Esc and the close box before anything started: the dialog closes and asks the server nothing.
    void closedBeforeStart_data()
    {
        // One row per way of closing; the test names the same three cases as Interrupt.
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
        // Closed by any of the three, the dialog is rejected and the server has no request in its
        // log.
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
        // Only the "newest" answer accepts the dialog; declining an offered download leaves it
        // rejected.
        const int ok = QDialog::Accepted, cancel = QDialog::Rejected;
        const QStringList newest{NewestInUse};
        const QStringList offer{NewerAvailable, UpdateLater};
        // The program's own date is 12/11/2017; equal to it counts as newest, not as newer.
        QTest::newRow("the program's own date") << QByteArray("2018.2 (12/11/2017)") << newest << ok;
        QTest::newRow("a day later") << QByteArray("2018.2 (12/12/2017)") << offer << cancel;
        // Only the date in parentheses decides; the version number before it plays no part.
        QTest::newRow("a day earlier") << QByteArray("2018.1 (12/10/2017)") << newest << ok;
        QTest::newRow("a later year, no version") << QByteArray("(1/1/2018)") << offer << cancel;
        // Texts that yield no date of three parts, the empty one too, are taken as "no newer
        // release" without an error.
        QTest::newRow("no parenthesis") << QByteArray("2018.3 12/12/2017") << newest << ok;
        QTest::newRow("two parts") << QByteArray("2018.3 (12/2017)") << newest << ok;
        QTest::newRow("four parts") << QByteArray("2018.3 (12/12/2017/1)") << newest << ok;
        QTest::newRow("empty text") << QByteArray("") << newest << ok;
        // Parts are read month/day/year: 11/31 is no real day, and 25 as a month makes 25/12/2017
        // no date.
        QTest::newRow("no real day") << QByteArray("2018.3 (11/31/2017)")
                                     << QStringList{ErrorStart + "11/31/2017 is not a valid date\""} << cancel;
        QTest::newRow("no number") << QByteArray("2018.3 (12/xx/2017)")
                                   << QStringList{ErrorStart + "\"xx\" is not a valid integer value\""} << cancel;
        QTest::newRow("day first") << QByteArray("2018.3 (25/12/2017)")
                                   << QStringList{ErrorStart + "25/12/2017 is not a valid date\""} << cancel;
        // Everything after "(" is split at "/": the year part here runs to the end of the text,
        // "2017 beta", and is no integer.
        QTest::newRow("text after the date")
            << QByteArray("2018.3 (12/12/2017) beta")
            << QStringList{ErrorStart + "\"2017 beta\" is not a valid integer value\""} << cancel;
        // Blanks and control characters around the text are trimmed before it is read, so this
        // still names 12/12/2017.
        QTest::newRow("blanks and control characters around")
            << QByteArray("\t \x01 2018.3 (12/12/2017)\x7f \r\n\x02\n") << offer << cancel;
        // Every ")" is removed: "(12/1)2/2017))" becomes 12/12/2017, a day newer than the program.
        QTest::newRow("every ) after the ( dropped") << QByteArray("2018.3 (12/1)2/2017))") << offer << cancel;
    }

    void versionText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, boxes);
        QFETCH(int, result);
        ServeVersion(text);
        // As many answers as expected boxes, each question answered No, so an offered download is
        // declined.
        TDialogAnswers answers(QList<TDialogAnswers::TAnswer>(boxes.size(), ConfirmWith(QMessageBox::No)));
        RunUpdate();
        QCOMPARE(answers.Texts(), boxes);
        // The offer's question must propose Yes as its default button.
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
        // Yes to the offer, No to running the installer, OK to the box that follows.
        TDialogAnswers answers({QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok});
        QTest::mouseClick(Button("GoButton"), Qt::LeftButton);

        // The client's states during the version request, in order, each naming the server's host
        // 127.0.0.1.
        const QStringList check{QStringLiteral("正在解析主机名 127.0.0.1."), QStringLiteral("正在连接到 127.0.0.1."),
                                QStringLiteral("已连接."), QStringLiteral("正在断开连接."),
                                QStringLiteral("已断开连接.")};
        QCOMPARE(recorder.Texts.mid(0, check.size()), check);
        // Every tooltip recorded after those five must be the one downloading text, and there must
        // be at least one.
        const QStringList download = recorder.Texts.mid(check.size());
        QVERIFY(!download.isEmpty());
        QCOMPARE(download, QStringList(download.size(), QStringLiteral("正在下载...")));
    }

    // A newer release, downloaded and verified; then the user starts it, or not, or it cannot be started.
    void goodDownload_data()
    {
        // runAnswer answers the run question; openerRefuses makes the desktop refuse to open the
        // file; oldInstaller puts a file of the same name on the desktop first; redirected serves
        // the installer behind a 302.
        QTest::addColumn<QMessageBox::StandardButton>("runAnswer");
        QTest::addColumn<bool>("openerRefuses");
        QTest::addColumn<bool>("oldInstaller");
        QTest::addColumn<bool>("redirected");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("ends");
        const QStringList asked{NewerAvailable, RunDownloaded};
        // Declining to run adds the "run later" box; a refused opener adds the "setup not found"
        // box; an accepted run adds none and ends the program.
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
        // 307,207 bytes, so the installer is not a whole number of any power-of-two block.
        const QByteArray setup = RandomBytes(300 * 1024 + 7);
        ServeVersion(version);
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        // The installer moves to /mirror on the same HTTPS server; its old path answers 302 with a
        // Location there.
        if (redirected) {
            FServer->Routes.insert("/mirror/fennick_amd64.deb", FServer->Routes.take(SetupPath));
            THttpsTestServer::TRoute moved;
            moved.Status = 302;
            moved.Reason = "Found";
            moved.Headers = {{"Location", FServer->BaseUrl() + "/mirror/fennick_amd64.deb"}};
            FServer->Routes.insert(SetupPath, moved);
        }
        // The older file must be replaced by the verified installer.
        if (oldInstaller) {
            QFile old(SetupFile());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older installer");
        }

        // Takes the installer the program hands to the desktop, so no package installer starts; or refuses it.
        TUrlCatcher opener({QStringLiteral("file")}, openerRefuses ? TUrlCatcher::Refuse : TUrlCatcher::Catch);
        // ExpectRefusal is called only for the rows where the opener refuses.
        if (openerRefuses)
            TUrlCatcher::ExpectRefusal();
        // Yes to the offer, then one answer for each later box. For the declined row, three boxes
        // give Yes then two ConfirmWith(No): No to the run question and OK to the "run later" box.
        QList<TDialogAnswers::TAnswer> given{QMessageBox::Yes};
        given += QList<TDialogAnswers::TAnswer>(boxes.size() - 1, ConfirmWith(runAnswer));
        TDialogAnswers answers(given);
        RunUpdate();

        QCOMPARE(answers.Texts(), boxes);
        // The run question proposes Yes by default.
        QCOMPARE(answers.Seen.at(1).DefaultButton, QMessageBox::Yes);
        QCOMPARE(FEnded, ends);
        // The opener got exactly the installer's local file URL when running was accepted and not
        // refused, otherwise nothing.
        QCOMPARE(opener.Opened, runAnswer == QMessageBox::Yes && !openerRefuses
                                    ? QList<QUrl>{QUrl::fromLocalFile(SetupFile())}
                                    : QList<QUrl>{});
        // Only the verified installer on the desktop, byte for byte; no temporary file beside it.
        const QMap<QString, QByteArray> desktop = DesktopContents();
        QCOMPARE(desktop.keys(), QStringList{QStringLiteral("fennick_amd64.deb")});
        QVERIFY(desktop.first() == setup);
        QVERIFY(!FForm->isVisible());
        // The dialog ends rejected even after a good download.
        QCOMPARE(FForm->result(), int(QDialog::Rejected));

        // The requests: the signature was asked for, and every request carried the client's headers and,
        // after the first, the cookie the server set.
        QVERIFY(FServer->Paths().contains(SignaturePath));
        // The version text comes first and the installer itself last, at the mirror path when
        // redirected.
        QCOMPARE(FServer->Paths().first(), VersionPath);
        // The announcement and its signature came before anything of the installer was asked for.
        const QList<QByteArray> paths = FServer->Paths();
        QVERIFY(paths.contains(AnnouncementPath) && paths.contains(AnnouncementSignaturePath));
        QVERIFY(paths.indexOf(AnnouncementPath) < paths.indexOf(SignaturePath));
        QVERIFY(paths.indexOf(AnnouncementSignaturePath) < paths.indexOf(SignaturePath));
        QCOMPARE(FServer->Paths().last(), redirected ? QByteArray("/mirror/fennick_amd64.deb") : SetupPath);
        // Every request is a GET with the client's Accept header and a User-Agent of printable
        // ASCII whose percent-decoding gives the expected text.
        for (qsizetype i = 0; i < FServer->Requests.size(); ++i) {
            const THttpsTestServer::TRequest& request = FServer->Requests.at(i);
            QCOMPARE(request.Method, QByteArray("GET"));
            QCOMPARE(request.Headers.value("accept"), QByteArray("text/html, */*"));
            const QByteArray agent = request.Headers.value("user-agent");
            QVERIFY2(std::all_of(agent.cbegin(), agent.cend(), [](char c) { return c >= 0x20 && c < 0x7f; }),
                     agent.constData());
            QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(agent)), QStringLiteral("Mozilla (兼容)"));
            // The first request has no cookie yet; each later one sends back the cookie the
            // version route set.
            if (i > 0)
                QCOMPARE(request.Headers.value("cookie"), QByteArray("visit=42"));
        }

        // The work events drove the taskbar for each request against its own total, and took it off at the end.
        const QStringList& calls = FTaskbar->Calls;
        // A full "value N/N" for the version text's 19 bytes and for the installer's 307,207,
        // proving each request's progress counted against its own total.
        QVERIFY2(calls.contains(QStringLiteral("value %1/%1").arg(version.size())), qPrintable(calls.join(u',')));
        QVERIFY2(calls.contains(QStringLiteral("value %1/%1").arg(setup.size())), qPrintable(calls.join(u',')));
        // The last taskbar call clears the state, and the owner's window was the one driven.
        QCOMPARE(calls.last(), QStringLiteral("state 0"));
        QVERIFY(FTaskbar->Windows.contains(quintptr(FOwner->winId())));
    }

    // Every way the download can go wrong: the error box names it, and the desktop stays as it was.
    void failedDownload_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("oldInstaller");
        QTest::addColumn<QString>("message");
        // The text of the overrun message names the installer's full URL, built from the base
        // address and path.
        const QString setupUrl = QString::fromLatin1(FServer->BaseUrl() + SetupPath);
        // Both a signature of other bytes and a signature by the other key fail the same check
        // against the release key.
        QTest::newRow("wrong signature") << "wrong signature" << false << "安装程序的签名与发布密钥不符, 下载已被丢弃.";
        QTest::newRow("signed with another key")
            << "other key" << false << "安装程序的签名与发布密钥不符, 下载已被丢弃.";
        QTest::newRow("wrong signature, an older installer kept")
            << "wrong signature" << true << "安装程序的签名与发布密钥不符, 下载已被丢弃.";
        QTest::newRow("missing signature")
            << "missing signature" << false << "无法获取安装程序的签名: HTTP 404 Not Found";
        // A signature cut to 10 bytes is refused for its length before any check of the key.
        QTest::newRow("malformed signature")
            << "short signature" << false << "安装程序的签名格式有误 (10 字节, 而不是 64).";
        // An empty message, which any text contains, so these rows check only that an error box
        // came and the desktop is unchanged.
        QTest::newRow("truncated transfer") << "truncated" << false << "";
        QTest::newRow("truncated transfer, an older installer kept") << "truncated" << true << "";
        QTest::newRow("installer redirected to plain HTTP")
            << "http redirect" << false
            << "服务器重定向到 http://127.0.0.1/fennick_amd64.deb, 它不是 HTTPS; 重定向已被拒绝.";
        QTest::newRow("installer not found") << "no installer" << false << "HTTP 404 Not Found";
        // Only a 200 answer carries the installer: another final answer is refused, whatever its body.
        QTest::newRow("a final 300 without a Location") << "300" << false << "HTTP 300 Multiple Choices\"";
        QTest::newRow("a final 300, an older installer kept") << "300" << true << "HTTP 300 Multiple Choices\"";
        // The installer is what the release key announced, or nothing.
        QTest::newRow("announced one byte larger")
            << "announced size" << false << "安装程序有 204800 字节, 而发布公告为 204801 字节, 下载已被丢弃.";
        QTest::newRow("announced with another hash")
            << "announced hash" << false << "安装程序的 SHA-256 与发布公告不符, 下载已被丢弃.";
        // Served whole without a length, the short body is found out by its size against the
        // announcement.
        QTest::newRow("ends short without a Content-Length")
            << "short, no length" << false << "安装程序有 150000 字节, 而发布公告为 204800 字节, 下载已被丢弃.";
        // Dropped at the first block beyond the announced size.
        QTest::newRow("goes on past the announced size without a Content-Length")
            << "long, no length" << false << setupUrl + " 的应答超过了允许的 204800 字节, 传输已中止.";
    }

    void failedDownload()
    {
        QFETCH(QString, fault);
        QFETCH(bool, oldInstaller);
        QFETCH(QString, message);
        // 200 KiB, so the sizes in the messages above are 204,800.
        const QByteArray setup = RandomBytes(200 * 1024);
        ServeVersion("2018.3 (12/12/2017)");
        QByteArray signature = FPki.Sign(setup, QStringLiteral("release"));
        // Signs other bytes with the right key, so only the signature check can fail.
        if (fault == u"wrong signature")
            signature = FPki.Sign(setup + 'x', QStringLiteral("release"));
        else if (fault == u"other key")
            signature = FPki.Sign(setup, QStringLiteral("other"));
        else if (fault == u"short signature")
            signature = signature.left(10);
        // ServeSetup installs the good routes; the faults below change or remove them afterwards.
        ServeSetup(setup, signature);
        if (fault == u"missing signature")
            FServer->Routes.remove(SignaturePath);
        if (fault == u"no installer")
            FServer->Routes.remove(SetupPath);
        if (fault == u"truncated")
            FServer->Routes[SetupPath].Mode = THttpsTestServer::TRoute::Truncated;
        if (fault == u"300") {
            THttpsTestServer::TRoute& route = FServer->Routes[SetupPath];
            route.Status = 300;
            route.Reason = "Multiple Choices";
        }
        // An announcement of other bytes, signed with the release key, so the announcement itself
        // is accepted and only its size or hash check fails.
        if (fault == u"announced size" || fault == u"announced hash") {
            QByteArray other = setup;
            if (fault == u"announced size")
                other += 'x';
            else
                other[0] = char(other[0] ^ 1);
            const QByteArray announcement = Announcement(other);
            ServeAnnouncement(announcement, FPki.Sign(announcement, QStringLiteral("release")));
        }
        if (fault == u"short, no length" || fault == u"long, no length") {
            THttpsTestServer::TRoute& route = FServer->Routes[SetupPath];
            route.OmitContentLength = true;
            // Without Content-Length: 150,000 bytes end short, while 270,336 bytes go past the
            // announced 204,800.
            route.Body = fault == u"short, no length" ? setup.left(150000) : setup + RandomBytes(64 * 1024);
        }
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
        // Taken after any older installer is written, so those rows prove the older file is kept
        // byte for byte.
        const QMap<QString, QByteArray> before = DesktopContents();

        TDialogAnswers answers({QMessageBox::Yes, QMessageBox::Ok});
        RunUpdate();

        // Yes to the offer, then the error box; there is no run question.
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
        // requests is how many requests the server logged: 0 when the failure comes before any
        // request is read.
        QTest::addColumn<int>("requests");
        QTest::newRow("version text not found") << "404"
                                                << "HTTP 404 Not Found" << 1;
        QTest::newRow("redirected to plain HTTP")
            << "http redirect"
            << "服务器重定向到 http://127.0.0.1/Version.txt, 它不是 HTTPS; 重定向已被拒绝." << 1;
        // The handshake fails before any request is read.
        QTest::newRow("server certificate not trusted") << "untrusted"
                                                        << "SSL handshake failed" << 0;
        // A plain HTTP base address is refused before any connection.
        QTest::newRow("plain HTTP base address") << "http base"
                                                 << "更新只经由 HTTPS 进行; " << 0;
        // An unreadable CA file named in the environment is refused before any connection.
        QTest::newRow("extra CA file unreadable") << "bad ca"
                                                  << "无法从 " << 0;
        // Its body names a newer release, but only a 200 answer's body is read.
        QTest::newRow("a final 300 without a Location") << "300"
                                                        << "HTTP 300 Multiple Choices\"" << 1;
    }

    void failedCheck()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(int, requests);
        ServeVersion("2018.3 (12/12/2017)");
        if (fault == u"404")
            FServer->Routes.remove(VersionPath);
        if (fault == u"300") {
            // The body still names a newer release, so an offer would show that it was read.
            FServer->Routes[VersionPath].Status = 300;
            FServer->Routes[VersionPath].Reason = "Multiple Choices";
        }
        if (fault == u"http redirect") {
            THttpsTestServer::TRoute& route = FServer->Routes[VersionPath];
            route.Status = 302;
            route.Reason = "Found";
            route.Headers = {{"Location", "http://127.0.0.1/Version.txt"}};
        }
        // Without the test CA the server's certificate cannot be verified and the handshake fails.
        if (fault == u"untrusted")
            qunsetenv("FENNICK_UPDATE_CA");
        if (fault == u"bad ca")
            qputenv("FENNICK_UPDATE_CA", QFile::encodeName(FHome.filePath(QStringLiteral("no-such-ca.pem"))));
        // Same host and port as the server, but the http scheme.
        if (fault == u"http base")
            qputenv("FENNICK_UPDATE_URL", "http://127.0.0.1:" + QByteArray::number(FServer->Port()));

        TDialogAnswers answers({QMessageBox::Ok});
        RunUpdate();

        // A single error box and no offer, with nothing on the desktop.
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
        // One MiB sent slowly in 16 KiB blocks, so the transfer is still running when the
        // interrupt comes.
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
        // Acts once, when the bar's maximum is the installer's size, so the installer is being
        // fetched, and at least 4 blocks of 16 KiB, 65,536 bytes, have come; it records the label
        // first.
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
        // Yes to the offer; the error box notes whether the dialog was still shown when it came.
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

    // The announcement must vouch for the release before anything of the installer is asked for: each way it
    // can fail to names its reason, and neither the installer nor its signature is requested.
    void refusedAnnouncement_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // One text for any announcement whose signature does not check against the release key.
        const QString notSigned = QStringLiteral("发布公告没有发布密钥的有效签名, 未下载安装程序.");
        QTest::newRow("missing") << "missing"
                                 << "无法获取发布公告: HTTP 404 Not Found";
        QTest::newRow("its signature missing") << "signature missing"
                                               << "无法获取发布公告的签名: HTTP 404 Not Found";
        QTest::newRow("signed with another key") << "other key" << notSigned;
        QTest::newRow("changed after it was signed") << "changed" << notSigned;
        QTest::newRow("a malformed signature") << "short signature" << notSigned;
        // Validly signed text that is not an announcement: the version text itself.
        QTest::newRow("signed, but no announcement")
            << "no announcement"
            << "无法读取发布公告: the first line is not \"Fennick release announcement 1\"";
        // The version text names 12/12/2017, so an announcement dated the 13th disagrees with it.
        QTest::newRow("another date than the version text")
            << "2017-12-13"
            << "发布公告的日期为 2017-12-13, 而版本文本的日期为 2017-12-12, 未下载安装程序.";
        // Both the program's own date and an older one are refused as not newer.
        QTest::newRow("the program's own release")
            << "2017-12-11"
            << "发布公告的版本 (2017-12-11) 不比本程序 (2017-12-11) 新, 未下载安装程序.";
        QTest::newRow("an older release") << "2016-05-01"
                                          << "发布公告的版本 (2016-05-01) 不比本程序 (2017-12-11) 新, 未下载安装程序.";
        QTest::newRow("another installer") << "other installer"
                                           << "发布公告针对的是另一个安装程序 (fennick_arm64.deb), 未下载安装程序.";
    }

    void refusedAnnouncement()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QByteArray setup = RandomBytes(100 * 1024);
        ServeVersion("2018.3 (12/12/2017)");
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        // A good text and signature; the faults below change one or both.
        QByteArray text = Announcement(setup);
        QByteArray signature = FPki.Sign(text, QStringLiteral("release"));
        if (fault == u"other key")
            signature = FPki.Sign(text, QStringLiteral("other"));
        else if (fault == u"changed")
            text.replace("installer-size: ", "installer-size: 1");
        else if (fault == u"short signature")
            signature = signature.left(10);
        else if (fault == u"no announcement" || fault.startsWith(u"20") || fault == u"other installer") {
            text = fault == u"no announcement" ? QByteArray("2018.3 (12/12/2017)")
                   : fault.startsWith(u"20")   ? Announcement(setup, fault.toLatin1())
                                               : Announcement(setup, "2017-12-12", "fennick_arm64.deb");
            signature = FPki.Sign(text, QStringLiteral("release"));
        }
        ServeAnnouncement(text, signature);
        // Removed after ServeAnnouncement, which had inserted both routes.
        if (fault == u"missing")
            FServer->Routes.remove(AnnouncementPath);
        if (fault == u"signature missing")
            FServer->Routes.remove(AnnouncementSignaturePath);

        TDialogAnswers answers({QMessageBox::Yes, QMessageBox::Ok});
        RunUpdate();

        QCOMPARE(answers.Seen.size(), 2);
        QCOMPARE(answers.Seen.at(1).Kind, TDialogKind::Error);
        // The whole text, prefix, message and closing quote.
        QCOMPARE(answers.Seen.at(1).Text, ErrorStart + message + u'"');
        const QList<QByteArray> paths = FServer->Paths();
        QVERIFY(paths.contains(AnnouncementPath));
        // Refused announcements end the operation before the installer or its signature is asked
        // for.
        QVERIFY2(!paths.contains(SetupPath) && !paths.contains(SignaturePath), paths.join(' ').constData());
        QVERIFY(DesktopContents().isEmpty());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QVERIFY(!FEnded);
    }

    // Each answer has its cap: one that announces more in its Content-Length is dropped at its headers, one
    // that does not is dropped at the first block beyond the cap; neither is read to its end.
    void oversizedAnswer_data()
    {
        QTest::addColumn<QByteArray>("path");
        // A Content-Length of -1 means the answer is sent without one.
        QTest::addColumn<qint64>("contentLength"); // -1: none
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("prefix");
        const qint64 mib = 1024 * 1024;
        // 4096 bytes for the version text and announcement, 64 for signatures, 512 MiB for the
        // installer.
        QTest::newRow("version text, its length announced") << VersionPath << mib << qint64(4096) << "";
        QTest::newRow("version text, no length") << VersionPath << qint64(-1) << qint64(4096) << "";
        QTest::newRow("announcement, its length announced")
            << AnnouncementPath << mib << qint64(4096) << "无法获取发布公告: ";
        QTest::newRow("announcement, no length")
            << AnnouncementPath << qint64(-1) << qint64(4096) << "无法获取发布公告: ";
        QTest::newRow("announcement's signature of 256 MB")
            << AnnouncementSignaturePath << 256 * mib << qint64(64) << "无法获取发布公告的签名: ";
        QTest::newRow("installer's signature of 256 MB")
            << SignaturePath << 256 * mib << qint64(64) << "无法获取安装程序的签名: ";
        QTest::newRow("installer's signature, no length")
            << SignaturePath << qint64(-1) << qint64(64) << "无法获取安装程序的签名: ";
        // The installer claims 600 MiB in its headers while its body is a single MiB, so only the
        // header can trip the cap.
        QTest::newRow("installer over 512 MB") << SetupPath << 600 * mib << 512 * mib << "";
    }

    void oversizedAnswer()
    {
        QFETCH(QByteArray, path);
        QFETCH(qint64, contentLength);
        QFETCH(qint64, cap);
        QFETCH(QString, prefix);
        const QByteArray setup = RandomBytes(100 * 1024);
        ServeVersion("2018.3 (12/12/2017)");
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        // A megabyte, slowly; the version text's would name a newer release if it were read whole.
        THttpsTestServer::TRoute& route = FServer->Routes[path];
        // Blanks after the version are trimmed when read, so the padded text still names a newer
        // release; the expected error instead of an offer shows the cap acted.
        route.Body = path == VersionPath ? QByteArray("2018.3 (12/12/2017)").leftJustified(1024 * 1024, ' ')
                                         : RandomBytes(1024 * 1024);
        route.Mode = THttpsTestServer::TRoute::Slow;
        route.BlockSize = 16 * 1024;
        // A set length replaces the body's real size in the header, so the server can announce
        // more than it holds.
        if (contentLength < 0)
            route.OmitContentLength = true;
        else
            route.ContentLength = contentLength;
        // Taken after the body is replaced: one MiB for every row.
        const qint64 bodySize = route.Body.size();

        // The version text fails before the offer; every other path fails after Yes to the offer.
        const bool asked = path != VersionPath;
        TDialogAnswers answers(asked ? QList<TDialogAnswers::TAnswer>{QMessageBox::Yes, QMessageBox::Ok}
                                     : QList<TDialogAnswers::TAnswer>{QMessageBox::Ok});
        RunUpdate();

        QCOMPARE(answers.Seen.size(), asked ? 2 : 1);
        QCOMPARE(answers.Seen.last().Kind, TDialogKind::Error);
        const QString url = QString::fromLatin1(FServer->BaseUrl() + path);
        QCOMPARE(answers.Seen.last().Text,
                 ErrorStart + prefix + url + QStringLiteral(" 的应答超过了允许的 %1 字节, 传输已中止.\"").arg(cap));
        QVERIFY2(FServer->BytesSent.value(path) < bodySize,
                 qPrintable(QString::number(FServer->BytesSent.value(path))));
        // A failure before the installer leaves it unrequested.
        if (path != SetupPath)
            QVERIFY(!FServer->Paths().contains(SetupPath));
        QVERIFY(DesktopContents().isEmpty());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
    }

    // Every request has a deadline of its own besides the stall timer: an answer that trickles in without
    // ever stalling is dropped when its time is up.
    void deadline_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("version text") << VersionPath << "";
        QTest::newRow("announcement") << AnnouncementPath << "无法获取发布公告: ";
        QTest::newRow("installer") << SetupPath << "";
    }

    void deadline()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, prefix);
        const QByteArray setup = RandomBytes(200 * 1024);
        // 2000 bytes of version text, padded with blanks that are trimmed when read.
        ServeVersion(QByteArray("2018.3 (12/12/2017)").leftJustified(2000, ' '));
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        // A block every 50 ms, never a stall, but the whole answer would take 9 s or more.
        THttpsTestServer::TRoute& route = FServer->Routes[path];
        route.Mode = THttpsTestServer::TRoute::Slow;
        route.BlockSize = path == SetupPath ? 200 : 1;
        route.IntervalMs = 50;
        // Taken before the test runs, for the check that the answer was not read to its end.
        const qint64 bodySize = route.Body.size();

        MakeForm();
        const int deadlineMs = 3000;
        // The first argument is the small files' deadline, the second the installer's; only the
        // one for the tested path is cut to 3 s.
        if (path == SetupPath)
            FForm->SetDeadlines(TUpdateForm::SmallFileDeadlineMs, deadlineMs);
        else
            FForm->SetDeadlines(deadlineMs, TUpdateForm::InstallerDeadlineMs);
        const bool asked = path != VersionPath;
        TDialogAnswers answers(asked ? QList<TDialogAnswers::TAnswer>{QMessageBox::Yes, QMessageBox::Ok}
                                     : QList<TDialogAnswers::TAnswer>{QMessageBox::Ok});
        QTest::mouseClick(Button("GoButton"), Qt::LeftButton);

        QCOMPARE(answers.Seen.size(), asked ? 2 : 1);
        const QString url = QString::fromLatin1(FServer->BaseUrl() + path);
        QCOMPARE(answers.Seen.last().Text,
                 ErrorStart + prefix + url + QStringLiteral(" 的传输未能在 3 秒内完成, 传输已中止.\""));
        QVERIFY(FServer->BytesSent.value(path) < bodySize);
        QVERIFY(DesktopContents().isEmpty());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
    }

    // Cancel, Esc and the close box end the request in flight at once, also when the server sends nothing:
    // the operation ends with the error box while the server still holds back the rest.
    void cancelWhileTheServerWaits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<qint64>("pauseAt");
        for (const char* how : {"Cancel", "Esc", "close box"}) {
            // The version row pauses before its first byte; the installer row sends four 16 KiB
            // blocks, 65,536 bytes, and then pauses.
            QTest::addRow("%s before the version text's answer", how) << how << VersionPath << qint64(0);
            QTest::addRow("%s while the installer stalls", how) << how << SetupPath << qint64(64 * 1024);
        }
    }

    void cancelWhileTheServerWaits()
    {
        QFETCH(QString, how);
        QFETCH(QByteArray, path);
        QFETCH(qint64, pauseAt);
        const QByteArray setup = RandomBytes(1024 * 1024);
        ServeVersion("2018.3 (12/12/2017)");
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        THttpsTestServer::TRoute& route = FServer->Routes[path];
        route.PauseAt = pauseAt;
        // A pause of 20 s: if the dialog waited for the server, the checks below would see the
        // bytes sent after it.
        route.PauseMs = 20000;
        // Only the installer row sends in blocks, so the progress bar steps by 16 KiB and reaches
        // exactly 65,536.
        if (pauseAt > 0) {
            route.Mode = THttpsTestServer::TRoute::Slow;
            route.BlockSize = 16 * 1024;
        }

        MakeForm();
        // Pressed once nothing more can come before the pause ends: when the server holds back its answer, or
        // when all the installer sent before its pause has arrived.
        bool pressed = false;
        // The first trigger interrupts; later ones do nothing. Interrupt treats anything but
        // "Cancel" and "Esc" as the close box.
        const auto press = [&] {
            if (pressed)
                return;
            pressed = true;
            Interrupt(how == u"close box" ? QStringLiteral("close") : how);
        };
        // The server calls this when it starts pausing on a path; only the version row, pausing at
        // 0, presses from here.
        FServer->Paused = [&](const QByteArray& pausedPath) {
            if (pausedPath == path && pauseAt == 0)
                press();
        };
        auto* bar = FForm->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
        // A value equal to the pause offset means all the installer sent before its pause has
        // arrived.
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (pauseAt > 0 && bar->maximum() == setup.size() && value == pauseAt)
                press();
        });
        qint64 sentAtError = -1;
        bool visibleAtError = false;
        // Records what the server had sent and whether the dialog was shown at the moment the
        // error box came.
        const TDialogAnswers::TAnswer error = [&](const TDialogRequest&) {
            sentAtError = FServer->BytesSent.value(path);
            visibleAtError = FForm->isVisible();
            return QMessageBox::Ok;
        };
        // The installer row first answers Yes to the offer; the version row has no offer.
        TDialogAnswers answers(path == SetupPath ? QList<TDialogAnswers::TAnswer>{QMessageBox::Yes, error}
                                                 : QList<TDialogAnswers::TAnswer>{error});
        QTest::mouseClick(Button("GoButton"), Qt::LeftButton);

        QVERIFY(pressed);
        QCOMPARE(answers.Texts().last(), Canceled);
        // The server had sent no more than before its pause: nothing waited for it.
        QCOMPARE(sentAtError, pauseAt);
        QVERIFY(visibleAtError);
        QVERIFY(!FForm->isVisible());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QVERIFY(DesktopContents().isEmpty());
    }

    // The desktop's file system takes no more than 300,000 bytes of a file (as on a full disk or under a
    // quota). The installer, a little larger, is neither left there cut short nor offered to run. The limit
    // is set in a child process that runs this test alone, so that it binds nothing else.
    void installerBeyondFileSizeLimit()
    {
        // The parent run starts this test binary again with the limit in its environment and only
        // this test named, then passes if the child exits normally with code 0 and logged this
        // test's PASS line.
        if (!qEnvironmentVariableIsSet(FileSizeLimitVariable)) {
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(FileSizeLimitVariable), QStringLiteral("300000"));
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("installerBeyondFileSizeLimit")});
            // Two minutes for the child; its merged output is printed on failure.
            QVERIFY(child.waitForFinished(120000));
            const QByteArray output = child.readAll();
            const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                                output.contains("PASS   : TestUpdateForm::installerBeyondFileSizeLimit()");
            if (!passed)
                qWarning().noquote() << output;
            QVERIFY2(passed, "the run under the limit failed; its output is above");
            return;
        }

        // 307,207 bytes, 7,207 beyond the 300,000 the file system allows.
        const QByteArray setup = RandomBytes(300 * 1024 + 7);
        ServeVersion("2018.3 (12/12/2017)");
        // Signed before the limit binds: openssl writes the whole installer to sign it.
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        // In small blocks, as a slow line brings it: through a buffered file the bytes past the limit are then
        // those of the last write, which a buffered file makes only when it is closed.
        THttpsTestServer::TRoute& route = FServer->Routes[SetupPath];
        route.Mode = THttpsTestServer::TRoute::Slow;
        route.BlockSize = 1000;
        route.IntervalMs = 2;
        // Only the soft limit is lowered, to the environment's value; the hard limit stays as it
        // was, and the limit holds for the rest of this child process.
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        limit.rlim_cur = qEnvironmentVariableIntValue(FileSizeLimitVariable);
        // A write past the limit then fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);

        TDialogAnswers answers({QMessageBox::Yes, QMessageBox::Ok});
        RunUpdate();

        QCOMPARE(answers.Seen.size(), 2);
        QCOMPARE(answers.Seen.at(1).Kind, TDialogKind::Error);
        // The error names the write failure with a path inside the desktop folder.
        QVERIFY2(answers.Seen.at(1).Text.startsWith(ErrorStart + QStringLiteral("无法写入文件 ") + Desktop()),
                 qPrintable(answers.Seen.at(1).Text));
        // Neither the cut installer nor a temporary file is left.
        QVERIFY(DesktopContents().isEmpty());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
    }

    // The announcement's reading, line by line: what it takes and why it refuses.
    void announcementText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("refusal");
        // 64 lowercase hex digits, the form the reader requires.
        const QByteArray hash = "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";
        const QByteArray first = "Fennick release announcement 1\n";
        const QByteArray date = "release-date: 2017-12-12\n", name = "installer: fennick_amd64.deb\n";
        const QByteArray size = "installer-size: 1000\n", sha = "installer-sha256: " + hash + "\n";
        const QByteArray valid = first + date + name + size + sha;
        // Replaces every occurrence in a copy of the valid text, leaving valid itself unchanged.
        const auto with = [&](const QByteArray& from, const QByteArray& to) {
            return QByteArray(valid).replace(from, to);
        };
        const QString notFirst = QStringLiteral("the first line is not \"Fennick release announcement 1\"");

        QTest::newRow("as the release script writes it") << valid << "";
        QTest::newRow("CR LF line ends") << QByteArray(valid).replace("\n", "\r\n") << "";
        QTest::newRow("no newline at the end") << valid.chopped(1) << "";
        // Lines may come in any order after the first.
        QTest::newRow("another order") << first + sha + size + name + date << "";
        // A key the reader does not know is passed over; it is still checked as a key: value line.
        QTest::newRow("an unknown key passed over") << valid + "mirror-note: kept for a week\n"
                                                    << "";
        QTest::newRow("empty") << QByteArray() << notFirst;
        QTest::newRow("another format") << with("announcement 1", "announcement 2") << notFirst;
        QTest::newRow("the version text") << QByteArray("2018.3 (12/12/2017)") << notFirst;
        // The valid text has five lines, so the extra newline makes an empty sixth line.
        QTest::newRow("an empty line") << valid + "\n"
                                       << "line 6 is no \"key: value\" line";
        QTest::newRow("no blank after the colon")
            << with("release-date: ", "release-date:") << "line 2 is no \"key: value\" line";
        QTest::newRow("a key twice") << valid + date << "line 6 names release-date a second time";
        QTest::newRow("a key missing") << first + date + name + sha << "it has no installer-size line";
        QTest::newRow("a key in capitals")
            << with("release-date", "Release-Date") << "line 2 has no key of small letters, digits and dashes";
        QTest::newRow("blanks around a value")
            << with("2017-12-12", " 2017-12-12") << "line 2 has an empty value or blanks around it";
        QTest::newRow("date month first")
            << with("2017-12-12", "12/12/2017") << "release-date \"12/12/2017\" is no date written year-month-day";
        QTest::newRow("no real day") << with("2017-12-12", "2017-02-30")
                                     << "release-date \"2017-02-30\" is no date written year-month-day";
        QTest::newRow("installer in another folder") << with("fennick_amd64.deb", "../fennick_amd64.deb")
                                                     << "installer \"../fennick_amd64.deb\" is no file name";
        // Sizes from 1 to 512 MiB, 536,870,912 bytes, written without a sign or leading zero; the
        // bound itself is accepted.
        const QString noSize = QStringLiteral("installer-size \"%1\" is no size from 1 to 536870912 bytes");
        QTest::newRow("size zero") << with("size: 1000", "size: 0") << noSize.arg(QStringLiteral("0"));
        QTest::newRow("size with a leading zero") << with("size: 1000", "size: 01000") << noSize.arg("01000");
        QTest::newRow("size negative") << with("size: 1000", "size: -1000") << noSize.arg("-1000");
        QTest::newRow("size over 512 MiB") << with("size: 1000", "size: 536870913") << noSize.arg("536870913");
        QTest::newRow("size at 512 MiB") << with("size: 1000", "size: 536870912") << "";
        // Exactly 64 digits, small letters only: uppercase hex is refused too.
        const QString noHash = QStringLiteral("installer-sha256 \"%1\" is not 64 small hexadecimal digits");
        QTest::newRow("hash one digit short") << with(hash, hash.chopped(1)) << noHash.arg(hash.chopped(1));
        QTest::newRow("hash in capitals") << with(hash, hash.toUpper()) << noHash.arg(hash.toUpper());
        // A typographic hyphen, U+2010, three bytes in UTF-8.
        QTest::newRow("not ASCII") << with("2017-12-12", "2017\u201012-12")
                                   << "byte 50 (0xe2) is no printable ASCII character";
        // The first two lines are 56 bytes and "installer:" 10, so the NUL is byte 67.
        QTest::newRow("a NUL byte") << with("installer: ", QByteArray("installer:\0 ", 12))
                                    << "byte 67 (0x00) is no printable ASCII character";
        // A carriage return is taken as part of a line end only when a newline follows it.
        QTest::newRow("a carriage return inside a line")
            << with("release-date: ", "release-date: \r") << "line 2 holds a carriage return inside";
        QTest::newRow("larger than 4096 bytes")
            << valid + "note: " + QByteArray(4096, 'x') + "\n"
            << QStringLiteral("it has %1 bytes, more than the 4096 allowed").arg(valid.size() + 4103);
    }

    void announcementText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, refusal);
        const TUpdateAnnouncement::TAnnouncement read = TUpdateAnnouncement::ReadAnnouncement(text);
        // An empty refusal means the text was accepted.
        QCOMPARE(read.Refusal, refusal);
        if (refusal.isEmpty()) {
            QCOMPARE(read.ReleaseDate, QDate(2017, 12, 12));
            QCOMPARE(read.Installer, QStringLiteral("fennick_amd64.deb"));
            // Every accepted row has a size of 1000 except the one at 512 MiB.
            QCOMPARE(read.InstallerSize, text.contains("536870912") ? qint64(536870912) : qint64(1000));
            QCOMPARE(read.InstallerSha256.toHex(),
                     QByteArray("3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b"));
        } else {
            // On refusal no field holds a partial value: no date, no name, size 0 and no hash.
            QVERIFY(!read.ReleaseDate.isValid());
            QVERIFY(read.Installer.isEmpty());
            QCOMPARE(read.InstallerSize, qint64(0));
            QVERIFY(read.InstallerSha256.isEmpty());
        }
    }

    // The release script and the program agree: what the script writes for a release (the installer's
    // signature and the signed announcement, its date from the version text), the program downloads. The
    // script runs in a copy of the tree whose built-in key is the test's release key; it still refuses
    // any other key.
    void releaseScript()
    {
        // A copy of the tree that holds only what the script is run with: the script, the dialog's
        // source file and the release folder.
        QTemporaryDir tree;
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("scripts")));
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("src/dialogs")));
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("release")));
        QVERIFY(QFile::copy(qEnvironmentVariable("FENNICK_SOURCE_DIR") + QStringLiteral("/scripts/sign-installer.sh"),
                            tree.filePath(QStringLiteral("scripts/sign-installer.sh"))));
        // The release key as "0x%02x" entries, so a byte of 10 is written "0x0a".
        QStringList bytes;
        for (const char byte : FReleaseKey)
            bytes << QStringLiteral("0x%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
        const auto write = [&tree](const QString& name, const QByteArray& contents) {
            QFile file(tree.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
        };
        // Gives the copied tree an UpdateForm.cpp whose setup file name and built-in key array are
        // the test's own.
        QVERIFY(write(QStringLiteral("src/dialogs/UpdateForm.cpp"),
                      "const QString TUpdateForm::SetupFileName = QStringLiteral(\"fennick_amd64.deb\");\n"
                      "QByteArray TUpdateForm::ReleasePublicKey()\n{\n    static const unsigned char key[] = {" +
                          bytes.join(QStringLiteral(", ")).toLatin1() + "};\n}\n"));
        // The version text with a CR LF end, read as the release's date of 12/12/2017.
        const QByteArray version = "2018.3 (12/12/2017)\r\n";
        const QByteArray setup = RandomBytes(50 * 1024);
        QVERIFY(write(QStringLiteral("release/Version.txt"), version));
        QVERIFY(write(QStringLiteral("release/fennick_amd64.deb"), setup));

        // Runs the script with bash on key, installer and version text; gives its exit code and
        // output, or -1 if it does not end normally within 60 s.
        const auto sign = [&tree](const QString& key) {
            QProcess script;
            script.setProcessChannelMode(QProcess::MergedChannels);
            script.start(QStringLiteral("bash"), {tree.filePath(QStringLiteral("scripts/sign-installer.sh")), key,
                                                  tree.filePath(QStringLiteral("release/fennick_amd64.deb")),
                                                  tree.filePath(QStringLiteral("release/Version.txt"))});
            return script.waitForFinished(60000) && script.exitStatus() == QProcess::NormalExit
                       ? std::make_pair(script.exitCode(), script.readAll())
                       : std::make_pair(-1, script.readAll());
        };
        // The other key is refused with exit code 1 and a message naming the built-in key.
        const auto [refused, refusal] = sign(FPki.KeyPath(QStringLiteral("other")));
        QCOMPARE(refused, 1);
        QVERIFY2(refusal.contains("is not the release key built into the program"), refusal.constData());
        const auto [code, output] = sign(FPki.KeyPath(QStringLiteral("release")));
        QVERIFY2(code == 0, output.constData());

        const auto read = [&tree](const QString& name) {
            QFile file(tree.filePath(QStringLiteral("release/") + name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // The script's announcement is byte for byte what Announcement writes, its date taken from
        // the version text and the default installer name.
        QCOMPARE(read(QStringLiteral("Announcement.txt")), Announcement(setup));
        // Serves exactly the script's files, not the test's own signatures, so the download below
        // checks what the script made.
        ServeVersion(version);
        THttpsTestServer::TRoute route;
        route.Body = setup;
        FServer->Routes.insert(SetupPath, route);
        route.Body = read(QStringLiteral("fennick_amd64.deb.sig"));
        FServer->Routes.insert(SignaturePath, route);
        ServeAnnouncement(read(QStringLiteral("Announcement.txt")), read(QStringLiteral("Announcement.txt.sig")));

        // Yes to the offer, No to running the installer, OK to the last box.
        TDialogAnswers answers({QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok});
        RunUpdate();
        QCOMPARE(answers.Texts(), (QStringList{NewerAvailable, RunDownloaded, RunLater}));
        const QMap<QString, QByteArray> desktop = DesktopContents();
        QCOMPARE(desktop.keys(), QStringList{QStringLiteral("fennick_amd64.deb")});
        QVERIFY(desktop.first() == setup);
    }

    void translated()
    {
        const QString program = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        // The module loads the Spanish catalog for the built program named by the binary folder
        // variable.
        TI18nModule module(program, QStringLiteral("es-ES"));
        I18nModule = &module;
        QVERIFY(module.Localizer->HasCatalog());
        // The program's own date, so the check ends in the "newest" box, here in Spanish.
        ServeVersion("2018.2 (12/11/2017)");
        TDialogAnswers answers({QMessageBox::Ok});
        MakeForm();
        // Any mismatch between the localizer's catalog and the dialog's translator is listed, one
        // per line.
        const QStringList mismatches = CatalogMismatches(*module.Localizer, *FForm->Translator);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Actualizar"));
        QCOMPARE(Button("CancelButton")->text(), QStringLiteral("Cancelar"));
        QTest::mouseClick(Button("GoButton"), Qt::LeftButton);
        QCOMPARE(answers.Texts(),
                 QStringList{QStringLiteral("¡Enhorabuena! Está usando la versión más reciente de Fennick.")});
        // The dialog and the global pointer must not outlive the module, which lives on this stack
        // frame.
        FForm.reset();
        I18nModule = nullptr;
    }

    // The dates of a refused announcement in the culture's own numeric form, the whole year written.
    void datesInTheCultureFormat_data()
    {
        // Dates are written in each culture's numeric form with the full year: day.month.year,
        // month/day/year and year/month/day.
        QTest::addColumn<QString>("culture");
        QTest::addColumn<QString>("message");
        QTest::newRow("de-DE") << "de-DE"
                               << "Leider ist ein Fehler aufgetreten: „Die Versionsankündigung ist auf 13.12.2017 "
                                  "datiert, der Versionstext auf 12.12.2017; das Installationsprogramm wurde nicht "
                                  "heruntergeladen.“";
        QTest::newRow("en-US") << "en-US"
                               << "Sorry, an error occurred: \"The release announcement is dated 12/13/2017, the "
                                  "version text 12/12/2017; the installer was not downloaded.\"";
        QTest::newRow("ja-JP")
            << "ja-JP"
            << "申し訳ありません。エラーが発生しました：「リリース告知の日付は 2017/12/13、"
               "バージョンテキストの日付は 2017/12/12 のため、インストーラーはダウンロードしませんでした。」";
    }

    void datesInTheCultureFormat()
    {
        QFETCH(QString, culture);
        QFETCH(QString, message);
        const QString program = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        TI18nModule module(program, culture);
        I18nModule = &module;
        const QByteArray setup = RandomBytes(1024);
        ServeVersion("2018.3 (12/12/2017)");
        ServeSetup(setup, FPki.Sign(setup, QStringLiteral("release")));
        // Dated the 13th while the version text names the 12th, so the announcement is refused and
        // both dates are formatted in the message.
        const QByteArray text = Announcement(setup, "2017-12-13");
        ServeAnnouncement(text, FPki.Sign(text, QStringLiteral("release")));
        TDialogAnswers answers({QMessageBox::Yes, QMessageBox::Ok});
        RunUpdate();
        QCOMPARE(answers.Texts().size(), 2);
        QCOMPARE(answers.Texts().at(1), message);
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
        // Queued, so it runs once the dialog's modal loop spins inside Trigger: it notes the modal
        // dialog and its parent, then closes it with Esc.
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
        // Returns only after the modal dialog has closed.
        driver.Trigger("UpdateAction");
        QVERIFY(modal);
        QCOMPARE(owner, &main);
        // The guarded pointer is null, so the dialog was destroyed once closed, before it asked
        // the server anything.
        QVERIFY(seen.isNull());
        QVERIFY(FServer->Requests.isEmpty());
        // The action is enabled again after the dialog closes.
        QVERIFY(driver.Action("UpdateAction")->isEnabled());
    }
};

// Creates the QApplication and runs the test functions; a function name on the command line, as
// the file-size run passes, runs that one alone.
QTEST_MAIN(TestUpdateForm)
#include "test_updateform.moc"
