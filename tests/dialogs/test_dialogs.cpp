/*
 * Tests the TDialogs front end: ShowError, ShowMessage and Confirm are called with no i18n module
 * and with one, and a TDialogAnswers handler intercepts each box. The handler reads the live
 * QMessageBox it is handed, and the test checks that against the request recorded in Seen.
 * UseModule builds the fixture for each row and cleanup drops it, so no module carries over from
 * one row or test to the next. Further tests check that a box is parented to the active modal
 * dialog and that nested TDialogHook objects hand control back to the outer one. Others check that
 * queued answers are used in call order and that the helper reports unexpected, missing or
 * impossible answers as failures.
 */
#include "dialogs/Dialogs.h"
#include "support/DialogAnswers.h"
#include "support/I18nFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

#include <memory>

// The front end every window calls: the module's box when there is a module, the same box with the
// built-in captions when there is none; and the hook through which tests answer them.
class TestDialogs : public QObject
{
    Q_OBJECT

private:
    using TButtons = QList<QMessageBox::StandardButton>;

    // Owns the fixture of the current test; each UseModule call replaces it and cleanup resets it,
    // so tests that never call UseModule, like hooksNest, run with none.
    std::unique_ptr<TI18nFixture> FFixture;

    // No module, or one with the sample catalog in the culture given.
    void UseModule(const QString& language)
    {
        FFixture = std::make_unique<TI18nFixture>();
        // An empty language leaves a bare fixture with no catalog written and no module made; the
        // rows for it expect the built-in captions.
        if (language.isEmpty())
            return;
        // The sample catalog is written before MakeModule, so the es-ES module has its
        // translations available when it is made.
        FFixture->WriteCatalog(QStringLiteral("fennick.i18n"), TI18nFixture::SampleCatalog());
        FFixture->MakeModule(language);
    }

private Q_SLOTS:
    // The plain message box uses the application display name as its caption, so it is set once
    // for all tests.
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Fennick")); }
    void cleanup() { FFixture.reset(); }

    void boxes_data()
    {
        // The language column is fed straight to UseModule.
        QTest::addColumn<QString>("language"); // empty: no module
        QTest::addColumn<QString>("call");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<TDialogKind>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("buttonTexts");
        QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
        QTest::addColumn<QMessageBox::StandardButton>("escapeButton");
        // What Confirm returned; the error and message rows never call it, so they expect the
        // initial false.
        QTest::addColumn<bool>("result");

        const auto yes = QMessageBox::Yes;
        const auto no = QMessageBox::No;
        const auto ok = QMessageBox::Ok;
        const QString errorCaption = QStringLiteral("对不起, 发生了错误…");
        const QString confirmCaption = QStringLiteral("请确认...");
        for (const QString& language : {QString(), QStringLiteral("none")}) {
            // Without a module and with one in no culture the boxes are alike to the letter.
            const QByteArray where = language.isEmpty() ? "no module" : "module, built-in texts";
            // An error box offers only OK, which is then both its default and its escape button.
            QTest::addRow("%s: error", where.constData()) << language << "error" << ok << TDialogKind::Error
                                                          << errorCaption << QStringList{"OK"} << ok << ok << false;
            QTest::addRow("%s: message", where.constData()) << language << "message" << ok << TDialogKind::Plain
                                                            << "Fennick" << QStringList{"OK"} << ok << ok << false;
            // Default No but answered Yes returns true: the result follows the answer, not the
            // default.
            QTest::addRow("%s: confirm, default No, Yes", where.constData())
                << language << "confirm no" << yes << TDialogKind::Confirmation << confirmCaption
                << QStringList{"No", "Yes"} << no << no << true;
            // Default Yes with a No answer returns false; the escape button stays No whichever
            // button is the default.
            QTest::addRow("%s: confirm, default Yes, No", where.constData())
                << language << "confirm yes" << no << TDialogKind::Confirmation << confirmCaption
                << QStringList{"No", "Yes"} << yes << no << false;
            // Left unanswered in its window: as if closed with the close box.
            QTest::addRow("%s: confirm, default Yes, closed", where.constData())
                << language << "confirm yes" << TDialogHook::FromWindow << TDialogKind::Confirmation << confirmCaption
                << QStringList{"No", "Yes"} << yes << no << false;
        }
        // The module's translated captions show that its dialog is the one used.
        QTest::newRow("module, es-ES: error")
            << "es-ES"
            << "error" << ok << TDialogKind::Error << "Error grave" << QStringList{"Aceptar"} << ok << ok << false;
        // The expected button texts are compared after sorting, so this list is in alphabetical
        // order, not screen order.
        QTest::newRow("module, es-ES: confirm") << "es-ES"
                                                << "confirm no" << yes << TDialogKind::Confirmation << "Confirme"
                                                << QStringList{"No", "Sí"} << no << no << true;
    }

    // Each row sets up the module, answers the single box through TDialogAnswers, and compares
    // what the hook was told in Seen with what the real QMessageBox holds.
    void boxes()
    {
        QFETCH(QString, language);
        QFETCH(QString, call);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(TDialogKind, kind);
        QFETCH(QString, caption);
        QFETCH(QStringList, buttonTexts);
        QFETCH(QMessageBox::StandardButton, defaultButton);
        QFETCH(QMessageBox::StandardButton, escapeButton);
        QFETCH(bool, result);

        UseModule(language);
        // The text mixes non-Latin script with markup characters; it must come back unchanged and
        // the box must use Qt::PlainText, so the markup is never rendered.
        const QString text = QStringLiteral("文本 <i>&</i>");
        QStringList shownButtons;
        QString shownDefault;
        Qt::TextFormat format = Qt::AutoText;
        bool onTop = false;
        // Only a QMessageBox is inspected; a window of another class is left unread, and the row's
        // answer is returned either way.
        TDialogAnswers answers({[&](const TDialogRequest& request) {
            if (auto* box = qobject_cast<QMessageBox*>(request.Window)) {
                for (QAbstractButton* button : box->buttons())
                    shownButtons << button->text();
                // Sorting makes the comparison independent of the platform's button layout.
                shownButtons.sort();
                // Kept only to check later that the box has some default button at all.
                shownDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
                format = box->textFormat();
                onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            }
            // In the closed rows this is TDialogHook::FromWindow; the box is never clicked here,
            // and the row still expects Confirm to return false.
            return answer;
        }});
        bool confirmed = false;
        // The call column picks the entry point; the two confirm calls differ only in the default
        // button they pass.
        if (call == u"error")
            TDialogs::ShowError(text);
        else if (call == u"message")
            TDialogs::ShowMessage(text);
        else
            confirmed = TDialogs::Confirm(text, call == u"confirm yes" ? TDefaultButton::Yes : TDefaultButton::No);

        QCOMPARE(confirmed, result);
        // Exactly one request per call: a second box, or none at all, fails here.
        QCOMPARE(answers.Seen.size(), 1);
        const TDialogAnswers::TSeen& seen = answers.Seen[0];
        QCOMPARE(seen.Kind, kind);
        QCOMPARE(seen.Caption, caption);
        QCOMPARE(seen.Text, text);
        QCOMPARE(shownButtons, buttonTexts);
        QCOMPARE(seen.DefaultButton, defaultButton);
        QCOMPARE(seen.EscapeButton, escapeButton);
        QVERIFY(!seen.Buttons.contains(QMessageBox::Help));
        // What the request says is what the box has.
        QCOMPARE(seen.Buttons.size(), buttonTexts.size());
        QVERIFY(!shownDefault.isEmpty());
        QCOMPARE(format, Qt::PlainText);
        // Every box is asked to stay on top, whether or not a module exists.
        QVERIFY(onTop);
    }

    void boxBelongsToTheActiveDialog_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("no module") << QString();
        QTest::newRow("module") << "none";
    }

    // A modal QDialog is shown and first confirmed to be the active modal widget; the error box
    // raised afterwards must then have that dialog as its parent, both with and without a module.
    void boxBelongsToTheActiveDialog()
    {
        QFETCH(QString, language);
        UseModule(language);
        // The editor is shown modally when a recording stops; its questions belong to it.
        QDialog editor;
        editor.setModal(true);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QCOMPARE(QApplication::activeModalWidget(), &editor);
        QWidget* parent = nullptr;
        TDialogAnswers answers({[&parent](const TDialogRequest& request) {
            // Only the parent is read; OK is the one button an error box has.
            parent = request.Window->parentWidget();
            return QMessageBox::Ok;
        }});
        TDialogs::ShowError(QStringLiteral("x"));
        QCOMPARE(parent, &editor);
    }

    // While the inner hook lives it answers instead of the outer one, and once it is destroyed the
    // outer one answers again; the recorded order shows which hook saw each text.
    void hooksNest()
    {
        QStringList order;
        TDialogHook outer([&order](const TDialogRequest& request) {
            order << QStringLiteral("outer ") + request.Text;
            return QMessageBox::Yes;
        });
        // The outer hook answers Yes, so Confirm returns true even though its default is No.
        QVERIFY(TDialogs::Confirm(QStringLiteral("1"), TDefaultButton::No));
        {
            TDialogHook inner([&order](const TDialogRequest& request) {
                order << QStringLiteral("inner ") + request.Text;
                return QMessageBox::No;
            });
            QVERIFY(!TDialogs::Confirm(QStringLiteral("2"), TDefaultButton::No));
        }
        QVERIFY(TDialogs::Confirm(QStringLiteral("3"), TDefaultButton::No));
        QCOMPARE(order, (QStringList{"outer 1", "inner 2", "outer 3"}));
    }

    void answersInOrder()
    {
        // The answers are used one per dialog in call order; Type supplies the text for an input
        // dialog instead of a button.
        TDialogAnswers answers({QMessageBox::No, QMessageBox::Yes, TDialogAnswers::Type(QStringLiteral("typed"))});
        QVERIFY(!TDialogs::Confirm(QStringLiteral("a"), TDefaultButton::Yes));
        QVERIFY(TDialogs::Confirm(QStringLiteral("b"), TDefaultButton::No));
        // The input dialog is reached through the global I18nModule, so a module is made only now;
        // the two confirms before it run without one.
        UseModule(QStringLiteral("none"));
        QString value = QStringLiteral("old");
        QVERIFY(I18nModule->InputDialog->InputQuery(QStringLiteral("t"), QStringLiteral("c"), value));
        QCOMPARE(value, QStringLiteral("typed"));
        // Texts gives each request's text; for the input query that is the prompt "c", not the
        // title "t".
        QCOMPARE(answers.Texts(), (QStringList{"a", "b", "c"}));
    }

    // The helper must not let a wrong expectation pass: each of these fails the test it runs in.
    void unexpectedBoxFails()
    {
        TDialogAnswers answers;
        // Marks the next failure in this test as expected, so the test passes only if the helper
        // itself reports the unanswered box.
        QEXPECT_FAIL("", "a box came that the test gave no answer for", Continue);
        TDialogs::ShowError(QStringLiteral("surprise"));
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("surprise")});
    }

    void boxThatDidNotComeFails()
    {
        QEXPECT_FAIL("", "an answer is left over", Continue);
        // The Yes is never used; the helper reports the leftover answer when it goes out of scope,
        // after the expected-failure mark is set.
        TDialogAnswers answers({QMessageBox::Yes});
    }

    void answerOfAnotherBoxFails()
    {
        TDialogAnswers answers({QMessageBox::Yes});
        QEXPECT_FAIL("", "Yes is no button of an error box", Continue);
        // An error box offers only OK, so the queued Yes cannot be an answer to it.
        TDialogs::ShowError(QStringLiteral("only OK"));
    }
};

// Creates the application object the widgets need and runs each private slot as a test.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
