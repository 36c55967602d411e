/*
 * Exercises the module's MessageDlg and InputDialog directly, as real windows a user meets. A
 * TDialogAnswers handler receives each dialog, shows it if needed and records what it shows, in a
 * TSeenBox through Look for message boxes. It then answers the way a user would, with a key, a
 * button or the close box, and returns TDialogHook::FromWindow so the dialog's own outcome becomes
 * the call's result. confirm covers every way out of a confirmation for both defaults, and
 * captionsAndButtons compares titles, buttons, icons and text format with and without the Spanish
 * sample catalog. inputDialog checks that text typed into the input dialog is kept only when Enter
 * accepts it.
 */
#include "support/DialogAnswers.h"
#include "support/I18nFixture.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A snapshot of a message box, taken inside the handler so the checks can run after the call
// returns; its fields start empty or neutral, so a handler that never reached Look fails the
// comparisons.
struct TSeenBox
{
    QString Title;
    QString Text;
    QStringList Buttons;
    // Empty when the box has no default button.
    QString DefaultButton;
    // Empty when the focus widget is missing or is not a button.
    QString FocusedButton;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    Qt::TextFormat Format = Qt::AutoText;
    bool StaysOnTop = false;
};

// Reads the box as it is at the moment of the call; confirm calls it after show so the focus is
// meaningful, and button texts are sorted so expectations need not follow layout order.
TSeenBox Look(QMessageBox* box)
{
    TSeenBox seen;
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    for (QAbstractButton* button : box->buttons())
        seen.Buttons << button->text();
    seen.Buttons.sort();
    seen.DefaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    // qobject_cast yields null when the focus widget is not a button, for example none at all.
    auto* focused = qobject_cast<QAbstractButton*>(box->focusWidget());
    seen.FocusedButton = focused ? focused->text() : QString();
    seen.Icon = box->icon();
    seen.Format = box->textFormat();
    seen.StaysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    return seen;
}

// Returns the first button with the given role, or nullptr when none has it; confirm clicks the
// result without a check, so its Yes and No rows rely on both roles being present.
QAbstractButton* ButtonWithRole(QMessageBox* box, QMessageBox::ButtonRole role)
{
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == role)
            return button;
    return nullptr;
}

} // namespace

// The message box and the input dialog as the user meets them: captions, buttons, defaults, and the
// answers that keys, clicks and the close box give. Where keys matter the real box is shown and
// answered in its window.
class TestMessageDlg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void confirm_data();
    void confirm();
    void captionsAndButtons_data();
    void captionsAndButtons();
    void inputDialog_data();
    void inputDialog();
};

// Five ways of answering, each with both defaults: only Enter follows the default, and the other
// four give a fixed result.
void TestMessageDlg::confirm_data()
{
    QTest::addColumn<bool>("defaultYes");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("expected");

    for (const bool defaultYes : {true, false}) {
        const char* which = defaultYes ? "default Yes" : "default No";
        // Enter presses the default button, so the expected result equals defaultYes.
        QTest::addRow("%s, Enter", which) << defaultYes << "Enter" << defaultYes;
        // Esc and the close box count as No whichever button is the default.
        QTest::addRow("%s, Esc", which) << defaultYes << "Esc" << false;
        QTest::addRow("%s, close box", which) << defaultYes << "close" << false;
        QTest::addRow("%s, Yes", which) << defaultYes << "Yes" << true;
        QTest::addRow("%s, No", which) << defaultYes << "No" << false;
    }
}

void TestMessageDlg::confirm()
{
    QFETCH(bool, defaultYes);
    QFETCH(QString, answer);
    QFETCH(bool, expected);

    TI18nFixture fixture;
    // A module in culture "none" with no catalog written, so the box shows its built-in captions.
    TI18nModule* module = fixture.MakeModule(QStringLiteral("none"));
    TSeenBox seen;
    bool closed = false;
    TDialogAnswers answers({[&](const TDialogRequest& request) {
        auto* box = qobject_cast<QMessageBox*>(request.Window);
        // Any window other than a message box gets NoButton without being shown; closed then stays
        // false and the test fails.
        if (!box)
            return QMessageBox::NoButton;
        // Shown so that key events reach it and the focus and visibility checks mean something.
        box->show();
        seen = Look(box);
        if (answer == u"Enter")
            QTest::keyClick(box, Qt::Key_Return);
        else if (answer == u"Esc")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (answer == u"close")
            box->close();
        else
            ButtonWithRole(box, answer == u"Yes" ? QMessageBox::YesRole : QMessageBox::NoRole)->click();
        // Whatever the row did must have hidden the box by now.
        closed = !box->isVisible();
        // FromWindow leaves the result set by the key press, click or close above to decide what
        // Confirm returns.
        return TDialogHook::FromWindow;
    }});
    const bool result =
        module->MessageDlg->Confirm(QStringLiteral("删除?"), defaultYes ? TDefaultButton::Yes : TDefaultButton::No);

    QVERIFY2(closed, "the box stayed open");
    QCOMPARE(result, expected);
    QCOMPARE(seen.Buttons, QStringList({"No", "Yes"})); // and no Help
    QCOMPARE(seen.DefaultButton, defaultYes ? QStringLiteral("Yes") : QStringLiteral("No"));
    // The focused button must be the default one, checked while the box was shown.
    QCOMPARE(seen.FocusedButton, seen.DefaultButton);
}

// A plain message is titled with the application display name in either culture, while errors and
// confirmations carry captions of their own that the es-ES catalog translates; the icon tells the
// three kinds apart.
void TestMessageDlg::captionsAndButtons_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<QStringList>("expectedButtons");
    QTest::addColumn<QMessageBox::Icon>("expectedIcon");

    QTest::newRow("error") << "none"
                           << "error"
                           << "对不起, 发生了错误…" << QStringList{"OK"} << QMessageBox::Critical;
    QTest::newRow("error, es-ES") << "es-ES"
                                  << "error"
                                  << "Error grave" << QStringList{"Aceptar"} << QMessageBox::Critical;
    QTest::newRow("message") << "none"
                             << "message"
                             << "Fennick" << QStringList{"OK"} << QMessageBox::NoIcon;
    QTest::newRow("message, es-ES") << "es-ES"
                                    << "message"
                                    << "Fennick" << QStringList{"Aceptar"} << QMessageBox::NoIcon;
    QTest::newRow("confirmation") << "none"
                                  << "confirm"
                                  << "请确认..." << QStringList{"No", "Yes"} << QMessageBox::Question;
    // "No" has no Spanish entry in the sample catalog and keeps its built-in caption.
    QTest::newRow("confirmation, es-ES") << "es-ES"
                                         << "confirm"
                                         << "Confirme" << QStringList{"No", "Sí"} << QMessageBox::Question;
}

void TestMessageDlg::captionsAndButtons()
{
    QFETCH(QString, language);
    QFETCH(QString, kind);
    QFETCH(QString, expectedTitle);
    QFETCH(QStringList, expectedButtons);
    QFETCH(QMessageBox::Icon, expectedIcon);

    // Set here because the expected title of a plain message is the display name.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Fennick"));
    TI18nFixture fixture;
    // The sample catalog is written before MakeModule, so the es-ES rows get their translations.
    fixture.WriteCatalog(QStringLiteral("fennick.i18n"), TI18nFixture::SampleCatalog());
    TI18nModule* module = fixture.MakeModule(language);
    // An error text from the system may hold markup characters; it is shown as it stands.
    const QString text = QStringLiteral("抱歉, 发生错误: \"<b>disk</b> & full\"");
    TSeenBox seen;
    TDialogAnswers answers({[&seen](const TDialogRequest& request) {
        if (auto* box = qobject_cast<QMessageBox*>(request.Window))
            seen = Look(box);
        // Each kind of box is ended with its own escape button, so no row needs to know which
        // buttons exist.
        return request.EscapeButton;
    }});
    // Confirm's result is ignored here; only the box's look is under test.
    if (kind == u"error")
        module->MessageDlg->ShowError(text);
    else if (kind == u"message")
        module->MessageDlg->ShowMessage(text);
    else
        module->MessageDlg->Confirm(text, TDefaultButton::No);

    QCOMPARE(seen.Title, expectedTitle);
    QCOMPARE(seen.Buttons, expectedButtons);
    QCOMPARE(seen.Icon, expectedIcon);
    QCOMPARE(seen.Text, text);
    // The quoted markup in the text must come through as plain text.
    QCOMPARE(seen.Format, Qt::PlainText);
    QVERIFY(seen.StaysOnTop);
    // The hook is told what the box shows.
    QCOMPARE(answers.Seen.size(), 1);
    QCOMPARE(answers.Seen[0].Caption, expectedTitle);
    QCOMPARE(answers.Seen[0].Text, text);
}

// Every row appends " new" to the old value; only Enter accepts it, and Esc, the close box and
// Cancel leave the old value as it was.
void TestMessageDlg::inputDialog_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("expectedValue");
    QTest::newRow("typed, Enter") << "Enter" << true << "旧值 new";
    QTest::newRow("typed, Esc") << "Esc" << false << "旧值";
    QTest::newRow("typed, close box") << "close" << false << "旧值";
    QTest::newRow("typed, Cancel") << "Cancel" << false << "旧值";
}

void TestMessageDlg::inputDialog()
{
    QFETCH(QString, how);
    QFETCH(bool, expected);
    QFETCH(QString, expectedValue);

    TI18nFixture fixture;
    fixture.WriteCatalog(QStringLiteral("fennick.i18n"), TI18nFixture::SampleCatalog());
    // es-ES with the sample catalog, so the buttons show translated captions.
    TI18nModule* module = fixture.MakeModule(QStringLiteral("es-ES"));
    QStringList buttons;
    QString title;
    bool staysOnTop = false;
    bool closed = false;
    TDialogAnswers answers({[&](const TDialogRequest& request) {
        QDialog* dialog = request.Window;
        title = dialog->windowTitle();
        staysOnTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // Every button anywhere in the dialog, sorted by text so the expectation does not depend
        // on layout order.
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            buttons << button->text();
        buttons.sort();
        dialog->show();
        // The line edit is found by object name; without it the dialog is cancelled without typing
        // and the later checks fail.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("InputEdit"));
        if (!edit)
            return QMessageBox::Cancel;
        // end(false) moves the cursor after the existing text without selecting it, so the typed
        // text is appended instead of replacing the old value.
        edit->end(false);
        QTest::keyClicks(edit, QStringLiteral(" new"));
        if (how == u"Enter")
            QTest::keyClick(edit, Qt::Key_Return);
        else if (how == u"Esc")
            QTest::keyClick(edit, Qt::Key_Escape);
        else if (how == u"close")
            dialog->close();
        else
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        // Every way out must have hidden the dialog.
        closed = !dialog->isVisible();
        return TDialogHook::FromWindow;
    }});
    QString value = QStringLiteral("旧值");
    // InputQuery returns true and writes into value only when accepted; after Esc, close or Cancel
    // value still holds the old text.
    QCOMPARE(module->InputDialog->InputQuery(QStringLiteral("标题"), QStringLiteral("名称:"), value), expected);
    QVERIFY2(closed, "the dialog stayed open");
    QCOMPARE(value, expectedValue);
    QCOMPARE(title, QStringLiteral("标题"));
    QCOMPARE(buttons, QStringList({"Aceptar", "Cancelar", "帮助"}));
    QVERIFY(staysOnTop);
    QCOMPARE(answers.Seen.size(), 1);
    // An input dialog's request is of kind Input and carries the prompt as its text, not the
    // title.
    QCOMPARE(answers.Seen[0].Kind, TDialogKind::Input);
    QCOMPARE(answers.Seen[0].Text, QStringLiteral("名称:"));
}

QTEST_MAIN(TestMessageDlg)
#include "test_message_dlg.moc"
