/*
 * Drives TOptionsForm as a user would, with the catalog found beside the program binary and the
 * interface in en-US. Each test also gets a QSettings store redirected to a fresh temporary
 * directory and ProgramSettings reset to their defaults. init builds the TI18nModule and publishes
 * it through the global I18nModule. Each test then opens the dialog with OpenForm, reaches
 * controls by object name through Control, types and clicks, and compares the dialog, the
 * ProgramSettings global and what Stored reads from the store. cleanup undoes this in reverse: the
 * screen-cast token hooks, the dialog, the global pointer, the module, and last the directory.
 */
#include "capture/MainForm.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/I18nModule.h"
#include "dialogs/OptionsForm.h"
#include "dialogs/SpinEdit.h"
#include "platform/PlatformLoader.h"
#include "platform/WaylandScreenSource.h"
#include "shell/ProgramConfig.h"
#include "support/CatalogCheck.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Sets an environment variable (or removes it, for a null value) until the end of the scope.
class TScopedEnv
{
public:
    // Records whether the variable was set at all, so the destructor can tell a variable that was
    // empty from one that was absent.
    TScopedEnv(const char* name, const QByteArray& value) : FName(name)
    {
        if (qEnvironmentVariableIsSet(name))
            FOld = qgetenv(name);
        // A null QByteArray unsets the variable; an empty but non-null one would set it to an
        // empty value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~TScopedEnv()
    {
        // Puts back the earlier value, or removes the variable if there was none before.
        if (FOld)
            qputenv(FName, *FOld);
        else
            qunsetenv(FName);
    }
    // Copying is disabled so that two objects can never restore the same variable.
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* FName;
    std::optional<QByteArray> FOld;
};

// What the store holds for a setting, or an invalid QVariant when nothing was written.
QVariant Stored(const QString& key)
{
    // A new QSettings is opened for each read; because init redirects the native user-scope path
    // to the test's temporary directory, only this test's writes are visible.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvath"), QStringLiteral("Fennick"));
    return store.value(QStringLiteral("Options/") + key);
}

bool StoreIsEmpty()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvath"), QStringLiteral("Fennick"));
    // True when nothing was written in this test, under Options or anywhere else.
    return store.allKeys().isEmpty();
}

// Replaces a box's text by typing, key by key, as a user does.
void TypeInto(TSpinEdit* edit, const QString& text)
{
    // Select all and Backspace empty the box first; each character then goes through the box's own
    // key handling, which is what lets it refuse characters.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

// The options dialog with the shipped catalog, a fresh settings store per test and the interface in en-US.
class TestOptionsForm : public QObject
{
    Q_OBJECT

private:
    // The directory holding the settings store; cleanup destroys it last, after the dialog and the
    // module.
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TI18nModule> FModule;
    std::unique_ptr<TOptionsForm> FForm;

    // Looks up a child of the dialog by type and object name; a missing control aborts the whole
    // run with qFatal, since every caller uses the result at once.
    template <typename T> T* Control(const QString& name) const
    {
        T* control = FForm->findChild<T*>(name);
        if (!control)
            qFatal("the options dialog has no %s", qPrintable(name));
        return control;
    }
    // Edit, Check and CultureBox are Control with the type fixed.
    TSpinEdit* Edit(const QString& name) const { return Control<TSpinEdit>(name); }
    QCheckBox* Check(const QString& name) const { return Control<QCheckBox>(name); }
    QComboBox* CultureBox() const { return Control<QComboBox>(QStringLiteral("CultureBox")); }

    // Builds a new dialog without a parent, replacing any earlier one, and waits until it is the
    // active window so that key events reach it.
    void OpenForm()
    {
        FForm = std::make_unique<TOptionsForm>(nullptr);
        FForm->show();
        FForm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    }

    // The token the next recording's source would give the portal, with the settings wired as the program
    // wires them.
    static QString PortalToken()
    {
        // Asks the platform loader for the source it would create and reads its restore token; any
        // other kind of source gives a fixed text that no row expects.
        const std::shared_ptr<TScreenSource> source = TPlatformLoader::CreateScreenSource();
        const auto* portalSource = dynamic_cast<const TWaylandScreenSource*>(source.get());
        return portalSource ? portalSource->RestoreToken() : QStringLiteral("(not the portal's source)");
    }

    void PickCulture(const QString& culture)
    {
        // Finds the item by its data, the culture name, so callers need not know its caption.
        const int index = CultureBox()->findData(culture);
        QVERIFY2(index >= 0, qPrintable(culture));
        // Changing the current index switches the language; pickedLanguage checks this through
        // CultureName straight after.
        CultureBox()->setCurrentIndex(index);
    }

private Q_SLOTS:
    void init()
    {
        // A new temporary directory for each test, with QSettings pointed at it before anything
        // reads or writes the store.
        FDir = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir->path());
        // Resets the global settings to their defaults; closingWithoutSaveStoresNothing relies on
        // ShowHints being true and CaptureWidth 0.
        ProgramSettings = TProgramSettings{};
        // The program's directory comes from the environment, and the catalog path is derived from
        // the program path.
        const QString program = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        FModule = std::make_unique<TI18nModule>(program, QStringLiteral("en-US"));
        // Publishes the module through the global I18nModule, which cleanup clears before the
        // module is destroyed.
        I18nModule = FModule.get();
        // Fails with the expected catalog path in the message when the module loaded no catalog.
        QVERIFY2(FModule->Localizer->HasCatalog(), qPrintable(TI18nModule::CatalogPathFor(program)));
    }

    void cleanup()
    {
        // Removes the token load and save functions that forgetTheSharedScreen installs, so later
        // tests see the loader without them.
        TPlatformLoader::SetScreenCastTokenStore({}, {});
        FForm.reset();
        I18nModule = nullptr;
        FModule.reset();
        FDir.reset();
    }

    // Typed text, what the box keeps of it, and what Save stores.
    void valueRules_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("stored");

        const QString percentage = QStringLiteral("ScalePercentageEdit"), width = QStringLiteral("CaptureWidthEdit"),
                      height = QStringLiteral("CaptureHeightEdit");
        // The percentage box shows the digits as typed, and Save clamps the stored value to
        // 10..100: 500 stores 100 and 5 stores 10.
        QTest::newRow("percentage above 100") << percentage << "CapturePercentage"
                                              << "500"
                                              << "500" << 100;
        QTest::newRow("percentage below 10") << percentage << "CapturePercentage"
                                             << "5"
                                             << "5" << 10;
        // An empty box, a lone minus and -50 all store the lower bound 10.
        QTest::newRow("percentage cleared") << percentage << "CapturePercentage"
                                            << ""
                                            << "" << 10;
        QTest::newRow("percentage lone minus") << percentage << "CapturePercentage"
                                               << "-"
                                               << "-" << 10;
        QTest::newRow("percentage negative") << percentage << "CapturePercentage"
                                             << "-50"
                                             << "-50" << 10;
        QTest::newRow("percentage within") << percentage << "CapturePercentage"
                                           << "55"
                                           << "55" << 55;
        // 55.5 stays on screen but is not a whole number, and it stores 10 like the empty box.
        QTest::newRow("percentage decimal") << percentage << "CapturePercentage"
                                            << "55.5"
                                            << "55.5" << 10;
        // The letters and the percent sign are refused key by key, so only 75 remains.
        QTest::newRow("percentage letters refused") << percentage << "CapturePercentage"
                                                    << "7a5%"
                                                    << "75" << 75;
        // The size boxes store any integer as typed: zero, negative and very large values pass
        // unchanged.
        QTest::newRow("width as typed") << width << "CaptureWidth"
                                        << "320"
                                        << "320" << 320;
        QTest::newRow("height zero") << height << "CaptureHeight"
                                     << "0"
                                     << "0" << 0;
        QTest::newRow("width negative") << width << "CaptureWidth"
                                        << "-40"
                                        << "-40" << -40;
        QTest::newRow("width beyond any frame") << width << "CaptureWidth"
                                                << "100000"
                                                << "100000" << 100000;
        // A leading plus is shown but not kept: 12 is stored.
        QTest::newRow("height plus sign") << height << "CaptureHeight"
                                          << "+12"
                                          << "+12" << 12;
        // A cleared size box stores 0, where a cleared percentage stores 10.
        QTest::newRow("height cleared") << height << "CaptureHeight"
                                        << ""
                                        << "" << 0;
        // The space and the carriage return are refused as characters, and the Return does not
        // close the dialog either.
        QTest::newRow("height enter and space refused") << height << "CaptureHeight"
                                                        << "2 4\r"
                                                        << "24" << 24;
    }

    void valueRules()
    {
        QFETCH(QString, box);
        QFETCH(QString, setting);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, stored);

        // These starting values differ from every value the rows expect to be stored, so a box
        // that saved nothing fails the comparison.
        ProgramSettings.CapturePercentage = 70;
        ProgramSettings.CaptureWidth = 640;
        ProgramSettings.CaptureHeight = 480;
        OpenForm();
        TSpinEdit* edit = Edit(box);
        edit->setFocus();
        TypeInto(edit, typed);
        QCOMPARE(edit->text(), shown);
        QVERIFY(FForm->isVisible()); // Enter among the keys saved nothing

        // A real mouse click, so the dialog goes through its Save button, is accepted and hides.
        QTest::mouseClick(Control<QPushButton>(QStringLiteral("SaveButton")), Qt::LeftButton);
        QCOMPARE(FForm->result(), int(QDialog::Accepted));
        QVERIFY(!FForm->isVisible());
        // The in-memory setting, found by name in the settings table, and the store must both hold
        // the clamped value.
        QCOMPARE(FindProgramSetting(setting.toStdString())->Get(ProgramSettings).toInt(), stored);
        QCOMPARE(Stored(setting).toInt(), stored);
        // Losing the focus to Save brought the percentage box into its bounds on screen too.
        if (box == u"ScalePercentageEdit")
            QCOMPARE(edit->text(), QString::number(stored));
    }

    // The percentage box clamps its text to 100 as soon as it loses the focus, before any Save.
    void focusOutBringsPercentageIntoBounds()
    {
        OpenForm();
        TSpinEdit* percentage = Edit(QStringLiteral("ScalePercentageEdit"));
        percentage->setFocus();
        TypeInto(percentage, QStringLiteral("500"));
        QCOMPARE(percentage->text(), QStringLiteral("500"));
        // Moving the focus to another control is what triggers the clamp.
        Check(QStringLiteral("GrayscaleCheckBox"))->setFocus();
        QCOMPARE(percentage->text(), QStringLiteral("100"));

        // The size boxes have no bounds: a negative number stays as typed.
        TSpinEdit* width = Edit(QStringLiteral("CaptureWidthEdit"));
        width->setFocus();
        TypeInto(width, QStringLiteral("-7"));
        percentage->setFocus();
        QCOMPARE(width->text(), QStringLiteral("-7"));
        // The focus changes alone wrote nothing to the store.
        QVERIFY(StoreIsEmpty());
    }

    // Up and Down change the value by one and stop at the percentage bounds 10 and 100; a size box
    // steps from 0 down to -1.
    void arrowsStepByOne_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("percentage up") << "ScalePercentageEdit" << 99 << int(Qt::Key_Up) << 100;
        QTest::newRow("percentage up at 100") << "ScalePercentageEdit" << 100 << int(Qt::Key_Up) << 100;
        QTest::newRow("percentage down at 10") << "ScalePercentageEdit" << 10 << int(Qt::Key_Down) << 10;
        QTest::newRow("width down below 0") << "CaptureWidthEdit" << 0 << int(Qt::Key_Down) << -1;
        QTest::newRow("height up") << "CaptureHeightEdit" << 41 << int(Qt::Key_Up) << 42;
    }

    void arrowsStepByOne()
    {
        QFETCH(QString, box);
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, expected);
        OpenForm();
        TSpinEdit* edit = Edit(box);
        // SetValue sets the start without typing; both Value and the text are checked, so they
        // must stay in step.
        edit->SetValue(start);
        QTest::keyClick(edit, Qt::Key(key));
        QCOMPARE(edit->Value(), expected);
        QCOMPARE(edit->text(), QString::number(expected));
    }

    // Each check box shows its setting and Save stores the box, both ways round.
    void checkBoxesCarryTheirSettings_data()
    {
        // Pairs each check box's object name with its setting's name in the settings table; row
        // names give the state after the click, so the "unticked" row starts with the setting
        // true.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("before");
        const QList<std::pair<const char*, const char*>> boxes = {
            {"ShowHintsCheckBox", "ShowHints"},           {"DrawCursorCheckBox", "DrawCursorOnGif"},
            {"GrayscaleCheckBox", "CaptureInGrayscale"},  {"HelpUsOnGifCheckBox", "ProgramUrlOnGif"},
            {"OptimizeGifCheckBox", "OptimizeGifOnSave"}, {"SaveMainFormPosCheckBox", "SaveMainFormPos"},
            {"GlobalKeysCheckBox", "GlobalCaptureKeys"},
        };
        for (const auto& [box, setting] : boxes) {
            QTest::addRow("%s unticked", box) << box << setting << true;
            QTest::addRow("%s ticked", box) << box << setting << false;
        }
    }

    void checkBoxesCarryTheirSettings()
    {
        QFETCH(QString, box);
        QFETCH(QString, setting);
        QFETCH(bool, before);
        // The definition gives Get and Set on ProgramSettings for the named setting.
        const TSettingDef* def = FindProgramSetting(setting.toStdString());
        // Every other box holds the opposite, so a box wired to the wrong setting shows.
        for (const TSettingDef& other : ProgramSettingsTable)
            if (other.Kind() == TSettingKind::Bool)
                other.Set(ProgramSettings, !before);
        // Set after the loop, so only this setting holds the row's value.
        def->Set(ProgramSettings, before);

        OpenForm();
        QCOMPARE(Check(box)->isChecked(), before);
        // Checking every other check box on the form, not only the listed ones, also catches a
        // second box wired to the same setting.
        for (QCheckBox* other : FForm->findChildren<QCheckBox*>())
            if (other->objectName() != box)
                QVERIFY2(other->isChecked() == !before, qPrintable(other->objectName()));

        Check(box)->click();
        // SaveButtonClick is called directly; it also stores the language, which the last check
        // finds as en-US.
        FForm->SaveButtonClick();
        QCOMPARE(def->Get(ProgramSettings).toBool(), !before);
        QCOMPARE(Stored(setting).toBool(), !before);
        QCOMPARE(Stored(QStringLiteral("Language")).toString(), QStringLiteral("en-US"));
    }

    // The key boxes show the stored keys and store one key each (a second key pressed replaces the first);
    // no key is stored as an empty text; the countdown stays within 0..10.
    void keysAndCountdownCarryTheirSettings()
    {
        // The start key is set and the stop key is emptied; the pause key keeps the value init
        // reset it to, which the dialog shows as F9.
        ProgramSettings.StartCaptureKey = QStringLiteral("Ctrl+F7");
        ProgramSettings.StopCaptureKey = QString();
        ProgramSettings.CountdownSeconds = 4;
        OpenForm();
        auto* start = Control<QKeySequenceEdit>(QStringLiteral("StartKeyEdit"));
        auto* pause = Control<QKeySequenceEdit>(QStringLiteral("PauseKeyEdit"));
        auto* stop = Control<QKeySequenceEdit>(QStringLiteral("StopKeyEdit"));
        QCOMPARE(start->keySequence(), QKeySequence(Qt::CTRL | Qt::Key_F7));
        QCOMPARE(pause->keySequence(), QKeySequence(Qt::Key_F9));
        QVERIFY(stop->keySequence().isEmpty());
        QCOMPARE(Edit(QStringLiteral("CountdownEdit"))->Value(), 4);

        // Cleared first so the shown Ctrl+F7 cannot remain; the F5 press is then replaced by
        // Shift+F6.
        start->clear();
        QTest::keyClick(start, Qt::Key_F5);
        QTest::keyClick(start, Qt::Key_F6, Qt::ShiftModifier);
        // 25 is beyond the countdown's range and is stored as 10, both in the store and in
        // ProgramSettings.
        TypeInto(Edit(QStringLiteral("CountdownEdit")), QStringLiteral("25"));
        FForm->SaveButtonClick();
        QCOMPARE(Stored(QStringLiteral("StartCaptureKey")).toString(), QStringLiteral("Shift+F6"));
        QCOMPARE(Stored(QStringLiteral("PauseCaptureKey")).toString(), QStringLiteral("F9"));
        QCOMPARE(Stored(QStringLiteral("StopCaptureKey")).toString(), QString());
        QCOMPARE(Stored(QStringLiteral("CountdownSeconds")).toInt(), 10);
        QCOMPARE(ProgramSettings.CountdownSeconds, 10);
    }

    void creationShowsTheSettings()
    {
        // Out-of-range values on opening: the percentage 5 is shown as 10, while the size boxes
        // show -3 and 70000 as they are.
        ProgramSettings.CapturePercentage = 5;
        ProgramSettings.CaptureWidth = -3;
        ProgramSettings.CaptureHeight = 70000;
        OpenForm();
        QCOMPARE(Edit(QStringLiteral("ScalePercentageEdit"))->text(), QStringLiteral("10"));
        QCOMPARE(Edit(QStringLiteral("CaptureWidthEdit"))->text(), QStringLiteral("-3"));
        QCOMPARE(Edit(QStringLiteral("CaptureHeightEdit"))->text(), QStringLiteral("70000"));
        // The dialog opens on its Behaviour page.
        QCOMPARE(Control<QTabWidget>(QStringLiteral("OptionsTabs"))->currentWidget()->objectName(),
                 QStringLiteral("BehaviourTab"));
    }

    // Each row puts the focus on a different kind of control, the Save and Close buttons among
    // them.
    void enterNeverSaves_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("percentage box") << "ScalePercentageEdit";
        QTest::newRow("check box") << "OptimizeGifCheckBox";
        QTest::newRow("save button") << "SaveButton";
        QTest::newRow("cancel button") << "CloseButton";
        QTest::newRow("page control") << "OptionsTabs";
        QTest::newRow("language list") << "CultureBox";
    }

    void enterNeverSaves()
    {
        QFETCH(QString, focus);
        OpenForm();
        auto* target = Control<QWidget>(focus);
        // The language list is on the second page, which is made current so the box can take the
        // focus.
        if (focus == u"CultureBox")
            Control<QTabWidget>(QStringLiteral("OptionsTabs"))->setCurrentIndex(1);
        target->setFocus();
        // QTRY waits until the focus change has taken effect.
        QTRY_VERIFY(target->hasFocus());
        // The page control's focus is on its tab bar.
        QPointer<QWidget> focused = QApplication::focusWidget();
        // Both the main Return key and the keypad Enter are sent, one after the other.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // QPointer turns null if the first press destroyed the focused widget, which this
            // check catches before the next press.
            QVERIFY(focused);
            QTest::keyClick(focused, key);
        }
        QVERIFY(FForm->isVisible());
        // Neither key wrote the store.
        QVERIFY(StoreIsEmpty());
    }

    // F1 shows the help beside the dialog, which stays open and stores nothing.
    void f1OpensTheHelp()
    {
        OpenForm();
        // Counts the top-level THelpWindow widgets that are visible.
        const auto helpWindows = [] {
            int shown = 0;
            for (QWidget* widget : QApplication::topLevelWidgets())
                shown += qobject_cast<THelpWindow*>(widget) && widget->isVisible();
            return shown;
        };
        QCOMPARE(helpWindows(), 0);
        QTest::keyClick(Control<QWidget>(QStringLiteral("ScalePercentageEdit")), Qt::Key_F1);
        // QTRY waits until exactly one help window is visible.
        QTRY_COMPARE(helpWindows(), 1);
        QVERIFY(FForm->isVisible());
        QVERIFY(StoreIsEmpty());
        // Help windows are closed so none remains for later tests.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<THelpWindow*>(widget))
                widget->close();
    }

    void closingWithoutSaveStoresNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("cancel button") << false;
    }

    void closingWithoutSaveStoresNothing()
    {
        QFETCH(bool, escape);
        OpenForm();
        Check(QStringLiteral("ShowHintsCheckBox"))->click();
        TypeInto(Edit(QStringLiteral("CaptureWidthEdit")), QStringLiteral("320"));
        // Esc goes to a check box inside the dialog, the way a user presses it while working in
        // the form.
        if (escape)
            QTest::keyClick(Check(QStringLiteral("GrayscaleCheckBox")), Qt::Key_Escape);
        else
            QTest::mouseClick(Control<QPushButton>(QStringLiteral("CloseButton")), Qt::LeftButton);
        QVERIFY(!FForm->isVisible());
        // Rejected, where the Save button gives Accepted.
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QVERIFY(StoreIsEmpty());
        // ProgramSettings still hold init's defaults, so neither the tick nor the typed width
        // reached them.
        QCOMPARE(ProgramSettings.ShowHints, true);
        QCOMPARE(ProgramSettings.CaptureWidth, 0);
    }

    // The desktop portal's remembered screen can be forgotten only in a Wayland session and only while one
    // is remembered; forgetting takes it out of the settings at once, so the next recording's source asks
    // the portal without a token (the request then carries none: test_portal_screencast).
    void forgetTheSharedScreen_data()
    {
        // offered tells whether the forget button must be enabled; the X11 row has a stored token
        // but must not offer to forget it.
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("offered");
        QTest::newRow("Wayland, remembered") << true << "token-7" << true;
        QTest::newRow("Wayland, nothing remembered") << true << "" << false;
        QTest::newRow("X11, a token left from a Wayland session") << false << "token-7" << false;
    }

    void forgetTheSharedScreen()
    {
        QFETCH(bool, wayland);
        QFETCH(QString, token);
        QFETCH(bool, offered);
        // Both variables are set or removed for the test's scope, so the dialog sees a Wayland or
        // an X11 session wherever the tests run.
        const TScopedEnv display("WAYLAND_DISPLAY", wayland ? QByteArray("wayland-test") : QByteArray());
        const TScopedEnv session("XDG_SESSION_TYPE", wayland ? QByteArray("wayland") : QByteArray("x11"));
        // An empty token writes nothing, leaving nothing remembered.
        if (!token.isEmpty())
            TProgramConfig::SaveScreenCastToken(token);
        OpenForm();
        auto* button = Control<QPushButton>(QStringLiteral("ForgetScreenButton"));
        auto* status = Control<QLabel>(QStringLiteral("ForgetScreenLabel"));
        QCOMPARE(button->isEnabled(), offered);
        QVERIFY(status->text().isEmpty());
        // When forgetting is not offered, the stored token must be untouched, the X11 row's
        // leftover included.
        if (!offered) {
            QCOMPARE(TProgramConfig::LoadScreenCastToken(), token);
            return;
        }

        // Wires the loader to the program's token store so PortalToken reads the saved token;
        // cleanup removes these hooks again.
        TPlatformLoader::SetScreenCastTokenStore(&TProgramConfig::LoadScreenCastToken,
                                                 &TProgramConfig::SaveScreenCastToken);
        // Before forgetting, the next recording's source would use the saved token.
        QCOMPARE(PortalToken(), token);
        QTest::mouseClick(button, Qt::LeftButton);
        // Forgetting writes to the store at once, without Save.
        QCOMPARE(TProgramConfig::LoadScreenCastToken(), QString());
        QVERIFY(!button->isEnabled());
        // The status line is filled in only after forgetting; it was empty on opening.
        QCOMPARE(status->text(), QStringLiteral("Forgotten: the next recording asks again."));
        QVERIFY(FForm->isVisible());
        PickCulture(QStringLiteral("es-ES"));
        // The status text follows a language picked afterwards; QTRY allows the change to arrive
        // through the event loop.
        QTRY_COMPARE(status->text(), QStringLiteral("Olvidada: la próxima grabación volverá a preguntar."));

        // The next recording's source goes to the portal without a token.
        QCOMPARE(PortalToken(), QString());

        // Closed without Save: the token stays forgotten, and a new dialog offers nothing to forget.
        QTest::mouseClick(Control<QPushButton>(QStringLiteral("CloseButton")), Qt::LeftButton);
        // Closing without Save does not bring the forgotten token back.
        QCOMPARE(TProgramConfig::LoadScreenCastToken(), QString());
        // Replaces the closed dialog with a new one, which reads the store afresh.
        OpenForm();
        QVERIFY(!Control<QPushButton>(QStringLiteral("ForgetScreenButton"))->isEnabled());
    }

    // The cultures of the catalog and the built-in texts' one, each by its own name with its flag, sorted,
    // the active one selected.
    void languageList()
    {
        OpenForm();
        QComboBox* box = CultureBox();
        QStringList cultures, captions;
        for (int i = 0; i < box->count(); ++i) {
            cultures << box->itemData(i).toString();
            captions << box->itemText(i);
            // Every item carries an icon.
            QVERIFY2(!box->itemIcon(i).isNull(), qPrintable(cultures.last()));
        }
        // Each by its own name, capitalised as a list of languages writes it; no country where no
        // other culture of the list shares the language.
        const QMap<QString, QString> names{{QStringLiteral("zh-CN"), QStringLiteral("简体中文")},
                                           {QStringLiteral("en-US"), QStringLiteral("American English")},
                                           {QStringLiteral("es-ES"), QStringLiteral("Español de España")},
                                           {QStringLiteral("de-DE"), QStringLiteral("Deutsch")},
                                           {QStringLiteral("fr-FR"), QStringLiteral("Français")},
                                           {QStringLiteral("pt-BR"), QStringLiteral("Português")},
                                           {QStringLiteral("it-IT"), QStringLiteral("Italiano")},
                                           {QStringLiteral("ja-JP"), QStringLiteral("日本語")},
                                           {QStringLiteral("ko-KR"), QStringLiteral("한국어")},
                                           {QStringLiteral("ru-RU"), QStringLiteral("Русский")}};
        // The set of cultures must match these ten exactly, no more and no fewer.
        QCOMPARE(QSet<QString>(cultures.cbegin(), cultures.cend()), QSet<QString>(names.keyBegin(), names.keyEnd()));
        for (qsizetype i = 0; i < cultures.size(); ++i)
            QCOMPARE(captions[i], names.value(cultures[i]));
        // Sorted with the locale-aware comparison, so the list must already be in that order.
        QStringList sorted = captions;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
        QCOMPARE(captions, sorted);
        // The active culture, en-US from init, is the selected item.
        QCOMPARE(box->currentData().toString(), QStringLiteral("en-US"));
    }

    // Two cultures of one language are told apart by their countries; a language of its own is not.
    void languageListSharedLanguage()
    {
        // Loads an extra catalog with two Portuguese cultures and German before the dialog is
        // opened, so the list includes them.
        QVERIFY(FModule->Localizer->LoadCatalogData(
            R"({"pt-BR": {"Win": {"A": "a"}}, "pt-PT": {"Win": {"A": "a"}}, "de-DE": {"Win": {"A": "a"}}})",
            QStringLiteral("shared.i18n")));
        OpenForm();
        QStringList captions;
        for (int i = 0; i < CultureBox()->count(); ++i)
            captions << CultureBox()->itemText(i);
        QVERIFY2(captions.contains(QStringLiteral("Português (Brasil)")), qPrintable(captions.join(u',')));
        QVERIFY2(captions.contains(QStringLiteral("Português europeu (Portugal)")), qPrintable(captions.join(u',')));
        QVERIFY2(captions.contains(QStringLiteral("Deutsch")), qPrintable(captions.join(u',')));
    }

    // Picking a language translates every open window at once; only Save stores it.
    void pickedLanguage_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("stored");
        QTest::newRow("then cancel") << false << "en-US";
        QTest::newRow("then save") << true << "es-ES";
    }

    void pickedLanguage()
    {
        QFETCH(bool, save);
        QFETCH(QString, stored);
        // Stores the current settings first, so the store holds en-US, which the cancel row
        // expects to find afterwards.
        TProgramConfig::Save();
        // A main window exists alongside, to show that picking a language also retranslates other
        // open windows.
        TMainForm mainForm;
        QCOMPARE(mainForm.findChild<QAction*>(QStringLiteral("OptionsAction"))->text(), QStringLiteral("Options"));
        OpenForm();
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Options"));

        // Switching the language at once translates the dialog's title, tabs and buttons and the
        // main window's action.
        PickCulture(QStringLiteral("es-ES"));
        QCOMPARE(FModule->Localizer->CultureName(), QStringLiteral("es-ES"));
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Opciones"));
        auto* tabs = Control<QTabWidget>(QStringLiteral("OptionsTabs"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Comportamiento"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Interfaz"));
        QCOMPARE(Control<QPushButton>(QStringLiteral("SaveButton"))->text(), QStringLiteral("Guardar"));
        QCOMPARE(mainForm.findChild<QAction*>(QStringLiteral("OptionsAction"))->text(), QStringLiteral("Opciones"));
        QCOMPARE(CultureBox()->currentData().toString(), QStringLiteral("es-ES"));

        if (save)
            FForm->SaveButtonClick();
        else
            QTest::keyClick(CultureBox(), Qt::Key_Escape);
        QVERIFY(!FForm->isVisible());
        // The language stays switched after the dialog closes either way; only the setting and the
        // store differ between the rows.
        QCOMPARE(FModule->Localizer->CultureName(), QStringLiteral("es-ES"));
        QCOMPARE(mainForm.findChild<QAction*>(QStringLiteral("OptionsAction"))->text(), QStringLiteral("Opciones"));
        QCOMPARE(ProgramSettings.Language, stored);
        QCOMPARE(Stored(QStringLiteral("Language")).toString(), stored);
    }

    // Every text of the dialog has translations, and every translation of the dialog reaches a text.
    void everyTextHasTranslations()
    {
        OpenForm();
        // The dialog's translator is found by object name; CatalogMismatches returns one line per
        // mismatch, joined into the failure message.
        auto* translator = FForm->findChild<TTranslator*>(QStringLiteral("Translator"));
        QVERIFY(translator);
        const QStringList mismatches = CatalogMismatches(*FModule->Localizer, *translator);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
    }

    // The dialog opens at its designed size at least and grows instead of cutting a translated text.
    void textsFit_data()
    {
        QTest::addColumn<QString>("culture");
        // zh-CN is the culture of the built-in texts.
        QTest::newRow("built-in") << "zh-CN";
        QTest::newRow("en-US") << "en-US";
        QTest::newRow("es-ES") << "es-ES";
    }

    void textsFit()
    {
        QFETCH(QString, culture);
        // Set before the dialog is created, so it opens already in this culture.
        FModule->Localizer->SetCulture(culture);
        OpenForm();
        // The designed size is at least 376 by 374.
        QVERIFY(FForm->width() >= 376 && FForm->height() >= 374);
        auto* tabs = Control<QTabWidget>(QStringLiteral("OptionsTabs"));
        for (int page = 0; page < tabs->count(); ++page) {
            // Each page is made current and events are processed, so its layout is done before
            // sizes are read.
            tabs->setCurrentIndex(page);
            QCoreApplication::processEvents();
            for (QWidget* control : tabs->widget(page)->findChildren<QWidget*>()) {
                // Only buttons, labels and group boxes are checked, and each must be at least as
                // wide as its size hint.
                if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLabel*>(control) &&
                    !qobject_cast<QGroupBox*>(control))
                    continue;
                QVERIFY2(control->width() >= control->sizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(control->objectName())
                                        .arg(control->width())
                                        .arg(control->sizeHint().width())));
            }
        }
    }

    // Options (F3) on the frame window opens the dialog modally above it; the frame works on afterwards.
    void frameWindowOpensIt()
    {
        TMainForm mainForm;
        mainForm.show();
        mainForm.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&mainForm));
        QAction* options = mainForm.findChild<QAction*>(QStringLiteral("OptionsAction"));
        // F3 is the shortcut of the main window's options action.
        QCOMPARE(options->shortcut(), QKeySequence(Qt::Key_F3));

        QPointer<TOptionsForm> seen;
        bool modal = false;
        // The queued call runs when events are next processed, inside the modal dialog that F3
        // opens; if no options dialog is active it does nothing and modal stays false.
        QMetaObject::invokeMethod(
            this,
            [&] {
                seen = qobject_cast<TOptionsForm*>(QApplication::activeModalWidget());
                if (!seen)
                    return;
                // The dialog must be modal and parented to the main window.
                modal = seen->isModal() && seen->parentWidget() == &mainForm;
                seen->findChild<QCheckBox*>(QStringLiteral("GrayscaleCheckBox"))->click();
                seen->SaveButtonClick();
            },
            Qt::QueuedConnection);
        QTest::keyClick(&mainForm, Qt::Key_F3);
        QVERIFY(modal);
        // The QPointer is null once the dialog has been deleted, so it does not outlive its
        // closing.
        QVERIFY2(!seen, "the dialog is destroyed after it closed");
        QCOMPARE(Stored(QStringLiteral("CaptureInGrayscale")).toBool(), true);
        QVERIFY(mainForm.isVisible());
        // The main window's actions are still enabled after the dialog closes.
        QVERIFY(options->isEnabled());
        QVERIFY(mainForm.findChild<QAction*>(QStringLiteral("StartCaptureAction"))->isEnabled());
    }
};

QTEST_MAIN(TestOptionsForm)
#include "test_optionsform.moc"
