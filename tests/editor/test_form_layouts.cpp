/*
 * Opens each listed window, and the program's message boxes, in every culture of the shipped
 * catalog and in one made-up culture with over-long captions, then checks that the texts it shows
 * are translated, fit their controls and that no sibling controls overlap. UseCulture builds a
 * fresh module and points the global I18nModule at it. Open then builds the window for a row. Rows
 * with a switchTo culture open in the built-in culture and change language while the window stays
 * open. VerifyLaidOut runs the fit and overlap checks on every tab page, once as opened and once
 * after shrinking to the minimum size. Two further tests pin the designed sizes and how each
 * editor control moves or grows on resize.
 */
#include "EditorFixture.h"

#include "capture/MainForm.h"
#include "capture/ProcessForm.h"
#include "dialogs/AboutForm.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/I18nModule.h"
#include "dialogs/OpeningSizeForm.h"
#include "dialogs/OptionsForm.h"
#include "dialogs/UpdateForm.h"
#include "editor/EditForms.h"
#include "editor/SaveForm.h"
#include "shell/ProgramConfig.h"
#include "support/CatalogCheck.h"
#include "support/DialogAnswers.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Every window and dialog, in every culture of the shipped catalog: no text left untranslated, none cut by
// its control, no controls on one another. The editor and the progress dialog are laid out, not placed:
// they open at their designed sizes, keep their controls anchored when resized, and grow instead of
// cutting a translated text.
class TestFormLayouts : public QObject
{
    Q_OBJECT

private:
    // Serves as the user settings folder (set in init) and as the place SwitchTo writes the long
    // catalog.
    QTemporaryDir FDir;
    // Owns the module the global I18nModule points into; the global is always cleared before this
    // is reset, so nothing sees a destroyed module.
    std::unique_ptr<TI18nModule> FModule;
    // Must outlive the editor, whose callback returns this member's address.
    TGifImage FCapture;
    // The progress text the processing dialog was last given; textsFit compares the label against
    // it after shrinking the window.
    QString FProgressText;

    // A culture no catalog ships, with longer captions than any shipped culture has, as a translator may
    // well write them.
    static inline const QString LongCulture = QStringLiteral("de-LI");
    // JSON catalog for LongCulture only. Keys are form names; inside, either control.Caption
    // entries or a built-in text used as its own key. SwitchTo writes it to a file and loads it.
    static QByteArray LongCatalog()
    {
        return R"({
  "de-LI": {
    "PreviewForm": {
      ".Caption": "Bearbeiter",
      "FramesGroupBox.Caption": "Einzelbilder der Aufnahme",
      "ToolGroupBox.Caption": "Werkzeuge für Einzelbilder",
      "InformationGroupBox.Caption": "Angaben zur aktuellen Animation",
      "PreviewGroupBox.Caption": "Vorschau der Animation",
      "SaveButton.Caption": "Animation speichern unter ...",
      "InfiniteLoopCheckBox.Caption": "Beim Abspielen endlos wiederholen",
      "CloseButton.Caption": "Schließen, ohne zu speichern",
      "帧: %d - 大小: %s": "Anzahl der Einzelbilder: %d - Voraussichtliche Dateigröße: %s",
      "StripGroupBox.Caption": "Alle Einzelbilder der Aufnahme",
      "EditGroupBox.Caption": "Bearbeiten",
      "TrimButton.Caption": "Auf Auswahl zuschneiden",
      "MergeButton.Caption": "Gleiche zusammenfassen",
      "时长: %s 秒": "Gesamtdauer der Animation: %s Sekunden"
    },
    "DelayForm": {
      ".Caption": "Anzeigedauer der Einzelbilder",
      "SetDelayRadio.Caption": "Anzeigedauer in Hundertstelsekunden:",
      "ScaleDelayRadio.Caption": "Um einen Prozentsatz verlängern oder kürzen:"
    },
    "ResizeForm": {
      ".Caption": "Größe der Animation ändern",
      "KeepRatioCheckBox.Caption": "Seitenverhältnis beibehalten"
    },
    "ProcessForm": {
      ".Caption": "Aufnahme wird verarbeitet",
      "InfoStaticText.Caption": "Die Aufnahme wird gerade zu einer Animation verarbeitet. Das kann bei langen Aufnahmen einige Zeit dauern, bitte warten Sie ...",
      "CancelButton.Caption": "Verarbeitung abbrechen"
    },
    "SaveForm": {
      ".Caption": "Animation wird gespeichert",
      "InfoStaticText.Caption": "Die Animation wird gerade optimiert und in die Datei geschrieben. Das kann bei langen Aufnahmen einige Zeit dauern, bitte warten Sie ...",
      "CancelButton.Caption": "Speichern abbrechen"
    },
    "MainForm": {
      "处理帧 %d of %d": "Verarbeite Einzelbild %d von %d"
    }
  }
})";
    }

    // Built from the FENNICK_SOURCE_DIR environment variable; if it is unset the path is relative
    // and loading fails.
    static QString CatalogPath()
    {
        return qEnvironmentVariable("FENNICK_SOURCE_DIR") + QStringLiteral("/resources/I18n/fennick.i18n");
    }

    // The built-in texts' culture and every culture of the shipped catalog.
    static QStringList Cultures()
    {
        // A separate localizer, used only to list the catalog's cultures, so no module state is
        // touched.
        TLocalizer localizer;
        // On failure the list is empty: textsFit_data then fails its size check with the path in
        // the message, and messageBoxFits_data adds no rows.
        if (!localizer.LoadCatalog(CatalogPath()))
            return {};
        // The built-in culture comes first; it is the reference culture whose shown texts become
        // builtIn.
        return QStringList{QStringLiteral("zh-CN")} + localizer.CatalogCultures();
    }

    // The program's module on the shipped catalog with `culture` active; the long captions for LongCulture.
    void UseCulture(const QString& culture)
    {
        // The global goes to null before the old module is destroyed, and it is set again only
        // once the new one exists.
        I18nModule = nullptr;
        FModule.reset();
        // A new module for each call, so no translation or culture from an earlier call carries
        // over.
        FModule = std::make_unique<TI18nModule>(
            qEnvironmentVariable("FENNICK_SOURCE_DIR") + QStringLiteral("/resources/fennick"), culture);
        I18nModule = FModule.get();
        // The failure message shows which catalog file the module looked for.
        QVERIFY2(FModule->Localizer->HasCatalog(), qPrintable(FModule->Localizer->CatalogPath()));
        // LongCulture is in no shipped catalog, so the module cannot select it on construction;
        // SwitchTo loads the extra catalog and selects it before the culture name is compared.
        if (culture == LongCulture)
            SwitchTo(culture);
        QCOMPARE(FModule->Localizer->CultureName(), culture);
    }

    // Selects a culture on the module's localizer and delivers the language change to open windows
    // at once.
    void SwitchTo(const QString& culture)
    {
        if (culture == LongCulture) {
            // Written on each call into the test's temporary folder, so a fresh FDir always has
            // it.
            QFile file(FDir.filePath(QStringLiteral("long.i18n")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(LongCatalog());
            file.close();
            // Loaded into the module's own localizer, so windows built on I18nModule see the long
            // captions.
            QVERIFY(FModule->Localizer->LoadCatalog(file.fileName()));
        }
        QVERIFY(FModule->Localizer->SetCulture(culture));
        // Posted LanguageChange events are delivered now, so open windows retranslate before any
        // check; without this they would still show the old texts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    }

    // The progress text the frame window would show at the last of 1000 frames.
    QString ProgressText() const
    {
        // A null result means the catalog has no entry, and the built-in text is used instead, as
        // the window would show it.
        QString text = FModule->Localizer->Translate(QStringLiteral("MainForm"), QStringLiteral("处理帧 %d of %d"));
        if (text.isNull())
            text = QStringLiteral("处理帧 %d of %d");
        // Each call replaces the first remaining %d, so two calls fill both counts. With the long
        // culture, "Verarbeite Einzelbild %d von %d" becomes "Verarbeite Einzelbild 1000 von
        // 1000", the widest text a 1000-frame recording gives.
        text.replace(text.indexOf(QLatin1String("%d")), 2, QStringLiteral("1000"));
        text.replace(text.indexOf(QLatin1String("%d")), 2, QStringLiteral("1000"));
        return text;
    }

    // Shows the form and hands it back as a QWidget, so every branch of Open returns one type;
    // ownership passes to the caller.
    template <typename T> static std::unique_ptr<QWidget> Shown(std::unique_ptr<T> form)
    {
        form->show();
        return form;
    }

    // Builds the named window with fixed inputs. Any name not listed, "progress" among them, gives
    // the processing dialog at frame 999 of 1000.
    std::unique_ptr<QWidget> Open(const QString& window)
    {
        if (window == u"editor") {
            // Three frames kept in FCapture; the callback hands the editor its address.
            FCapture = MakeAnimation(3);
            auto form = std::make_unique<TPreviewForm>(nullptr, [this] { return &FCapture; });
            form->SetGifImage(FCapture);
            return Shown(std::move(form));
        }
        if (window == u"saving") {
            auto form = std::make_unique<TSaveForm>(nullptr);
            // A progress value is set, as it would be while saving, so the progress controls are
            // filled.
            form->SetProgress(500);
            return Shown(std::move(form));
        }
        if (window == u"timing box")
            return Shown(std::make_unique<TDelayForm>(nullptr, 15));
        if (window == u"resize box")
            return Shown(std::make_unique<TResizeForm>(nullptr, QSize(1920, 1080)));
        if (window == u"size box")
            return Shown(
                std::make_unique<TOpeningSizeForm>(nullptr, QSize(1237, 986), QSize(37, 36), QSize(3840, 2160)));
        if (window == u"options")
            return Shown(std::make_unique<TOptionsForm>(nullptr));
        if (window == u"update") {
            auto form = std::make_unique<TUpdateForm>(nullptr);
            // The progress line as it shows while the update runs.
            form->findChild<QWidget*>(QStringLiteral("ProgressLabel"))->show();
            return Shown(std::move(form));
        }
        if (window == u"about")
            return Shown(std::make_unique<TAboutForm>(nullptr));
        if (window == u"help")
            return Shown(std::make_unique<THelpWindow>(nullptr));
        if (window == u"frame")
            return Shown(std::make_unique<TMainForm>());
        // The fallback for "progress"; SetMaximum comes before SetProgress so 999 lies within the
        // range.
        auto form = std::make_unique<TProcessForm>(nullptr);
        form->SetMaximum(1000);
        // Kept for textsFit's final comparison and recomputed there after a language switch.
        FProgressText = ProgressText();
        form->SetProgress(999, FProgressText);
        return Shown(std::move(form));
    }

    // Failure text: the control's object name, the text in quotes and its width x height.
    static QString Where(const QWidget* control, const QString& text)
    {
        return control->objectName() + QStringLiteral(" \"") + text + QStringLiteral("\" ") +
               QStringLiteral("%1x%2").arg(control->width()).arg(control->height());
    }

    // Every caption, label text and group title is shown whole.
    static void VerifyNothingCut(const QWidget* form)
    {
        // findChildren is recursive, so controls inside group boxes and tab pages are included.
        const QList<QWidget*> controls = form->findChildren<QWidget*>();
        for (const QWidget* control : controls) {
            // Hidden controls, such as those on tab pages not shown, are skipped; VerifyLaidOut
            // steps through the pages.
            if (!control->isVisible())
                continue;
            if (const auto* bar = qobject_cast<const QTabBar*>(control)) {
                // Ampersands only mark mnemonics and are not drawn, so they are removed before
                // measuring. The tab must be strictly wider than its text.
                for (int i = 0; i < bar->count(); ++i)
                    QVERIFY2(bar->tabRect(i).width() >
                                 bar->fontMetrics().horizontalAdvance(QString(bar->tabText(i)).remove(u'&')),
                             qPrintable(Where(bar, bar->tabText(i))));
            } else if (const auto* box = qobject_cast<const QGroupBox*>(control)) {
                // A group box's minimum size hint includes its title, so a narrower box cuts the
                // title.
                QVERIFY2(box->width() >= box->minimumSizeHint().width(), qPrintable(Where(box, box->title())));
            } else if (const auto* label = qobject_cast<const QLabel*>(control); label && !label->text().isEmpty()) {
                // The text is laid out in the label's contents rect with its own alignment, plus
                // word wrap when set. A wrapped text always fits in width by breaking lines, so a
                // cut then shows up as a greater height.
                const QRect room = label->contentsRect();
                const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
                const QRect needed = label->fontMetrics().boundingRect(room, flags, label->text());
                QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                         qPrintable(Where(label, label->text())));
            } else if (const auto* button = qobject_cast<const QAbstractButton*>(control);
                       button && !button->text().isEmpty()) {
                // A button narrower or lower than its size hint cuts its caption or its indicator.
                QVERIFY2(button->width() >= button->sizeHint().width() &&
                             button->height() >= button->sizeHint().height(),
                         qPrintable(Where(button, button->text())));
            }
        }
    }

    // The controls of the window and of each group box lie inside their parent's free area (a group
    // box's title is outside it) and do not overlap one another.
    static void VerifyNoOverlap(QWidget* form)
    {
        // Parents checked: the window, every visible group box and the current page of each tab
        // widget.
        QList<QWidget*> parents{form};
        for (QGroupBox* box : form->findChildren<QGroupBox*>())
            if (box->isVisible())
                parents << box;
        for (QTabWidget* tabs : form->findChildren<QTabWidget*>())
            parents << tabs->currentWidget();
        for (const QWidget* parent : parents) {
            QList<const QWidget*> siblings;
            // Direct children only, since each parent is checked on its own. Unnamed children and
            // those named qt_..., Qt's internal parts, are not designed controls and are skipped.
            for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isVisible() && !child->objectName().isEmpty() && !child->objectName().startsWith(u"qt_"))
                    siblings << child;
            for (qsizetype i = 0; i < siblings.size(); ++i) {
                // Geometry is in parent coordinates; contentsRect leaves out the frame and a group
                // box's title area.
                QVERIFY2(parent->contentsRect().contains(siblings[i]->geometry()),
                         qPrintable(siblings[i]->objectName() + QStringLiteral(" outside ") + parent->objectName()));
                // Each pair is compared once; rects that only touch edge to edge do not intersect.
                for (qsizetype j = i + 1; j < siblings.size(); ++j)
                    QVERIFY2(!siblings[i]->geometry().intersects(siblings[j]->geometry()),
                             qPrintable(siblings[i]->objectName() + QStringLiteral(" overlaps ") +
                                        siblings[j]->objectName()));
            }
        }
    }

    // On every page of the window's tabs. The frame window places its few controls itself, over its
    // opening: only its texts are checked.
    static void VerifyLaidOut(QWidget* form)
    {
        // Only the first tab widget's pages are stepped through; without tabs the loop runs once.
        QList<QTabWidget*> tabs = form->findChildren<QTabWidget*>();
        const int pages = tabs.isEmpty() ? 1 : tabs.first()->count();
        for (int page = 0; page < pages; ++page) {
            if (!tabs.isEmpty()) {
                tabs.first()->setCurrentIndex(page);
                // Posted events are delivered so the new page is shown and laid out before it is
                // measured.
                QCoreApplication::sendPostedEvents();
            }
            VerifyNothingCut(form);
            // Stops at the first failure, so one cut text is reported once rather than on every
            // page; the frame window gets only the text check.
            if (QTest::currentTestFailed() || qobject_cast<TMainForm*>(form))
                return;
            VerifyNoOverlap(form);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Hands the culture, the built-in texts, the texts shown now and the catalog's translations
    // for that culture to UntranslatedTexts, and fails listing whatever it returns.
    static void VerifyTranslated(const QString& culture, const QMap<QString, QString>& builtIn, const QWidget& form)
    {
        const QStringList untranslated =
            UntranslatedTexts(culture, builtIn, ShownTexts(form), CatalogTranslations(CatalogPath(), culture));
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(u'\n')));
    }

private Q_SLOTS:
    void init()
    {
        // User settings are read and written in the temporary folder, not in the real profile.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        // Every test starts from default settings.
        ProgramSettings = TProgramSettings{};
        // Not the first start: the frame window opens no help.
        ProgramSettings.ProgramFirstRun = true;
    }

    void cleanup()
    {
        // The same order as in UseCulture: the global first, then the module.
        I18nModule = nullptr;
        FModule.reset();
    }

    void textsFit_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("culture");
        QTest::addColumn<QString>("switchTo");
        const QStringList cultures = Cultures();
        // At least one catalog culture besides the built-in one is needed, or the catalog failed
        // to load.
        QVERIFY2(cultures.size() > 1, qPrintable(CatalogPath()));
        for (const char* window : {"editor", "progress", "saving", "size box", "timing box", "resize box", "options",
                                   "update", "about", "help", "frame"}) {
            // One row per window and culture, named like "editor de-DE", plus one row for the long
            // captions.
            for (const QString& culture : cultures + QStringList{LongCulture})
                QTest::addRow("%s %s", window, qPrintable(culture)) << window << culture << QString();
            // Texts that change under an open window re-arrange it as well.
            for (const char* switchTo : {"de-DE", "ja-JP"})
                QTest::addRow("%s zh-CN, then %s", window, switchTo) << window << "zh-CN" << switchTo;
        }
    }

    void textsFit()
    {
        QFETCH(QString, window);
        QFETCH(QString, culture);
        QFETCH(QString, switchTo);
        // What the window shows with the built-in texts, for the texts left untranslated.
        QMap<QString, QString> builtIn;
        // Plain rows of shipped cultures first open a throwaway window in the built-in culture and
        // record its texts; the temporary form is destroyed at the end of the statement. Switch
        // rows take builtIn from the open window instead, and the long culture needs none.
        if (switchTo.isEmpty() && culture != LongCulture) {
            UseCulture(QStringLiteral("zh-CN"));
            builtIn = ShownTexts(*Open(window));
        }
        UseCulture(culture);
        const std::unique_ptr<QWidget> form = Open(window);
        // Measurements are only meaningful once the window is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (!switchTo.isEmpty()) {
            // Recorded before the switch: the same window in the built-in culture is the
            // reference.
            builtIn = ShownTexts(*form);
            SwitchTo(switchTo);
            // The processing gives the next frame's text in the new language.
            FProgressText = ProgressText();
            if (auto* progress = qobject_cast<TProcessForm*>(form.get()))
                progress->SetProgress(999, FProgressText);
        }
        // Pending layout requests and language changes are delivered before anything is measured.
        QCoreApplication::sendPostedEvents();
        // The long captions translate a few texts only.
        if (culture != LongCulture) {
            // Checked against the culture active now: the switched-to one on switch rows.
            VerifyTranslated(switchTo.isEmpty() ? culture : switchTo, builtIn, *form);
            if (QTest::currentTestFailed())
                return;
        }

        // As opened, then squeezed to the smallest size the window allows.
        VerifyLaidOut(form.get());
        if (QTest::currentTestFailed())
            return;
        // Shrinks to the smallest allowed size. The frame window places itself, so only other
        // windows must take exactly that size.
        form->resize(form->minimumSize());
        QCoreApplication::sendPostedEvents();
        if (!qobject_cast<TMainForm*>(form.get()))
            QCOMPARE(form->size(), form->minimumSize());
        VerifyLaidOut(form.get());

        // The progress text is cut only when it is longer than any frame count makes it.
        if (window == u"progress")
            QCOMPARE(form->findChild<QLabel*>(QStringLiteral("ProgressLabel"))->text(), FProgressText);
    }

    // The program's message boxes, with every button they name, in every culture: the same checks.
    void messageBoxFits_data()
    {
        // One row per culture and button set, named like "de-DE yes, no".
        QTest::addColumn<QString>("culture");
        // Button flags are stored as an int and turned back into StandardButtons in the test.
        QTest::addColumn<int>("buttons");
        const QList<QPair<const char*, QMessageBox::StandardButtons>> sets{
            {"yes, no", QMessageBox::Yes | QMessageBox::No},
            {"ok, cancel, help", QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Help},
            {"abort, retry, ignore", QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore},
            {"to all", QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll},
            {"close", QMessageBox::Close}};
        for (const QString& culture : Cultures())
            for (const auto& [name, buttons] : sets)
                QTest::addRow("%s %s", qPrintable(culture), name) << culture << int(buttons);
    }

    void messageBoxFits()
    {
        QFETCH(QString, culture);
        QFETCH(int, buttons);
        // Builds the module for a culture, shows the confirmation box, and in the dialog handler
        // records the box's texts and runs the layout checks. It answers with the escape button,
        // so the box always closes. If the box is never exposed, the returned map is empty.
        const auto shown = [this, buttons](const QString& name) {
            UseCulture(name);
            QMap<QString, QString> texts;
            TDialogAnswers answers({[&texts](const TDialogRequest& request) {
                request.Window->show();
                if (QTest::qWaitForWindowExposed(request.Window)) {
                    texts = ShownTexts(*request.Window);
                    VerifyLaidOut(request.Window);
                }
                return request.EscapeButton;
            }});
            // The module's own text: the help file is missing.
            const QString text = I18nModule->Translator->GetText(I18nModule->Translator->CodeTexts().constFirst());
            I18nModule->MessageDlg->Execute(TMessageDlg::TKind::Confirmation, text,
                                            QMessageBox::StandardButtons(buttons), QMessageBox::NoButton);
            return texts;
        };
        // The built-in run comes first as the reference; a non-empty map proves the handler ran.
        const QMap<QString, QString> builtIn = shown(QStringLiteral("zh-CN"));
        QVERIFY(!builtIn.isEmpty());
        const QMap<QString, QString> texts = shown(culture);
        if (QTest::currentTestFailed())
            return;
        // The same number of texts in both runs: no button or text was lost or added by
        // translation.
        QCOMPARE(texts.size(), builtIn.size());
        const QStringList untranslated =
            UntranslatedTexts(culture, builtIn, texts, CatalogTranslations(CatalogPath(), culture));
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(u'\n')));
    }

    void designedSizes_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QSize>("designed");
        QTest::addColumn<QSize>("smallest");
        QTest::addColumn<bool>("resizable");
        // The editor opens at 907x593 and may shrink to 640x480; the progress dialog has one fixed
        // size.
        QTest::newRow("editor") << "editor" << QSize(907, 593) << QSize(640, 480) << true;
        QTest::newRow("progress") << "progress" << QSize(340, 163) << QSize(340, 163) << false;
    }

    // Where the texts fit, the window opens at its designed size and can shrink to its designed
    // minimum; a taller font may only add height.
    void designedSizes()
    {
        QFETCH(QString, window);
        QFETCH(QSize, designed);
        QFETCH(QSize, smallest);
        QFETCH(bool, resizable);
        // A culture whose texts fit, so only font height may change the size.
        UseCulture(QStringLiteral("en-US"));
        const std::unique_ptr<QWidget> form = Open(window);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCoreApplication::sendPostedEvents();
        // Width is exact, while height may grow with a taller font.
        QCOMPARE(form->width(), designed.width());
        QVERIFY2(form->height() >= designed.height(), qPrintable(QString::number(form->height())));
        QCOMPARE(form->minimumWidth(), smallest.width());
        QVERIFY2(form->minimumHeight() >= smallest.height(), qPrintable(QString::number(form->minimumHeight())));
        // A window is not resizable exactly when its minimum and maximum sizes are equal.
        QCOMPARE(form->minimumSize() == form->maximumSize(), !resizable);
        if (resizable)
            QCOMPARE(form->height(), designed.height());
    }

    void editorAnchoring_data()
    {
        // How much of the window's growth each control takes: x, y, width, height.
        QTest::addColumn<QString>("control");
        // Each component multiplies the growth. With share (0,1,1,0) and growth (230,170), x
        // stays, y moves down 170, width grows 230 and height stays.
        QTest::addColumn<QRect>("share");
        QTest::newRow("frames box widens") << "FramesGroupBox" << QRect(0, 0, 1, 0);
        QTest::newRow("slider widens") << "GifTrackBack" << QRect(0, 0, 1, 0);
        QTest::newRow("tools stay right") << "ToolGroupBox" << QRect(1, 0, 0, 0);
        QTest::newRow("tool buttons stay") << "UndoButton" << QRect(0, 0, 0, 0);
        QTest::newRow("information stays right") << "InformationGroupBox" << QRect(1, 0, 0, 0);
        QTest::newRow("information line stays") << "InformationLabel" << QRect(0, 0, 0, 0);
        QTest::newRow("preview takes the rest") << "PreviewGroupBox" << QRect(0, 0, 1, 1);
        QTest::newRow("preview area takes the rest") << "PreviewScrollBox" << QRect(0, 0, 1, 1);
        QTest::newRow("save at the bottom left") << "SaveButton" << QRect(0, 1, 0, 0);
        QTest::newRow("loop box at the bottom left") << "InfiniteLoopCheckBox" << QRect(0, 1, 0, 0);
        QTest::newRow("close at the bottom right") << "CloseButton" << QRect(1, 1, 0, 0);
        QTest::newRow("frame strip widens at the bottom") << "StripGroupBox" << QRect(0, 1, 1, 0);
        QTest::newRow("thumbnails widen") << "FrameStrip" << QRect(0, 0, 1, 0);
        QTest::newRow("edit commands at the bottom right") << "EditGroupBox" << QRect(1, 1, 0, 0);
    }

    void editorAnchoring()
    {
        QFETCH(QString, control);
        QFETCH(QRect, share);
        // Geometry is compared against itself before and after, so any culture whose texts fit
        // will do.
        UseCulture(QStringLiteral("es-ES"));
        const std::unique_ptr<QWidget> form = Open(QStringLiteral("editor"));
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* widget = form->findChild<QWidget*>(control);
        QVERIFY(widget);
        // Taken at the opening size, which designedSizes pins to 907x593; the resizes below are
        // offsets from that size.
        const QRect before = widget->geometry();
        // Larger, then smaller than the designed size.
        for (const QSize growth : {QSize(230, 170), QSize(-150, -60)}) {
            form->resize(QSize(907, 593) + growth);
            QCoreApplication::sendPostedEvents();
            // For the close button, share (1,1,0,0) with growth (-150,-60) moves it 150 left and
            // 60 up, with its size unchanged.
            const QRect expected(before.x() + share.x() * growth.width(), before.y() + share.y() * growth.height(),
                                 before.width() + share.width() * growth.width(),
                                 before.height() + share.height() * growth.height());
            QCOMPARE(widget->geometry(), expected);
        }
    }
};

// Creates the application and runs every private slot, each data row in turn, between init and
// cleanup.
QTEST_MAIN(TestFormLayouts)
#include "test_form_layouts.moc"
