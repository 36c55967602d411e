#include "FakeScreenSource.h"
#include "support/DialogAnswers.h"
#include "support/MainFormDriver.h"

#include "capture/Capturer.h"
#include "capture/MainForm.h"
#include "dialogs/I18nModule.h"
#include "shell/ProgramConfig.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

enum class TState
{
    Idle,
    Starting, // recording, but the screen has given no frame yet
    Recording,
    Paused
};

enum class TRoute
{
    ExitCommand,  // the menu command
    AltF4,        // its key
    WindowSystem, // the window system asks the window to close
    SessionEnd,   // the session manager's last word: the application gets a Quit
    AppQuit       // QCoreApplication::quit
};

enum class TAnswer
{
    None,
    Yes,
    No,
    Esc,
    QuitMeanwhile // the session ends while the question is open
};

} // namespace

Q_DECLARE_METATYPE(TState)
Q_DECLARE_METATYPE(TRoute)
Q_DECLARE_METATYPE(TAnswer)

// Closing the frame window while a recording runs: the question, its answers, and the quit that must not wait.
class TestMainFormClose : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;

    QString ConfFile() const { return FDir.path() + QStringLiteral("/Orvath/Fennick.conf"); }

    static void Trigger(TMainForm& form, const char* action) { TMainFormDriver(form).Trigger(action); }

    // Shows the window over the fake screen and brings it to the given state.
    static void Prepare(TMainForm& form, TFakeScreenSource& source, TState state)
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        if (state == TState::Idle)
            return;
        source.OpenWaitsForStop = state == TState::Starting;
        Trigger(form, "StartCaptureAction");
        QVERIFY(form.IsCapturing());
        if (state == TState::Starting) {
            QTest::qWait(300);
            QCOMPARE(form.Capturer()->CaptureNum(), 0);
            return;
        }
        QTRY_VERIFY(form.Capturer()->CaptureNum() >= 2);
        if (state == TState::Paused) {
            Trigger(form, "PauseCaptureAction");
            QTest::qWait(200); // a frame under way completes
        }
    }

    static void Close(TMainForm& form, TRoute route)
    {
        switch (route) {
        case TRoute::ExitCommand:
            Trigger(form, "ExitAction");
            break;
        case TRoute::AltF4:
            QTest::keyClick(&form, Qt::Key_F4, Qt::AltModifier);
            break;
        case TRoute::WindowSystem: {
            // What the platform delivers when the window manager's close reaches the window.
            QCloseEvent close;
            QCoreApplication::sendEvent(form.windowHandle(), &close);
            break;
        }
        case TRoute::SessionEnd: {
            // As Qt's session client does on the session manager's Die.
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            break;
        }
        case TRoute::AppQuit:
            QCoreApplication::quit();
            break;
        }
    }

private Q_SLOTS:
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        QFile::remove(ConfFile());
        ProgramSettings = TProgramSettings{};
        ProgramSettings.ProgramFirstRun = true; // no help at the show
        ProgramSettings.MainFormLeft = 120;
        ProgramSettings.MainFormTop = 90;
        ProgramSettings.MainFormWidth = 300;
        ProgramSettings.MainFormHeight = 200;
    }

    void close_data()
    {
        QTest::addColumn<TState>("state");
        QTest::addColumn<TRoute>("route");
        QTest::addColumn<TAnswer>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");

        QTest::newRow("idle") << TState::Idle << TRoute::ExitCommand << TAnswer::None << false << true;
        QTest::newRow("recording, Yes") << TState::Recording << TRoute::ExitCommand << TAnswer::Yes << true << true;
        QTest::newRow("recording, No") << TState::Recording << TRoute::ExitCommand << TAnswer::No << true << false;
        QTest::newRow("recording, Esc") << TState::Recording << TRoute::ExitCommand << TAnswer::Esc << true << false;
        QTest::newRow("recording, Alt+F4, No") << TState::Recording << TRoute::AltF4 << TAnswer::No << true << false;
        QTest::newRow("recording, window system's close, Yes")
            << TState::Recording << TRoute::WindowSystem << TAnswer::Yes << true << true;
        QTest::newRow("recording, window system's close, No")
            << TState::Recording << TRoute::WindowSystem << TAnswer::No << true << false;
        QTest::newRow("paused, Yes") << TState::Paused << TRoute::ExitCommand << TAnswer::Yes << true << true;
        QTest::newRow("paused, No") << TState::Paused << TRoute::ExitCommand << TAnswer::No << true << false;
        QTest::newRow("recording without frames yet")
            << TState::Starting << TRoute::ExitCommand << TAnswer::None << false << true;
        QTest::newRow("recording, session end")
            << TState::Recording << TRoute::SessionEnd << TAnswer::None << false << true;
        QTest::newRow("recording, application quit")
            << TState::Recording << TRoute::AppQuit << TAnswer::None << false << true;
        QTest::newRow("recording, the session ends while asked")
            << TState::Recording << TRoute::ExitCommand << TAnswer::QuitMeanwhile << true << true;
        QTest::newRow("paused, session end") << TState::Paused << TRoute::SessionEnd << TAnswer::None << false << true;
    }

    void close()
    {
        QFETCH(TState, state);
        QFETCH(TRoute, route);
        QFETCH(TAnswer, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        auto source = std::make_shared<TFakeScreenSource>();
        TMainForm form;
        form.SetScreenSource(source);
        Prepare(form, *source, state);
        if (QTest::currentTestFailed())
            return;
        const QColor colorBefore = form.FormColor();

        // While the box is up: is the capture held, and how many frames come meanwhile.
        bool heldWhileAsked = false;
        int framesAtQuestion = -1;
        int framesWhileAsked = -1;
        const auto answerer = [&](const TDialogRequest& request) {
            heldWhileAsked = form.Capturer() && form.Capturer()->IsPaused();
            framesAtQuestion = form.Capturer() ? form.Capturer()->CaptureNum() : 0;
            QTest::qWait(450); // three frame periods
            framesWhileAsked = (form.Capturer() ? form.Capturer()->CaptureNum() : 0) - framesAtQuestion;
            switch (answer) {
            case TAnswer::Yes:
                return QMessageBox::Yes;
            case TAnswer::No:
                return QMessageBox::No;
            case TAnswer::Esc:
                request.Window->show();
                QTest::keyClick(request.Window, Qt::Key_Escape);
                return TDialogHook::FromWindow;
            case TAnswer::QuitMeanwhile: {
                request.Window->show();
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
                return TDialogHook::FromWindow;
            }
            case TAnswer::None:
                break;
            }
            return QMessageBox::NoButton;
        };
        // A box that should not come fails the test (and is answered No, so nothing waits).
        TDialogAnswers answers(asked ? QList<TDialogAnswers::TAnswer>{answerer} : QList<TDialogAnswers::TAnswer>{});

        const bool quits = route == TRoute::SessionEnd || route == TRoute::AppQuit || answer == TAnswer::QuitMeanwhile;
        if (quits) {
            // A quit ends the application's loop: close from inside it, as the program runs.
            QTimer::singleShot(0, &form, [&form, route] { Close(form, route); });
            QTimer guard;
            guard.setSingleShot(true);
            connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            guard.start(10000);
            QCOMPARE(QCoreApplication::exec(), 0);
        } else {
            Close(form, route);
        }
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(answers.Seen.size(), asked ? 1 : 0);
        if (asked) {
            const TDialogAnswers::TSeen& seen = answers.Seen.first();
            QCOMPARE(seen.Kind, TDialogKind::Confirmation);
            QCOMPARE(seen.Text, QStringLiteral("放弃正在进行的录制吗?"));
            QCOMPARE(seen.Buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}));
            QCOMPARE(seen.DefaultButton, QMessageBox::No);
            QCOMPARE(seen.EscapeButton, QMessageBox::No);
            // Held while asked, so the box is not recorded; a frame already under way may still come.
            QVERIFY(heldWhileAsked);
            QVERIFY2(framesWhileAsked <= 1, qPrintable(QString::number(framesWhileAsked)));
        }

        QCOMPARE(form.isVisible(), !closed);
        // The close saves the settings; a close that was refused saved nothing.
        QCOMPARE(QFile::exists(ConfFile()), closed);
        if (closed) {
            // Discarded: the thread has ended and its frames are gone.
            QVERIFY(!form.IsCapturing());
            QVERIFY(!form.Capturer());
            return;
        }

        // Kept: the recording goes on exactly as before, every frame so far still there.
        QVERIFY(form.IsCapturing());
        QCOMPARE(form.FormColor(), colorBefore);
        QVERIFY(form.findChild<QLabel*>(QStringLiteral("FramesCountLabel"))->isVisible());
        TCapturer* capturer = form.Capturer();
        QVERIFY(capturer && capturer->IsRunning());
        const int kept = capturer->CaptureNum();
        QVERIFY(kept >= framesAtQuestion);
        QVERIFY(capturer->BitmapList().size() >= kept);
        if (state == TState::Paused) {
            QVERIFY(capturer->IsPaused());
            QTest::qWait(450);
            QCOMPARE(capturer->CaptureNum(), kept);
            Trigger(form, "PauseCaptureAction"); // resume
        } else {
            QVERIFY(!capturer->IsPaused());
        }
        QTRY_VERIFY(capturer->CaptureNum() > kept + 1);

        // The next close asks again.
        TDialogAnswers again({QMessageBox::Yes});
        QVERIFY(form.close());
        QCOMPARE(again.Seen.size(), 1);
        QVERIFY(!form.Capturer());
    }

    // The question in the user's language, through the catalog beside the program.
    void questionTranslated_data()
    {
        QTest::addColumn<QString>("culture");
        QTest::addColumn<QString>("text");
        QTest::newRow("en-US") << "en-US"
                               << "Discard the recording in progress?";
        QTest::newRow("es-ES") << "es-ES"
                               << "¿Descartar la grabación en curso?";
    }

    void questionTranslated()
    {
        QFETCH(QString, culture);
        QFETCH(QString, text);
        TI18nModule module(qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick"), culture);
        I18nModule = &module;
        const auto noModule = qScopeGuard([] { I18nModule = nullptr; });
        QVERIFY(module.Localizer->HasCatalog());
        auto source = std::make_shared<TFakeScreenSource>();
        TMainForm form;
        form.SetScreenSource(source);
        Prepare(form, *source, TState::Recording);
        if (QTest::currentTestFailed())
            return;

        TDialogAnswers answers({QMessageBox::No, QMessageBox::Yes});
        QVERIFY(!form.close());
        QVERIFY(form.close());
        QCOMPARE(answers.Texts(), (QStringList{text, text}));
    }
};

QTEST_MAIN(TestMainFormClose)
#include "test_mainform_close.moc"
