/*
 * Checks how the program opens its help and its web pages. TProgramHelp derives a help file path
 * from the executable's name and opens it in a single THelpWindow, which shows the active
 * culture's page and has a page list and back and forward history. TProgramWeb builds addresses
 * from the language in ProgramSettings. Without the help file, OpenProgramHelp shows an error box
 * and then opens the web page. Each case builds a program layout with TI18nFixture, copies in the
 * built help file, and answers dialogs and catches URLs through TDialogAnswers and TUrlCatcher.
 */
#include "ProgramVersion.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/ProgramHelp.h"
#include "dialogs/ProgramWeb.h"
#include "shell/ProgramConfig.h"
#include "support/CatalogCheck.h"
#include "support/DialogAnswers.h"
#include "support/I18nFixture.h"
#include "support/UrlCatcher.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <QTextBrowser>

// What the program hands to the desktop here: web pages and e-mail addresses.
const QStringList WebSchemes{QStringLiteral("https"), QStringLiteral("mailto")};

class TestProgramHelp : public QObject
{
    Q_OBJECT

private:
    // The file comes from the build's output directory named by an environment variable, so the
    // cases check the file actually built.
    static QString BuiltHelpFile()
    {
        return qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/Help/fennick.qch");
    }
    static QByteArray ShippedCatalog()
    {
        QFile file(qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/I18n/fennick.i18n"));
        // A catalog that cannot be opened gives an empty array; everyShippedCultureHasItsPage
        // checks for es-ES so an empty catalog does not pass unnoticed.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Puts the built help file beside the fixture's executable as Help/<fileName>.
    static void InstallHelp(const TI18nFixture& fixture, const QString& fileName)
    {
        // The Help directory goes beside the executable because HelpFilePathFor looks there, as
        // the helpFileNamedAfterExecutable rows show.
        const QDir dir = QFileInfo(fixture.ExecutablePath()).absoluteDir();
        QVERIFY(dir.mkpath(QStringLiteral("Help")));
        // QFile::copy does not overwrite an existing file, so a fixture can install a given name
        // only once; the message names the source path when the built file is absent.
        QVERIFY2(QFile::copy(BuiltHelpFile(), dir.filePath(QStringLiteral("Help/") + fileName)),
                 qPrintable(BuiltHelpFile()));
    }

    static THelpWindow* OpenHelpWindow()
    {
        // Keeps the last visible help window found, or null. A hidden window does not count, so a
        // case sees only a window that was actually shown.
        THelpWindow* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<THelpWindow*>(widget); window && window->isVisible())
                found = window;
        return found;
    }

private Q_SLOTS:
    // Each case starts from the default settings, so a Language set by an earlier case does not
    // leak into the next.
    void init() { ProgramSettings = TProgramSettings{}; }

    void cleanup()
    {
        // One help window serves the whole program; each case starts without one.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<THelpWindow*>(widget))
                delete widget;
    }

    void languageCode_data()
    {
        QTest::addColumn<QString>("culture");
        QTest::addColumn<QString>("code");
        // In these rows only the exact es-ES maps to es; another Spanish region, a lower-case
        // spelling, an empty string and zh-CN all give en.
        QTest::newRow("es-ES") << "es-ES"
                               << "es";
        QTest::newRow("en-US") << "en-US"
                               << "en";
        QTest::newRow("es-MX is no es-ES") << "es-MX"
                                           << "en";
        QTest::newRow("small letters do not match") << "es-es"
                                                    << "en";
        QTest::newRow("empty") << ""
                               << "en";
        QTest::newRow("zh-CN") << "zh-CN"
                               << "en";
    }
    void languageCode()
    {
        QFETCH(QString, culture);
        QFETCH(QString, code);
        QCOMPARE(TProgramWeb::GetLanguageCode(culture), code);
    }

    void helpFileNamedAfterExecutable_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("helpFile");
        // The help file takes the executable's name with .qch and sits in Help beside it, so a
        // renamed copy looks for its own file; an extension such as .exe is replaced.
        QTest::newRow("fennick") << "/opt/fennick/fennick"
                                 << "/opt/fennick/Help/fennick.qch";
        QTest::newRow("a renamed copy") << "/opt/fennick/other"
                                        << "/opt/fennick/Help/other.qch";
        QTest::newRow("an extension is replaced") << "/opt/fennick/Other.exe"
                                                  << "/opt/fennick/Help/Other.qch";
    }
    void helpFileNamedAfterExecutable()
    {
        QFETCH(QString, executable);
        QFETCH(QString, helpFile);
        QCOMPARE(TProgramHelp::HelpFilePathFor(executable), helpFile);
    }

    // A copy called "other" opens Help/other.qch and does not take Help/fennick.qch for its own.
    void renamedCopyFindsOnlyItsOwnFile()
    {
        TI18nFixture other(QStringLiteral("other"));
        other.MakeModule(QStringLiteral("en-US"));
        // The file under the original name must be ignored: Open returns false and no window shows
        // until the copy gets a file under its own name.
        InstallHelp(other, QStringLiteral("fennick.qch"));
        QVERIFY(!TProgramHelp::Open(other.ExecutablePath()));
        QVERIFY(!OpenHelpWindow());
        InstallHelp(other, QStringLiteral("other.qch"));
        QVERIFY(TProgramHelp::Open(other.ExecutablePath()));
        QVERIFY(OpenHelpWindow());
    }

    void opensPageOfActiveCulture_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("es-ES") << "es-ES"
                               << "es-ES.html"
                               << "Ayuda de Fennick";
        QTest::newRow("en-US") << "en-US"
                               << "en-US.html"
                               << "Fennick Help";
        QTest::newRow("zh-CN") << "zh-CN"
                               << "zh-CN.html"
                               << "Fennick 帮助";
        QTest::newRow("de-DE") << "de-DE"
                               << "de-DE.html"
                               << "Fennick-Hilfe";
        QTest::newRow("fr-FR") << "fr-FR"
                               << "fr-FR.html"
                               << "Aide de Fennick";
        QTest::newRow("pt-BR") << "pt-BR"
                               << "pt-BR.html"
                               << "Ajuda do Fennick";
        QTest::newRow("it-IT") << "it-IT"
                               << "it-IT.html"
                               << "Guida di Fennick";
        QTest::newRow("ja-JP") << "ja-JP"
                               << "ja-JP.html"
                               << "Fennick ヘルプ";
        QTest::newRow("ko-KR") << "ko-KR"
                               << "ko-KR.html"
                               << "Fennick 도움말";
        QTest::newRow("ru-RU") << "ru-RU"
                               << "ru-RU.html"
                               << "Справка Fennick";
        // Unlike GetLanguageCode, page choice ignores letter case, so ru-ru opens ru-RU.html; with
        // no culture active, the English page opens.
        QTest::newRow("culture in small letters") << "ru-ru"
                                                  << "ru-RU.html"
                                                  << "Справка Fennick";
        QTest::newRow("no culture active") << "no-such-language"
                                           << "en-US.html"
                                           << "Fennick Help";
    }
    void opensPageOfActiveCulture()
    {
        QFETCH(QString, language);
        QFETCH(QString, page);
        QFETCH(QString, title);
        TI18nFixture fixture;
        fixture.MakeModule(language);
        InstallHelp(fixture, QStringLiteral("fennick.qch"));
        TDialogAnswers noBox;
        // web.Opened staying empty shows that the help opened without falling back to the web.
        TUrlCatcher web(WebSchemes);

        QVERIFY(TProgramHelp::Open(fixture.ExecutablePath()));
        THelpWindow* window = OpenHelpWindow();
        QVERIFY(window);
        QCOMPARE(window->HelpFile(), TProgramHelp::HelpFilePathFor(fixture.ExecutablePath()));
        // The page is addressed inside the help file through the qthelp scheme, not as a file on
        // disk.
        QCOMPARE(window->CurrentPage().scheme(), QStringLiteral("qthelp"));
        QCOMPARE(window->CurrentPage().fileName(), page);
        // The page itself was read out of the file, not just addressed.
        QCOMPARE(window->Browser()->documentTitle(), title);
        // F8 is the default start key, so finding it checks that the page body was loaded too, not
        // only its title.
        QVERIFY(window->Browser()->toPlainText().contains(QLatin1String("F8")));
        QVERIFY(web.Opened.isEmpty());
    }

    // Every page's pictures are inside the file: a picture the browser cannot load would be drawn as a
    // broken-image box. Each page shows the frame (no text in it, one picture for all) and the editor in
    // its own language, and has the sections of the English page.
    void picturesComeFromTheFile_data() { opensPageOfActiveCulture_data(); }
    void picturesComeFromTheFile()
    {
        QFETCH(QString, language);
        QFETCH(QString, page);
        TI18nFixture fixture;
        fixture.MakeModule(language);
        InstallHelp(fixture, QStringLiteral("fennick.qch"));
        QVERIFY(TProgramHelp::Open(fixture.ExecutablePath()));
        THelpWindow* window = OpenHelpWindow();
        QVERIFY(window);
        const QString html = window->Browser()->toHtml();
        // ".html" is 5 characters, so es-ES.html gives es-ES. English uses editor.png, and every
        // other culture uses editor-<culture>.png, for example editor-es-ES.png.
        const QString culture = page.chopped(int(QStringLiteral(".html").size()));
        const QString editor =
            culture == u"en-US" ? QStringLiteral("editor.png") : QStringLiteral("editor-%1.png").arg(culture);
        for (const QString& name : {QStringLiteral("frame.png"), editor}) {
            QVERIFY2(html.contains(name), qPrintable(name));
            // Each name is resolved against the current qthelp page and loaded through the browser
            // itself. loadFromData fails on data that is empty or not an image, which is what a
            // broken-image box would come from.
            const QUrl url = window->CurrentPage().resolved(QUrl(name));
            const QVariant data = window->Browser()->loadResource(QTextDocument::ImageResource, url);
            QImage image;
            QVERIFY2(image.loadFromData(data.toByteArray()), qPrintable(url.toString()));
        }
        // The contents line links every section: a section left out of a translation leaves its link dead.
        const QStringList sections{"frame",  "record",  "anywhere", "processing", "editor",
                                   "saving", "options", "config",   "problems"};
        for (const QString& section : sections) {
            // Both the contents link href="#section" and its target name="section" must be
            // present, since a link without its target leads nowhere.
            QVERIFY2(html.contains(QStringLiteral("href=\"#") + section + u'"'), qPrintable(section));
            QVERIFY2(html.contains(QStringLiteral("name=\"") + section + u'"'), qPrintable(section));
        }
    }

    // Every culture the shipped catalog offers, and the built-in Chinese, opens a page of its own: a
    // culture added to the catalog without its page would open no help at all.
    void everyShippedCultureHasItsPage()
    {
        TI18nFixture fixture;
        // Uses the catalog shipped with the build, so the cultures checked are the ones users get.
        fixture.WriteCatalog(QStringLiteral("fennick.i18n"), ShippedCatalog());
        TI18nModule* module = fixture.MakeModule(QStringLiteral("en-US"));
        InstallHelp(fixture, QStringLiteral("fennick.qch"));
        QStringList cultures = module->Localizer->CatalogCultures();
        // Without es-ES the catalog did not load as shipped, and the loop below would check too
        // little.
        QVERIFY(cultures.contains(QStringLiteral("es-ES")));
        cultures << QStringLiteral("zh-CN");
        TDialogAnswers noBox;
        // Each SetCulture switches the module's culture, and Open reuses the one window, so
        // OpenHelpWindow returns that window showing the new page.
        for (const QString& culture : std::as_const(cultures)) {
            QVERIFY2(module->Localizer->SetCulture(culture), qPrintable(culture));
            QVERIFY2(TProgramHelp::Open(fixture.ExecutablePath()), qPrintable(culture));
            QCOMPARE(OpenHelpWindow()->CurrentPage().fileName(), culture + QStringLiteral(".html"));
        }
    }

    void pageListAndHistory()
    {
        TI18nFixture fixture;
        fixture.MakeModule(QStringLiteral("es-ES"));
        InstallHelp(fixture, QStringLiteral("fennick.qch"));
        QVERIFY(TProgramHelp::Open(fixture.ExecutablePath()));
        THelpWindow* window = OpenHelpWindow();
        QVERIFY(window);
        QListWidget* list = window->PageList();
        QStringList titles;
        for (int i = 0; i < list->count(); ++i)
            titles << list->item(i)->text();
        // In the order of the pages' file names: de-DE, en-US, es-ES, fr-FR, it-IT, ja-JP, ko-KR, pt-BR, ru-RU, zh-CN.
        QCOMPARE(titles, (QStringList{"Fennick-Hilfe", "Fennick Help", "Ayuda de Fennick", "Aide de Fennick",
                                      "Guida di Fennick", "Fennick ヘルプ", "Fennick 도움말", "Ajuda do Fennick",
                                      "Справка Fennick", "Fennick 帮助"}));
        // The selected entry follows the opened page, here es-ES's.
        QCOMPARE(list->currentItem()->text(), QStringLiteral("Ayuda de Fennick"));

        auto* back = window->findChild<QAction*>(QStringLiteral("BackAction"));
        auto* forward = window->findChild<QAction*>(QStringLiteral("ForwardAction"));
        QVERIFY(back && forward);
        // Back starts disabled because opening the help is the first entry in the history.
        QVERIFY(!back->isEnabled());
        // Emitting itemClicked as a click would, on the last entry (zh-CN), navigates and gives
        // back something to return to.
        Q_EMIT list->itemClicked(list->item(list->count() - 1));
        QCOMPARE(window->CurrentPage().fileName(), QStringLiteral("zh-CN.html"));
        QVERIFY(back->isEnabled());
        back->trigger();
        QCOMPARE(window->CurrentPage().fileName(), QStringLiteral("es-ES.html"));
        QVERIFY(forward->isEnabled());
        forward->trigger();
        QCOMPARE(window->CurrentPage().fileName(), QStringLiteral("zh-CN.html"));
        // After forward, the list's selection has followed the page to the zh-CN entry again.
        QCOMPARE(list->currentItem()->text(), QStringLiteral("Fennick 帮助"));
    }

    // A second request shows the page again in the same window, for the culture active now.
    void secondOpenReusesTheWindow()
    {
        TI18nFixture fixture;
        TI18nModule* module = fixture.MakeModule(QStringLiteral("en-US"));
        InstallHelp(fixture, QStringLiteral("fennick.qch"));
        QVERIFY(TProgramHelp::Open(fixture.ExecutablePath()));
        THelpWindow* first = OpenHelpWindow();
        QVERIFY(module->Localizer->SetCulture(QStringLiteral("es-ES")));
        QVERIFY(TProgramHelp::Open(fixture.ExecutablePath()));
        // The same pointer: Open shows the page in the existing window instead of making a second
        // one.
        QCOMPARE(OpenHelpWindow(), first);
        QCOMPARE(first->CurrentPage().fileName(), QStringLiteral("es-ES.html"));
    }

    void unusableFileOpensNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("language");
        // A null array means no file is written at all, while QByteArray("") is empty but not null
        // and writes an empty file. "copy" installs the real help file for a culture it has no
        // page for.
        QTest::newRow("missing") << QByteArray() << "en-US";
        QTest::newRow("not a help file") << QByteArray("this is no help file\n") << "en-US";
        QTest::newRow("empty file") << QByteArray("") << "en-US";
        QTest::newRow("no page for the culture") << QByteArray("copy") << "nl-NL";
    }
    void unusableFileOpensNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, language);
        TI18nFixture fixture;
        fixture.MakeModule(language);
        const QString helpFile = TProgramHelp::HelpFilePathFor(fixture.ExecutablePath());
        if (content == "copy") {
            InstallHelp(fixture, QStringLiteral("fennick.qch"));
        } else if (!content.isNull()) {
            QVERIFY(QDir().mkpath(QFileInfo(helpFile).absolutePath()));
            QFile file(helpFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        TDialogAnswers noBox;
        QVERIFY(!TProgramHelp::Open(fixture.ExecutablePath()));
        QVERIFY(!OpenHelpWindow());
    }

    // Without the help file: one error box in the active language, then the web page in the language of
    // the stored setting, and only after the box was closed.
    void missingHelpFallsBackToTheWeb_data()
    {
        QTest::addColumn<QString>("culture");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("url");
        // The expected address is the shipped web address followed by the stored setting's
        // language code and a slash, so es-ES gives es/.
        const QString web = ProgramVersion::WebAddress;
        QTest::newRow("es-ES") << "es-ES"
                               << "es-ES"
                               << "¡Falta el archivo de ayuda! Descargue la versión más reciente y vuelva a instalar "
                                  "Fennick."
                               << web + "es/";
        // The box follows the active culture (Spanish), while the page follows
        // ProgramSettings.Language, here en-US, so the two are chosen separately.
        QTest::newRow("setting decides the page's language")
            << "es-ES"
            << "en-US"
            << "¡Falta el archivo de ayuda! Descargue la versión más reciente y vuelva a instalar Fennick."
            << web + "en/";
        QTest::newRow("en-US") << "en-US"
                               << "en-US"
                               << "The help file is missing! Please download the latest version and install Fennick "
                                  "again."
                               << web + "en/";
    }
    void missingHelpFallsBackToTheWeb()
    {
        QFETCH(QString, culture);
        QFETCH(QString, setting);
        QFETCH(QString, message);
        QFETCH(QString, url);
        TI18nFixture fixture;
        // The shipped catalog provides the translated message text.
        fixture.WriteCatalog(QStringLiteral("fennick.i18n"), ShippedCatalog());
        TI18nModule* module = fixture.MakeModule(culture);
        ProgramSettings.Language = setting;
        TUrlCatcher web(WebSchemes);
        // Stays -1 if no box is ever answered. The answer records how many URLs were opened while
        // the box was up, and 0 shows the web page opened only after the box was closed.
        int urlsWhileBoxShown = -1;
        {
            TDialogAnswers answers({[&](const TDialogRequest&) {
                urlsWhileBoxShown = int(web.Opened.size());
                return QMessageBox::Ok;
            }});
            // The inner block ends the answers' lifetime right after the call, before what was
            // opened is checked.
            module->OpenProgramHelp();
            QCOMPARE(answers.Seen.size(), 1);
            QCOMPARE(answers.Seen[0].Kind, TDialogKind::Error);
            QCOMPARE(answers.Seen[0].Text, message);
        }
        QCOMPARE(urlsWhileBoxShown, 0);
        QCOMPARE(web.Opened, QList<QUrl>{QUrl(url)});
        // The web fallback opens no help window as well.
        QVERIFY(!OpenHelpWindow());
    }

    void presentHelpNeedsNoWeb()
    {
        TI18nFixture fixture;
        TI18nModule* module = fixture.MakeModule(QStringLiteral("es-ES"));
        InstallHelp(fixture, QStringLiteral("fennick.qch"));
        TUrlCatcher web(WebSchemes);
        TDialogAnswers noBox;
        // With the help file present, OpenProgramHelp shows the es-ES page and opens nothing on
        // the web.
        module->OpenProgramHelp();
        QVERIFY(OpenHelpWindow());
        QCOMPARE(OpenHelpWindow()->CurrentPage().fileName(), QStringLiteral("es-ES.html"));
        QVERIFY(web.Opened.isEmpty());
    }

    // When the web page cannot be opened either, a second box says which address failed.
    void webFailureAfterMissingHelp()
    {
        TI18nFixture fixture;
        TI18nModule* module = fixture.MakeModule(QStringLiteral("en-US"));
        // The desktop refuses every https address.
        TUrlCatcher web({QStringLiteral("https")}, TUrlCatcher::Refuse);
        // Two Ok answers, one for each box.
        TDialogAnswers answers({QMessageBox::Ok, QMessageBox::Ok});
        module->OpenProgramHelp();
        QCOMPARE(answers.Seen.size(), 2);
        QCOMPARE(answers.Seen[1].Kind, TDialogKind::Error);
        QVERIFY2(answers.Seen[1].Text.contains(ProgramVersion::WebAddress), qPrintable(answers.Seen[1].Text));
    }

    void webAddress_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("url");
        // %s is replaced by the language code of the stored setting: es-ES gives es and es-MX
        // gives en. An address without %s opens unchanged.
        QTest::newRow("code placed, es") << "https://example.org/%s/start"
                                         << "es-ES"
                                         << "https://example.org/es/start";
        QTest::newRow("code placed, en") << "https://example.org/%s/start"
                                         << "es-MX"
                                         << "https://example.org/en/start";
        QTest::newRow("no place, es") << "https://example.org/page"
                                      << "es-ES"
                                      << "https://example.org/page";
        QTest::newRow("no place, en") << "https://example.org/page"
                                      << "en-US"
                                      << "https://example.org/page";
    }
    void webAddress()
    {
        QFETCH(QString, format);
        QFETCH(QString, language);
        QFETCH(QString, url);
        ProgramSettings.Language = language;
        TUrlCatcher web(WebSchemes);
        TDialogAnswers noBox;
        QVERIFY(TProgramWeb::OpenWeb(format));
        QCOMPARE(web.Opened, QList<QUrl>{QUrl(url)});
    }

    void shippedAddresses()
    {
        TUrlCatcher web(WebSchemes);
        TDialogAnswers noBox;
        ProgramSettings.Language = QStringLiteral("es-ES");
        // Without an argument, OpenWeb uses the shipped address; both it and OpenForum must point
        // at the program's domain over https.
        QVERIFY(TProgramWeb::OpenWeb());
        QVERIFY(TProgramWeb::OpenForum());
        QCOMPARE(web.Opened.size(), 2);
        for (const QUrl& url : std::as_const(web.Opened)) {
            QCOMPARE(url.scheme(), QStringLiteral("https"));
            QCOMPARE(url.host(), ProgramVersion::WebDomain);
        }
        // The web page carries the language path /es/ from the setting, and the forum the fixed
        // path /support.
        QCOMPARE(web.Opened[0].path(), QStringLiteral("/es/"));
        QCOMPARE(web.Opened[1].path(), QStringLiteral("/support"));
        // The e-mail address must be bare, with no mailto: prefix, and must be on the same domain.
        QVERIFY(!TProgramWeb::ProgramEmail().contains(u':'));
        QVERIFY(TProgramWeb::ProgramEmail().endsWith(ProgramVersion::WebDomain));
        QVERIFY(TProgramWeb::ProgramLegalNotice().startsWith(u'©'));
    }

    void refusedAddressIsReported()
    {
        TDialogAnswers answers({QMessageBox::Ok});
        // An address that cannot be opened makes OpenWeb return false and show one error box
        // naming that address.
        QVERIFY(!TProgramWeb::OpenWeb(QStringLiteral("not an address")));
        QCOMPARE(answers.Seen.size(), 1);
        QCOMPARE(answers.Seen[0].Kind, TDialogKind::Error);
        QVERIFY(answers.Seen[0].Text.contains(QLatin1String("not an address")));
    }

    void helpWindowTranslated()
    {
        TI18nFixture fixture;
        fixture.WriteCatalog(QStringLiteral("fennick.i18n"), ShippedCatalog());
        TI18nModule* module = fixture.MakeModule(QStringLiteral("es-ES"));
        THelpWindow window;
        // The window's translator is found as a child object by its name.
        auto* translator = window.findChild<TTranslator*>(QStringLiteral("Translator"));
        QVERIFY(translator);
        // UnresolvedPaths must be empty, and CatalogMismatches must report nothing; any mismatches
        // are printed one per line.
        QVERIFY(translator->UnresolvedPaths().isEmpty());
        const QStringList mismatches = CatalogMismatches(*module->Localizer, *translator);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
        // The title and the back action's text confirm that the Spanish catalog applies to a
        // window created after the culture was set.
        QCOMPARE(window.windowTitle(), QStringLiteral("Ayuda de Fennick"));
        QCOMPARE(window.findChild<QAction*>(QStringLiteral("BackAction"))->text(), QStringLiteral("Atrás"));
    }
};

// The help window needs widgets, so the test runs under a full application object.
QTEST_MAIN(TestProgramHelp)
#include "test_programhelp.moc"
