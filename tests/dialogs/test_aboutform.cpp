/*
 * Tests the About dialog: its built-in texts and fixed size, which keys and double-clicks close
 * it, how its links pass addresses to the desktop and report refusals in message boxes, its
 * translation from a loaded catalog and after culture changes, its font fallback, and how the
 * frame window shows it modally. Each test starts with fresh settings kept in a temporary folder
 * and with no translation module. Cleanup destroys the dialog before it detaches and destroys the
 * module, so no dialog outlives the module it may read.
 */
#include "ProgramVersion.h"
#include "capture/MainForm.h"
#include "dialogs/AboutForm.h"
#include "dialogs/I18nModule.h"
#include "dialogs/ProgramWeb.h"
#include "shell/ProgramConfig.h"
#include "support/CatalogCheck.h"
#include "support/DialogAnswers.h"
#include "support/MainFormDriver.h"
#include "support/UrlCatcher.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// What the dialog's links hand to the desktop.
const QStringList LinkSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};

} // namespace

class TestAboutForm : public QObject
{
    Q_OBJECT

private:
    // Holds the redirected settings store and the catalog written by longTranslationNotCut; it
    // lives as long as the test object, so every test shares it.
    QTemporaryDir FDir;
    // Owned here; the global I18nModule points into it only while a test calls UseModule.
    std::unique_ptr<TI18nModule> FModule;
    std::unique_ptr<TAboutForm> FForm;

    void ShowForm()
    {
        // No owner, so the dialog is a top-level window; it waits until exposed so that key and
        // mouse events reach it. A failed QVERIFY here only leaves this helper, and the caller
        // carries on.
        FForm = std::make_unique<TAboutForm>(nullptr);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    void UseModule(const QString& culture)
    {
        // The catalog is looked up beside the program in the folder named by the environment
        // variable; on failure the message names the path that was expected.
        const QString program = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        FModule = std::make_unique<TI18nModule>(program, culture);
        // Set globally so the dialog built afterwards takes its texts from this module.
        I18nModule = FModule.get();
        QVERIFY2(FModule->Localizer->HasCatalog(), qPrintable(TI18nModule::CatalogPathFor(program)));
    }

private Q_SLOTS:
    void init()
    {
        // Each test's settings go to the temporary folder, never to the user's real store.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        ProgramSettings = TProgramSettings{};
        // With no module, the dialog shows its built-in texts.
        I18nModule = nullptr;
    }

    void cleanup()
    {
        // The dialog goes first, then the global pointer is cleared, and only then is the module
        // destroyed.
        FForm.reset();
        I18nModule = nullptr;
        FModule.reset();
    }

    void builtInTexts()
    {
        ShowForm();
        QCOMPARE(FForm->windowTitle(), QStringLiteral("关于"));
        QCOMPARE(FForm->ProgramNameLabel()->text(), QStringLiteral("Fennick"));
        QCOMPARE(FForm->VersionLabel()->text(), QStringLiteral("版本 2018.2"));
        QCOMPARE(FForm->WebsiteLabel()->text(), TProgramWeb::ProgramWebsiteText());
        QCOMPARE(FForm->EmailLabel()->text(), TProgramWeb::ProgramEmail());
        QCOMPARE(FForm->CopyrightLabel()->text(), TProgramWeb::ProgramLegalNotice());
        QVERIFY(TProgramWeb::ProgramLegalNotice().startsWith(QStringLiteral("© 2017 Fennick")));
        QVERIFY(!TProgramWeb::ProgramEmail().contains(u':'));
        QVERIFY(TProgramWeb::ProgramEmail().endsWith(ProgramVersion::WebDomain));
        QCOMPARE(FForm->WebsiteLabel()->toolTip(), QStringLiteral("点击这里打开汉化网站, 并关闭此对话框."));
        // The designed client area, and no smaller: the box has a fixed border.
        QCOMPARE(FForm->size(), QSize(524, 389));
        // Equal minimum and maximum sizes mean the user cannot resize the box.
        QCOMPARE(FForm->minimumSize(), FForm->maximumSize());
        QCOMPARE(FForm->palette().color(QPalette::Window), QColor(Qt::white));
    }

    void keysAndDoubleClicks_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter") << "Return" << true;
        QTest::newRow("keypad Enter") << "Enter" << true;
        QTest::newRow("Esc") << "Escape" << true;
        QTest::newRow("Enter with Shift") << "Shift+Return" << true;
        QTest::newRow("F1") << "F1" << false;
        QTest::newRow("another key") << "A" << false;
        // The "dbl:" prefix marks a double-click; the rest names the label clicked, and an empty
        // name means the window itself.
        QTest::newRow("double-click on the window") << "dbl:" << true;
        QTest::newRow("double-click on the name") << "dbl:ProgramNameLabel" << true;
        QTest::newRow("double-click on the version") << "dbl:VersionLabel" << true;
        QTest::newRow("double-click on the date") << "dbl:ReleaseDateLabel" << true;
        QTest::newRow("double-click on the notice") << "dbl:CopyrightLabel" << true;
    }

    void keysAndDoubleClicks()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, closes);
        ShowForm();
        QSignalSpy help(FForm.get(), &TAboutForm::HelpRequested);
        if (gesture.startsWith(QLatin1String("dbl:"))) {
            const QString name = gesture.mid(4);
            // For the window, an explicit point is needed, because its centre may lie on a child
            // label.
            QWidget* target = name.isEmpty() ? static_cast<QWidget*>(FForm.get()) : FForm->findChild<QLabel*>(name);
            QVERIFY(target);
            // An empty part of the window: between the e-mail link and the notice.
            const QPoint at = name.isEmpty() ? QPoint(262, 250) : target->rect().center();
            QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        } else {
            // The text is parsed as a key sequence; "Shift+Return" gives the key Return with
            // Shift, and only the first combination is used.
            const QKeySequence sequence(gesture);
            const QKeyCombination key = sequence[0];
            // The press alone closes nothing: the box acts on the release.
            QTest::keyPress(FForm.get(), key.key(), key.keyboardModifiers());
            QVERIFY(FForm->isVisible());
            QCOMPARE(help.count(), 0);
            QTest::keyRelease(FForm.get(), key.key(), key.keyboardModifiers());
        }
        QCOMPARE(FForm->isVisible(), !closes);
        // Only F1 emits HelpRequested, and it leaves the box open; no other gesture emits
        // anything.
        QCOMPARE(help.count(), gesture == u"F1" ? 1 : 0);
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("address");
        // The number of message boxes expected; each one is answered Ok, so none blocks the test.
        QTest::addColumn<int>("boxes");
        const QString mail = QStringLiteral("mailto:") + TProgramWeb::ProgramEmail();
        QTest::newRow("e-mail opens") << "EmailLabel" << false << mail << 0;
        // One box of the dialog's own.
        QTest::newRow("e-mail refused") << "EmailLabel" << true << mail << 1;
        QTest::newRow("web page opens") << "WebsiteLabel" << false << TProgramWeb::WebPageAddress() << 0;
        // The web service's own box with the system's text, then the dialog's.
        QTest::newRow("web page refused") << "WebsiteLabel" << true << TProgramWeb::WebPageAddress() << 2;
    }

    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, refused);
        QFETCH(QString, address);
        QFETCH(int, boxes);
        ShowForm();
        auto* label = FForm->findChild<QLabel*>(link);
        QVERIFY(label);
        QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);

        // With Catch, the clicked address is expected in Opened; with Refuse, Opened must stay
        // empty.
        TUrlCatcher catcher(LinkSchemes, refused ? TUrlCatcher::Refuse : TUrlCatcher::Catch);
        QList<TDialogAnswers::TAnswer> answers(boxes, QMessageBox::Ok);
        TDialogAnswers boxesSeen(answers);
        if (refused)
            TUrlCatcher::ExpectRefusal();
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());

        // The dialog closes after a link click whether or not the address opened.
        QVERIFY(!FForm->isVisible());
        QCOMPARE(catcher.Opened, refused ? QList<QUrl>() : QList<QUrl>{QUrl(address)});
        QCOMPARE(boxesSeen.Seen.size(), boxes);
        for (const auto& seen : boxesSeen.Seen) {
            QCOMPARE(seen.Kind, TDialogKind::Error);
            // Each names the address that could not be opened.
            QVERIFY2(seen.Text.contains(address), qPrintable(seen.Text));
        }
        // The last box is always the dialog's own; with two boxes, the first one comes from the
        // web service.
        if (boxes > 0)
            QVERIFY2(boxesSeen.Seen.last().Text.startsWith(QStringLiteral("抱歉, 发生错误: \"")),
                     qPrintable(boxesSeen.Seen.last().Text));
    }

    void translated()
    {
        UseModule(QStringLiteral("es-ES"));
        ShowForm();
        auto* translator = FForm->findChild<TTranslator*>(QStringLiteral("Translator"));
        QVERIFY(translator);
        // The translator found by object name must be the same object the dialog exposes.
        QCOMPARE(translator, FForm->Translator);
        // Each line describes a difference between the catalog and the translator's texts, and all
        // are printed on failure.
        const QStringList mismatches = CatalogMismatches(*FModule->Localizer, *translator);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));

        QCOMPARE(FForm->windowTitle(), QStringLiteral("Acerca de"));
        QCOMPARE(FForm->VersionLabel()->text(), QStringLiteral("Versión 2018.2"));
        // Day before month, as Spain writes dates.
        QCOMPARE(FForm->ReleaseDateLabel()->text(), QStringLiteral("11/12/17"));
        QVERIFY(FForm->EmailLabel()->toolTip().startsWith(QStringLiteral("Haga clic aquí")));
        // Names and addresses stay as they are.
        QCOMPARE(FForm->ProgramNameLabel()->text(), QStringLiteral("Fennick"));
        QCOMPARE(FForm->EmailLabel()->text(), TProgramWeb::ProgramEmail());

        // The open box follows a change of culture, its date with it.
        FModule->Localizer->SetCulture(QStringLiteral("en-US"));
        // Delivers the queued LanguageChange events now, so the dialog retranslates before the
        // checks that follow.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCOMPARE(FForm->windowTitle(), QStringLiteral("About"));
        QCOMPARE(FForm->VersionLabel()->text(), QStringLiteral("Version 2018.2"));
        // Under en-US the day and month swap places compared with es-ES.
        QCOMPARE(FForm->ReleaseDateLabel()->text(), QStringLiteral("12/11/17"));

        // A culture without translations: the built-in texts come back.
        FModule->Localizer->SetCulture(QStringLiteral("zh-CN"));
        // zh-CN has no catalog entries, so the untranslated texts return.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCOMPARE(FForm->windowTitle(), QStringLiteral("关于"));
        QCOMPARE(FForm->VersionLabel()->text(), QStringLiteral("版本 2018.2"));
    }

    // A translation longer than the designed label widens the box instead of being cut.
    void longTranslationNotCut()
    {
        UseModule(QStringLiteral("es-ES"));
        QFile catalog(FDir.filePath(QStringLiteral("long.i18n")));
        QVERIFY(catalog.open(QIODevice::WriteOnly));
        // The catalog maps culture to form to the built-in text, with %s standing for the version,
        // and then to its translation.
        catalog.write(R"({"de-DE": {"AboutForm": {".Caption": "Über",
            "版本 %s": "Version des Programms %s, Ausgabe für alle Plattformen und Sprachen"}}})");
        catalog.close();
        QVERIFY(FModule->Localizer->LoadCatalog(catalog.fileName()));
        QVERIFY(FModule->Localizer->SetCulture(QStringLiteral("de-DE")));
        // The dialog is built after de-DE is selected, so it is laid out with the long text from
        // the start.
        ShowForm();
        QLabel* version = FForm->VersionLabel();
        QVERIFY(version->text().endsWith(QStringLiteral("Plattformen und Sprachen")));
        QVERIFY2(version->width() >= version->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(version->width()).arg(version->sizeHint().width())));
        // The box grows past its designed width of 524 and never shrinks below its designed height
        // of 389.
        QVERIFY(FForm->width() > 524);
        QVERIFY(FForm->height() >= 389);
    }

    // The named face where it is installed, the desktop's sans where it is not; always the size asked.
    void namedFonts_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("installed");
        // The first installed family serves as the installed case; if there is none, the empty
        // name fails the check below.
        QTest::newRow("installed face") << QFontDatabase::families().value(0) << true;
        QTest::newRow("missing face") << "Fennick No Such Face" << false;
    }

    void namedFonts()
    {
        QFETCH(QString, family);
        QFETCH(bool, installed);
        QVERIFY(!family.isEmpty());
        QCOMPARE(QFontDatabase::hasFamily(family), installed);
        const QFont font = TAboutForm::NamedFont(family, 27);
        QCOMPARE(font.pixelSize(), 27);
        // A missing face falls back to the desktop's general font family; the pixel size is 27 in
        // both rows.
        QCOMPARE(font.family(), installed ? family : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    }

    void refusedMailTranslated()
    {
        UseModule(QStringLiteral("es-ES"));
        ShowForm();
        TUrlCatcher catcher(LinkSchemes, TUrlCatcher::Refuse);
        TDialogAnswers answers({QMessageBox::Ok});
        TUrlCatcher::ExpectRefusal();
        // Calls the click handler directly instead of simulating a mouse click.
        FForm->EmailLabelClick();
        QVERIFY(!FForm->isVisible());
        QVERIFY2(answers.Texts().value(0).startsWith(QStringLiteral("Lo sentimos, se produjo un error: \"")),
                 qPrintable(answers.Texts().value(0)));
    }

    // The frame window's About command shows the box modally above it; afterwards the window is usable.
    void openedByTheFrameWindow()
    {
        // Lives on the stack, so it is destroyed when the test returns.
        TMainForm main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        TMainFormDriver driver(main);
        QCOMPARE(driver.Action("AboutAction")->shortcut(), QKeySequence(Qt::Key_F2));

        QPointer<TAboutForm> seen;
        bool modal = false;
        QWidget* owner = nullptr;
        QPoint centre;
        // The frame window away from the middle of the screen.
        main.move(0, 0);
        // Runs inside the box's modal loop.
        QMetaObject::invokeMethod(
            &main,
            [&] {
                // The queued call runs only when events are processed, and that happens first in
                // the box's modal loop. If no About box is the active modal widget, nothing is
                // recorded and the checks below fail.
                seen = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
                if (!seen)
                    return;
                modal = seen->isModal();
                owner = seen->parentWidget();
                centre = seen->frameGeometry().center();
                // Escape ends the modal loop, which lets Trigger return.
                QTest::keyClick(seen.data(), Qt::Key_Escape);
            },
            Qt::QueuedConnection);
        // Returns only after the box's modal loop has ended.
        driver.Trigger("AboutAction");
        QVERIFY(modal);
        QCOMPARE(owner, &main);
        // Centred on the desktop, not over its owner.
        QVERIFY2((centre - main.screen()->availableGeometry().center()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
        // Made for one showing: gone once closed.
        QVERIFY(seen.isNull());
        // Both actions are enabled again once the box has closed.
        QVERIFY(driver.Action("StartCaptureAction")->isEnabled());
        QVERIFY(driver.Action("AboutAction")->isEnabled());
    }
};

QTEST_MAIN(TestAboutForm)
#include "test_aboutform.moc"
