/*
 * Runs the editor and its dialogs under the shipped translation catalog, loaded for the es-ES
 * culture, and checks the texts the user sees. init points QSettings' user scope at a temporary
 * directory, resets the settings and builds a TI18nModule from a program path taken from the
 * environment. It publishes that module through the global I18nModule before creating the form,
 * and cleanup tears things down in reverse order. Each window's translator is compared with the
 * catalog by CatalogMismatches. Visible texts are then checked, including after the culture
 * changes while the window is open.
 */
#include "EditorFixture.h"
#include "dialogs/I18nModule.h"
#include "editor/EditForms.h"
#include "editor/SaveForm.h"
#include "helpers/SysUtils.h"
#include "shell/ProgramConfig.h"
#include "shell/Translator.h"
#include "support/CatalogCheck.h"
#include "support/DialogAnswers.h"

#include <QCheckBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The editor with the shipped catalog.
class TestPreviewFormLanguage : public QObject
{
    Q_OBJECT

private:
    // Holds the settings QSettings writes during the tests, so the user's own settings are never
    // touched; it lives as long as the test object.
    QTemporaryDir FDir;
    std::unique_ptr<TI18nModule> FModule;
    TGifImage FCapture;
    std::unique_ptr<TPreviewForm> FForm;

    QString Text(const char* name) const { return FForm->findChild<QAbstractButton*>(QLatin1String(name))->text(); }
    QString Information() const { return FForm->findChild<QLabel*>(QStringLiteral("InformationLabel"))->text(); }

private Q_SLOTS:
    void init()
    {
        // The settings path is redirected before anything reads or writes settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        ProgramSettings = TProgramSettings{};
        // The plain size, at once.
        ProgramSettings.OptimizeGifOnSave = false;
        // The catalog is looked up from this program path; if it is missing, the failure message
        // prints the path that was expected.
        const QString program = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        FModule = std::make_unique<TI18nModule>(program, QStringLiteral("es-ES"));
        // The global is set before any window is created and cleared in cleanup before the module
        // is destroyed, so it never points at a freed module.
        I18nModule = FModule.get();
        QVERIFY2(FModule->Localizer->HasCatalog(), qPrintable(TI18nModule::CatalogPathFor(program)));
        FCapture = MakeAnimation(2);
        FForm = std::make_unique<TPreviewForm>(nullptr, [this] { return &FCapture; });
        FForm->SetGifImage(FCapture);
        FForm->show();
    }

    void cleanup()
    {
        FForm.reset();
        I18nModule = nullptr;
        FModule.reset();
    }

    void everyTextHasTranslations()
    {
        auto* translator = FForm->findChild<TTranslator*>(QStringLiteral("Translator"));
        QVERIFY(translator);
        // The counts are fixed: adding or removing a translatable text in the form changes them,
        // and this test must change with it.
        QCOMPARE(translator->PropertyPaths().size(), 35);
        QCOMPARE(translator->CodeTexts().size(), 12);
        // Every one has translations, and every translation of the window reaches a text.
        const QStringList mismatches = CatalogMismatches(*FModule->Localizer, *translator);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
    }

    void editBoxesTranslated_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("title");
        QTest::newRow("timing") << "DelayForm"
                                << "Tiempo de los fotogramas";
        QTest::newRow("resize") << "ResizeForm"
                                << "Escalar la animación";
    }

    void editBoxesTranslated()
    {
        QFETCH(QString, box);
        QFETCH(QString, title);
        std::unique_ptr<QDialog> form;
        // Both edit boxes are built with the editor as parent; each gets its own translator,
        // checked against the catalog.
        if (box == u"DelayForm")
            form = std::make_unique<TDelayForm>(FForm.get(), 15);
        else
            form = std::make_unique<TResizeForm>(FForm.get(), QSize(40, 30));
        auto* translator = form->findChild<TTranslator*>(QStringLiteral("Translator"));
        QVERIFY(translator);
        const QStringList mismatches = CatalogMismatches(*FModule->Localizer, *translator);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
        QCOMPARE(form->windowTitle(), title);
        QCOMPARE(form->findChild<QPushButton*>(QStringLiteral("CancelButton"))->text(), QStringLiteral("Cancelar"));
    }

    void saveProgressTranslated()
    {
        TSaveForm progress(FForm.get());
        auto* translator = progress.findChild<TTranslator*>(QStringLiteral("Translator"));
        QVERIFY(translator);
        // The save progress window has 4 translated properties, among them its title and its
        // Cancel button.
        QCOMPARE(translator->PropertyPaths().size(), 4);
        const QStringList mismatches = CatalogMismatches(*FModule->Localizer, *translator);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
        QCOMPARE(progress.windowTitle(), QStringLiteral("Guardando la imagen GIF"));
        QCOMPARE(progress.CancelButton()->text(), QStringLiteral("Cancelar"));
    }

    void textsFollowTheCulture()
    {
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Editor"));
        QCOMPARE(Text("SaveButton"), QStringLiteral("Guardar"));
        QCOMPARE(Text("InfiniteLoopCheckBox"), QStringLiteral("Bucle infinito"));
        // The size with the culture's decimal comma.
        const QString size = TSysUtils::FormatByteSize(FCapture.SizeOfGif());
        // Either the size uses the decimal comma or it has no decimal part, as with a plain count
        // of bytes.
        QVERIFY(size.contains(u',') || !size.contains(u'.'));
        // Two frames at 0.15 s give the duration 0,30 with the culture's comma.
        QCOMPARE(Information(), QStringLiteral("Fotogramas: 2 - Tamaño: %1\nDuración: 0,30 s").arg(size));

        // The question before deleting one of two frames, translated.
        {
            TDialogAnswers answers({QMessageBox::No});
            FForm->DeleteButtonClick();
            QCOMPARE(answers.Texts(), QStringList{QStringLiteral(
                                          "La imagen GIF solo tiene dos fotogramas. ¿Seguro que desea eliminar uno?")});
            // In the module's box, with its Spanish captions.
            QCOMPARE(answers.Seen[0].Caption, QStringLiteral("Confirme, por favor..."));
        }
        QCOMPARE(FForm->GifImage().Count(), 2);

        // An open window changes at once, its information line with it.
        FModule->Localizer->SetCulture(QStringLiteral("en-US"));
        // Flushes the posted LanguageChange events, so the open window is retranslated before the
        // next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCOMPARE(Text("CloseButton"), QStringLiteral("Close"));
        QVERIFY(Information().startsWith(QStringLiteral("Frames: 2 - Size: ")));

        // The size's unit in the culture's words too.
        FModule->Localizer->SetCulture(QStringLiteral("ru-RU"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        // Only the first line is checked. A size over 1024 bytes must end in the kilobyte unit,
        // for example 900 bytes ends in the byte word.
        const QString units = FCapture.SizeOfGif() > 1024 ? QStringLiteral(" КБ") : QStringLiteral(" байт");
        QVERIFY2(Information().section(u'\n', 0, 0).endsWith(units), qPrintable(Information()));
    }

    void saveDialogFilterTranslated()
    {
        QString filter;
        // Records the file dialog's filters, then closes whatever modal appears, so the save is
        // abandoned and GifSaved stays false.
        TModalAnswers answers({[&filter](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal))
                filter = dialog->nameFilters().join(u';');
            modal->close();
        }});
        FForm->SaveButtonClick();
        QCOMPARE(filter, QStringLiteral("Imagen GIF (*.gif)"));
        QVERIFY(!FForm->GifSaved());
    }

    // Qt's own save dialog speaks the culture too: its title, labels and buttons, and its overwrite question.
    void saveDialogTranslated_data()
    {
        QTest::addColumn<QString>("culture");
        // A separate localizer reads the catalog file only to list its cultures, giving one row
        // per culture.
        TLocalizer catalog;
        QVERIFY(catalog.LoadCatalog(qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/I18n/fennick.i18n")));
        for (const QString& culture : catalog.CatalogCultures())
            QTest::newRow(qPrintable(culture)) << culture;
    }

    void saveDialogTranslated()
    {
        QFETCH(QString, culture);
        QVERIFY(FModule->Localizer->SetCulture(culture));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QStringList texts;
        TModalAnswers answers({[&texts](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal))
                texts << dialog->windowTitle() << dialog->labelText(QFileDialog::LookIn)
                      << dialog->labelText(QFileDialog::FileName) << dialog->labelText(QFileDialog::FileType)
                      << dialog->labelText(QFileDialog::Accept) << dialog->labelText(QFileDialog::Reject);
            modal->close();
        }});
        FForm->SaveButtonClick();
        // Qt's own overwrite question and the folder type shown in the file list are checked
        // alongside the dialog's labels.
        texts << QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
        // The type the file list gives a folder.
        texts << QFileIconProvider().type(QFileInfo(QDir::tempPath()));
        const QStringList english{QStringLiteral("Save As"),
                                  QStringLiteral("Look in:"),
                                  QStringLiteral("File &name:"),
                                  QStringLiteral("Files of type:"),
                                  QStringLiteral("&Save"),
                                  QStringLiteral("Cancel"),
                                  QStringLiteral("%1 already exists.\nDo you want to replace it?"),
                                  QStringLiteral("Folder")};
        QCOMPARE(texts.size(), english.size());
        // English cultures must give exactly the English texts; every other culture must differ
        // from each of them.
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (culture.startsWith(QLatin1String("en")))
                QCOMPARE(texts[i], english[i]);
            else
                QVERIFY2(texts[i] != english[i], qPrintable(culture + u' ' + english[i]));
        }
        // A spot check that German gives the expected title and label, not just any different
        // text.
        if (culture == u"de-DE")
            QCOMPARE(texts.mid(0, 2), (QStringList{QStringLiteral("Speichern unter"), QStringLiteral("Suchen in:")}));
    }
};

QTEST_MAIN(TestPreviewFormLanguage)
#include "test_previewform_language.moc"
