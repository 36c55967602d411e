// Recording where there is no X server to copy from: the frame window says so instead of recording
// nothing for ever.
#include "SessionEnvironment.h"
#include "editor/PreviewCloser.h"
#include "support/DialogAnswers.h"

#include "capture/Capturer.h"
#include "capture/MainForm.h"
#include "dialogs/I18nModule.h"
#include "platform/PlatformLoader.h"
#include "shell/ProgramConfig.h"

#include <QAction>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Checks how the session kind is read from the environment, and that F8 with no X server ends in
// an error box carrying the screen source's reason, leaving the main window idle.
class TestCaptureNoDisplay : public QObject
{
    Q_OBJECT

private:
    // Serves as the user-scope settings folder for every test, so no test writes the real user's
    // settings.
    QTemporaryDir FDir;
    TPreviewCloser FCloser;

private Q_SLOTS:
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        // Each test starts from default settings flagged as a first run.
        ProgramSettings = TProgramSettings{};
        ProgramSettings.ProgramFirstRun = true;
    }

    void waylandSession_data()
    {
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << false;
        QTest::newRow("X11 session") << QByteArray() << QByteArray("x11") << false;
        // A set but empty WAYLAND_DISPLAY counts as no Wayland display.
        QTest::newRow("empty Wayland display") << QByteArray("") << QByteArray("x11") << false;
        QTest::newRow("Wayland display") << QByteArray("wayland-0") << QByteArray() << true;
        QTest::newRow("Wayland session type") << QByteArray() << QByteArray("wayland") << true;
        QTest::newRow("both") << QByteArray("wayland-1") << QByteArray("wayland") << true;
    }

    void waylandSession()
    {
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(bool, wayland);
        // Both variables are set for this row only; the destructor restores them when the test
        // returns.
        const TSessionEnvironment session(waylandDisplay, sessionType);
        QCOMPARE(TPlatformLoader::IsWaylandSession(), wayland);
    }

    // F8 with the platform's own screen source and no X server: a message with the source's reason, and
    // the window idle again.
    void startWithoutXServerSaysSo()
    {
        // Needs an environment with no X display, or the source could open a real screen.
        QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
        const TSessionEnvironment session(false);
        // A probe of the source kind the form itself will create supplies the reason the message
        // must quote.
        const std::shared_ptr<TScreenSource> probe = TPlatformLoader::CreateScreenSource();
        QVERIFY(!probe->Open());
        const QString reason = probe->LastError();
        QVERIFY(!reason.isEmpty());
        // No culture: the built-in text.
        TI18nModule module(qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick"), QString());
        // The form reaches the localization module through this global.
        I18nModule = &module;

        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        TDialogAnswers answers({QMessageBox::Ok});
        QTest::keyClick(&form, Qt::Key_F8);
        QVERIFY(form.IsCapturing());
        // The capture thread ends on its own once the source fails to open.
        QTRY_VERIFY_WITH_TIMEOUT(!form.IsCapturing(), 10000);

        // The one box holds the built-in prefix followed by the probe's reason.
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("无法录制屏幕: ") + reason});
        QCOMPARE(answers.Seen.first().Kind, TDialogKind::Error);
        QCOMPARE(form.FormColor(), TMainForm::IdleColor());
        QVERIFY(!form.findChild<QLabel*>(QStringLiteral("FramesCountLabel"))->isVisible());
        QVERIFY(form.findChild<QAction*>(QStringLiteral("StartCaptureAction"))->isEnabled());
        QVERIFY(!form.findChild<QAction*>(QStringLiteral("StopCaptureAction"))->isEnabled());
        QVERIFY(!form.Capturer()->IsRunning());
        QCOMPARE(form.Capturer()->CaptureNum(), 0);
        QVERIFY(FCloser.OpenedWith.isEmpty());
        form.close();
        // Reset before module leaves scope, so the global never points at a destroyed module.
        I18nModule = nullptr;
    }
};

QTEST_MAIN(TestCaptureNoDisplay)
#include "test_capture_nodisplay.moc"
