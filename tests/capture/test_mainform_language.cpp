#include "support/MainFormDriver.h"
#include "support/UrlCatcher.h"

#include "capture/MainForm.h"
#include "capture/ProcessForm.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/I18nModule.h"
#include "shell/ProgramConfig.h"
#include "support/CatalogCheck.h"
#include "support/DialogAnswers.h"

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

// The real frame window with the shipped catalog.
class TestMainFormLanguage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    std::unique_ptr<TI18nModule> FModule;
    std::unique_ptr<TMainForm> FForm;

    QString Caption(const char* action) const { return TMainFormDriver(*FForm).Caption(action); }

    // The page the help window shows, or an empty name when none is open.
    static QString HelpPage()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<THelpWindow*>(widget); window && window->isVisible())
                return window->CurrentPage().fileName();
        return {};
    }

private Q_SLOTS:
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        ProgramSettings = TProgramSettings{};
        ProgramSettings.ProgramFirstRun = true;
        const QString program = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        FModule = std::make_unique<TI18nModule>(program, QStringLiteral("ES-es"));
        I18nModule = FModule.get();
        QVERIFY2(FModule->Localizer->HasCatalog(), qPrintable(TI18nModule::CatalogPathFor(program)));
        FForm = std::make_unique<TMainForm>();
    }

    void cleanup()
    {
        FForm.reset();
        FModule.reset();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<THelpWindow*>(widget))
                delete widget;
    }

    // The first start shows the help in the configured language; F1 shows it again in the language of
    // the moment; Support asks for the support page. No box comes: the help file is beside the program.
    void helpAndSupport()
    {
        ProgramSettings.ProgramFirstRun = false;
        TUrlCatcher web({QStringLiteral("https")}); // so that no browser starts
        TDialogAnswers noBox;
        FForm->show();
        QCOMPARE(HelpPage(), QStringLiteral("es-ES.html"));

        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<THelpWindow*>(widget))
                widget->close();
        QTRY_VERIFY(HelpPage().isEmpty());
        FModule->Localizer->SetCulture(QStringLiteral("en-US"));
        FForm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
        QTest::keyClick(FForm.get(), Qt::Key_F1);
        QCOMPARE(HelpPage(), QStringLiteral("en-US.html"));

        QVERIFY(web.Opened.isEmpty());
        TMainFormDriver(*FForm).Trigger("SupportAction");
        QCOMPARE(web.Opened.size(), 1);
        QCOMPARE(web.Opened[0].path(), QStringLiteral("/support"));
        QCOMPARE(web.Opened[0].scheme(), QStringLiteral("https"));
    }

    // Every text of the window has translations, and every translation of the window reaches a text.
    void everyTextHasTranslations_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("frame window") << "MainForm";
        QTest::newRow("processing dialog") << "ProcessForm";
    }

    void everyTextHasTranslations()
    {
        QFETCH(QString, window);
        std::unique_ptr<TProcessForm> dialog;
        QObject* owner = FForm.get();
        if (window == u"ProcessForm") {
            dialog = std::make_unique<TProcessForm>(FForm.get());
            owner = dialog.get();
        }
        auto* translator = owner->findChild<TTranslator*>(QStringLiteral("Translator"), Qt::FindDirectChildrenOnly);
        QVERIFY(translator);
        QCOMPARE(translator->OwnerName(), window);
        const QStringList mismatches = CatalogMismatches(*FModule->Localizer, *translator);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
    }

    void captionsFollowTheCulture()
    {
        // The language named in another letter case is the same culture.
        QCOMPARE(FModule->Localizer->CultureName(), QStringLiteral("es-ES"));
        QCOMPARE(Caption("StartCaptureAction"), QStringLiteral("Iniciar"));
        QCOMPARE(Caption("ExitAction"), QStringLiteral("Salir"));
        QCOMPARE(Caption("SupportAction"), QStringLiteral("Soporte"));
        const QString spanishHint = FForm->findChild<QToolButton*>(QStringLiteral("CaptureButton"))->toolTip();
        QVERIFY(!spanishHint.contains(QStringLiteral("按钮")));

        // An open window changes at once, its pause caption with it, also while paused.
        FModule->Localizer->SetCulture(QStringLiteral("en-US"));
        QCOMPARE(Caption("StartCaptureAction"), QStringLiteral("Start"));
        QVERIFY(FForm->findChild<QToolButton*>(QStringLiteral("CaptureButton"))->toolTip() != spanishHint);
        TMainFormDriver(*FForm).Trigger("StartCaptureAction");
        TMainFormDriver(*FForm).Trigger("PauseCaptureAction");
        QCOMPARE(Caption("PauseCaptureAction"), QStringLiteral("Resume"));
        FModule->Localizer->SetCulture(QStringLiteral("es-ES"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCOMPARE(Caption("PauseCaptureAction"), QStringLiteral("Reanudar"));

        // No culture: the built-in texts come back.
        FModule->Localizer->SetCulture(QStringLiteral("xx-YY"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCOMPARE(Caption("StartCaptureAction"), QStringLiteral("开始"));
        QCOMPARE(Caption("PauseCaptureAction"), QStringLiteral("恢复"));
        FForm->close();
    }
};

QTEST_MAIN(TestMainFormLanguage)
#include "test_mainform_language.moc"
