#include "support/I18nFixture.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Stands in for a program window: a command in a pop-up menu, a button with a hint, a group box and a
// label, and a command whose caption the window's code sets through GetText (like a pause/resume).
class TStandInWindow : public QWidget
{
public:
    // The translator's paths name controls by these object names, so each control gets its name
    // before the translator is created at the end of the constructor.
    TStandInWindow()
    {
        setWindowTitle(QStringLiteral("窗口"));
        auto* layout = new QVBoxLayout(this);
        StartAction = new QAction(QStringLiteral("开始"), this);
        StartAction->setObjectName(QStringLiteral("StartAction"));
        PauseAction = new QAction(QStringLiteral("暂停"), this);
        PauseAction->setObjectName(QStringLiteral("PauseAction"));
        PopupMenu = new QMenu(QStringLiteral("菜单"), this);
        PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
        PopupMenu->addAction(StartAction);
        PopupMenu->addAction(PauseAction);
        auto* box = new QGroupBox(QStringLiteral("选项"), this);
        box->setObjectName(QStringLiteral("OptionsBox"));
        CaptureButton = new QPushButton(QStringLiteral("捕获"), box);
        CaptureButton->setObjectName(QStringLiteral("CaptureButton"));
        CaptureButton->setToolTip(QStringLiteral("使用此按钮"));
        InfoLabel = new QLabel(QStringLiteral("信息"), box);
        InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(CaptureButton);
        boxLayout->addWidget(InfoLabel);
        layout->addWidget(box);
        // The translator is owned by the window and uses "Win" as its owner name. The first list
        // holds paths of control name and property, where ".Caption" with no control name is the
        // window's own title. The second list holds code texts for GetText. The last three paths
        // name a missing control, a missing property or have no dot, and the tests expect those
        // three reported as unresolved.
        Translator = new TTranslator(this, QStringLiteral("Win"),
                                     {QStringLiteral(".Caption"), QStringLiteral("StartAction.Caption"),
                                      QStringLiteral("PopupMenu.Caption"), QStringLiteral("CaptureButton.Hint"),
                                      QStringLiteral("CaptureButton.Caption"), QStringLiteral("OptionsBox.Caption"),
                                      QStringLiteral("InfoLabel.Caption"), QStringLiteral("MissingControl.Caption"),
                                      QStringLiteral("InfoLabel.NoSuchProperty"), QStringLiteral("NoControlCaption")},
                                     {QStringLiteral("暂停"), QStringLiteral("恢复")});
    }

    QStringList Texts() const
    {
        // The order matches BuiltInTexts, SpanishTexts and EnglishTexts. Action 0 is StartAction,
        // and the group box is looked up by object name because no member keeps it.
        return {windowTitle(),         PopupMenu->actions().at(0)->text(),
                PopupMenu->title(),    CaptureButton->toolTip(),
                CaptureButton->text(), findChild<QGroupBox*>(QStringLiteral("OptionsBox"))->title(),
                InfoLabel->text()};
    }

    // Starts true, so the next language change sets the pause command from the paused-state code
    // text, which es-ES translates as "Reanudar".
    bool Paused = true;
    // Counts LanguageChange events, so a test can check that one culture switch sends exactly one.
    int LanguageChanges = 0;
    QAction* StartAction;
    QAction* PauseAction;
    QMenu* PopupMenu;
    QPushButton* CaptureButton;
    QLabel* InfoLabel;
    TTranslator* Translator;

protected:
    void changeEvent(QEvent* event) override
    {
        // The pause command's caption is not among the translator's paths, so only this handler
        // updates it. The base class is still called afterwards so Qt's own handling of the event
        // runs.
        if (event->type() == QEvent::LanguageChange) {
            ++LanguageChanges;
            PauseAction->setText(Translator->GetText(Paused ? QStringLiteral("恢复") : QStringLiteral("暂停")));
        }
        QWidget::changeEvent(event);
    }
};

// Seven texts, in the order Texts() returns them.
const QStringList BuiltInTexts = {"窗口", "开始", "菜单", "使用此按钮", "捕获", "选项", "信息"};
// InfoLabel has no entry in the catalog and keeps its built-in text in every culture.
const QStringList SpanishTexts = {"Ventana", "Iniciar", "Menú", "Pulse para capturar", "Capturar", "Opciones", "信息"};
const QStringList EnglishTexts = {"Window", "Start", "Menu", "Press to capture", "Capture", "Options", "信息"};

} // namespace

class TestTranslator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void windowTranslatedWhenCreated_data();
    void windowTranslatedWhenCreated();
    void cultureChangeRetranslatesOpenWindows_data();
    void cultureChangeRetranslatesOpenWindows();
    void windowCodeRetranslatesOnLanguageChange();
    void getText_data();
    void getText();

private:
    std::unique_ptr<TI18nFixture> FFixture;
};

void TestTranslator::init()
{
    // A fresh fixture for each test, so no culture or module carries over. The catalog is written
    // before any module is made from it.
    FFixture = std::make_unique<TI18nFixture>();
    FFixture->WriteCatalog(QStringLiteral("fennick.i18n"), TI18nFixture::SampleCatalog());
}

void TestTranslator::cleanup()
{
    FFixture.reset();
}

void TestTranslator::windowTranslatedWhenCreated_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("es-ES") << "es-ES" << SpanishTexts;
    QTest::newRow("en-US") << "en-US" << EnglishTexts;
    // A culture the catalog lacks leaves every built-in text in place.
    QTest::newRow("no culture") << "xx-XX" << BuiltInTexts;
}

void TestTranslator::windowTranslatedWhenCreated()
{
    QFETCH(QString, language);
    QFETCH(QStringList, expected);
    FFixture->MakeModule(language);
    // Built after the module, so the translator sees the chosen culture when it is created.
    const TStandInWindow window;
    QCOMPARE(window.Texts(), expected);
    QCOMPARE(window.Translator->objectName(), QStringLiteral("Translator"));
    // Paths that name nothing are skipped, and said.
    QCOMPARE(window.Translator->UnresolvedPaths(),
             (QStringList{"MissingControl.Caption", "InfoLabel.NoSuchProperty", "NoControlCaption"}));
}

void TestTranslator::cultureChangeRetranslatesOpenWindows_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("es-ES to en-US") << "es-ES"
                                    << "en-US" << EnglishTexts;
    QTest::newRow("en-US to es-ES") << "en-US"
                                    << "es-ES" << SpanishTexts;
    QTest::newRow("es-ES to none: built-in texts back") << "es-ES"
                                                        << "none" << BuiltInTexts;
    QTest::newRow("none to es-ES") << "none"
                                   << "es-ES" << SpanishTexts;
    QTest::newRow("es-ES to a culture without translations") << "es-ES"
                                                             << "fr-FR" << BuiltInTexts;
}

void TestTranslator::cultureChangeRetranslatesOpenWindows()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, expected);
    // The returned module's localizer switches the culture later, and both windows follow it.
    TI18nModule* module = FFixture->MakeModule(from);
    TStandInWindow first;
    TStandInWindow second;
    first.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));

    module->Localizer->SetCulture(to);
    // At once: before any event is processed.
    QCOMPARE(first.Texts(), expected);
    QCOMPARE(second.Texts(), expected);

    // Back again: the built-in texts were remembered, not lost on the way.
    module->Localizer->SetCulture(QStringLiteral("none"));
    QCOMPARE(first.Texts(), BuiltInTexts);
}

void TestTranslator::windowCodeRetranslatesOnLanguageChange()
{
    TI18nModule* module = FFixture->MakeModule(QStringLiteral("en-US"));
    TStandInWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Drains the events queued so far, so the count taken next is a baseline and the check for one
    // more sees only the switch below.
    QCoreApplication::processEvents();
    const int before = window.LanguageChanges;

    module->Localizer->SetCulture(QStringLiteral("es-ES"));
    // QTRY_COMPARE spins the event loop because this caption changes only when changeEvent
    // receives LanguageChange, unlike the translator's own texts.
    QTRY_COMPARE(window.PauseAction->text(), QStringLiteral("Reanudar"));
    QCOMPARE(window.LanguageChanges, before + 1);

    // With Paused false the handler asks for the other code text. In a culture without a catalog,
    // GetText returns that text unchanged, which is the built-in caption.
    window.Paused = false;
    module->Localizer->SetCulture(QStringLiteral("no-such"));
    QTRY_COMPARE(window.PauseAction->text(), QStringLiteral("暂停"));
}

void TestTranslator::getText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("codeText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("translated") << "es-ES"
                                << "恢复"
                                << "Reanudar";
    QTest::newRow("not in the catalog") << "es-ES"
                                        << "未知"
                                        << "未知";
    // A string shaped like a control path is still looked up as a code text, and with no
    // translation it comes back unchanged.
    QTest::newRow("path of another window is no code text") << "es-ES"
                                                            << "Other.Caption"
                                                            << "Other.Caption";
    QTest::newRow("no culture") << ""
                                << "恢复"
                                << "恢复";
}

void TestTranslator::getText()
{
    QFETCH(QString, language);
    QFETCH(QString, codeText);
    QFETCH(QString, expected);
    FFixture->MakeModule(language);
    const TStandInWindow window;
    // As the last three rows show, GetText returns the text passed in whenever no translation
    // exists for it.
    QCOMPARE(window.Translator->GetText(codeText), expected);
}

QTEST_MAIN(TestTranslator)
#include "test_translator.moc"
