#include "MainFormDriver.h"

#include "capture/MainForm.h"
#include "shell/I18nModule.h"
#include "shell/ProgramConfig.h"

#include <QAction>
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
    }

    void everyTextHasTranslations()
    {
        auto* translator = FForm->findChild<TTranslator*>(QStringLiteral("Translator"));
        QVERIFY(translator);
        for (const QString& culture : FModule->Localizer->CatalogCultures()) {
            QVERIFY(FModule->Localizer->SetCulture(culture));
            for (const QString& key : translator->PropertyPaths() + translator->CodeTexts())
                QVERIFY2(!FModule->Localizer->Translate(QStringLiteral("MainForm"), key).isEmpty(),
                         qPrintable(culture + u' ' + key));
        }
    }

    void captionsFollowTheCulture()
    {
        // The language named in another letter case is the same culture.
        QCOMPARE(FModule->Localizer->CultureName(), QStringLiteral("es-ES"));
        QCOMPARE(Caption("StartCaptureAction"), QStringLiteral("Iniciar"));
        QCOMPARE(Caption("ExitAction"), QStringLiteral("Salir"));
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
