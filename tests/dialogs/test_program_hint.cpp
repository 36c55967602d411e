/*
 * Qt Test suite for the program's own hint window, which takes the place of Qt's tooltip once
 * TProgramHint::Install has run on the application. Each test builds a window and sends a
 * synthetic ToolTip help event through RestMouseOn. It then checks TProgramHint::Current() for
 * visibility, text, font, size, painted pixels, hiding or lifetime, and checks that QToolTip stays
 * hidden. Install runs once for the whole suite in initTestCase. init resets the global
 * ProgramSettings before every test, so a ShowHints change in one test cannot leak into the next.
 */
#include "dialogs/ProgramHint.h"
#include "shell/ProgramConfig.h"

#include <QApplication>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// A window with a button that has a hint, a group box with a hint around a label without one, and a
// bare widget in a part of the window without any hint.
class THintWindow : public QWidget
{
public:
    // The label gets no tooltip of its own, so a help event on it can only find a hint by climbing
    // to the group box; the window itself has none either.
    THintWindow()
    {
        auto* layout = new QVBoxLayout(this);
        Button = new QPushButton(QStringLiteral("捕获"), this);
        Button->setToolTip(QStringLiteral("使用此按钮启动和停止图像捕获."));
        Group = new QGroupBox(QStringLiteral("选项"), this);
        Group->setToolTip(QStringLiteral("组的提示"));
        Label = new QLabel(QStringLiteral("标签"), Group);
        (new QVBoxLayout(Group))->addWidget(Label);
        // Bare has no tooltip and neither does any parent, and its 50x30 minimum size leaves an
        // area to aim a help event or a mouse press at.
        Bare = new QWidget(this);
        Bare->setMinimumSize(50, 30);
        layout->addWidget(Button);
        layout->addWidget(Group);
        layout->addWidget(Bare);
        setGeometry(100, 100, 300, 200);
    }
    QPushButton* Button;
    QGroupBox* Group;
    QLabel* Label;
    QWidget* Bare;
};

// What Qt sends when the mouse rests on a widget.
void RestMouseOn(QWidget* widget, QPoint pos = {-1, -1})
{
    // The {-1, -1} default means the widget's centre; for a 50x30 widget rect().center() gives
    // (24, 14).
    if (pos == QPoint(-1, -1))
        pos = widget->rect().center();
    // The global position is derived from the same local point, so the event looks like one Qt
    // would send for a cursor at that spot.
    QHelpEvent event(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
}

bool HintShown()
{
    // Current() is checked first because there may be no hint object yet when no hint has been
    // shown.
    return TProgramHint::Current() && TProgramHint::Current()->isVisible();
}

} // namespace

class TestProgramHint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void hintOfTheControlUnderTheMouse_data();
    void hintOfTheControlUnderTheMouse();
    void menuEntryHint();
    void showHintsReadAtEveryHint();
    void sizeWrapsAt300Pixels_data();
    void sizeWrapsAt300Pixels();
    void textDrawnInsideTheMargin();
    void hiddenLikeATooltip_data();
    void hiddenLikeATooltip();
    void staysEightSeconds();
};

void TestProgramHint::initTestCase()
{
    TProgramHint::Install(*qApp);
    // The filter is found by its object name among qApp's children, so exactly one match shows the
    // repeated Install added nothing.
    TProgramHint::Install(*qApp); // a second call must not add a second filter
    QCOMPARE(qApp->findChildren<QObject*>(QStringLiteral("ProgramHintFilter")).size(), 1);
}

void TestProgramHint::init()
{
    // Each test starts from default settings.
    ProgramSettings = TProgramSettings();
}

void TestProgramHint::hintOfTheControlUnderTheMouse_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected"); // empty: no hint
    QTest::newRow("button with a hint") << "Button"
                                        << "使用此按钮启动和停止图像捕获.";
    QTest::newRow("label without one: its group's") << "Label"
                                                    << "组的提示";
    // An empty expected string means no hint may appear at all.
    QTest::newRow("nothing anywhere") << "Bare" << QString();
}

void TestProgramHint::hintOfTheControlUnderTheMouse()
{
    QFETCH(QString, control);
    QFETCH(QString, expected);
    THintWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Maps the row's control name to a widget; any name other than Button or Label falls through
    // to Bare.
    QWidget* target = control == u"Button" ? window.Button : control == u"Label" ? window.Label : window.Bare;

    RestMouseOn(target);
    QCOMPARE(HintShown(), !expected.isEmpty());
    if (!expected.isEmpty()) {
        QCOMPARE(TProgramHint::Current()->Text(), expected);
        // Hints are expected in a 10-point font whatever the application's tooltip font size is.
        QCOMPARE(TProgramHint::Current()->font().pointSize(), 10);
    }
    QVERIFY(!QToolTip::isVisible()); // never Qt's own
}

void TestProgramHint::menuEntryHint()
{
    QWidget window;
    QMenu menu(&window);
    // Qt menus only act on their entries' tooltips when this is switched on.
    menu.setToolTipsVisible(true);
    QAction* plain = menu.addAction(QStringLiteral("开始"));
    QAction* hinted = menu.addAction(QStringLiteral("停止"));
    hinted->setToolTip(QStringLiteral("停止捕获"));
    menu.popup(QPoint(200, 200));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));

    RestMouseOn(&menu, menu.actionGeometry(hinted).center());
    QVERIFY(HintShown());
    QCOMPARE(TProgramHint::Current()->Text(), QStringLiteral("停止捕获"));
    // TipRect must be the hinted entry's rectangle in global coordinates: its actionGeometry moved
    // by mapToGlobal, keeping the same size.
    QCOMPARE(TProgramHint::Current()->TipRect(),
             QRect(menu.mapToGlobal(menu.actionGeometry(hinted).topLeft()), menu.actionGeometry(hinted).size()));

    // Hiding first makes the next check reflect only the plain entry and not the hint left over
    // from the hinted one.
    TProgramHint::Current()->HideHint();
    RestMouseOn(&menu, menu.actionGeometry(plain).center()); // an entry's own text is no hint
    QVERIFY(!HintShown());
    QVERIFY(!QToolTip::isVisible());
}

void TestProgramHint::showHintsReadAtEveryHint()
{
    THintWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    RestMouseOn(window.Button);
    QVERIFY(HintShown());

    // The setting is changed while the window is open, so it must be read when each hint is
    // requested, not once at start.
    ProgramSettings.ShowHints = false;
    for (QWidget* control : {static_cast<QWidget*>(window.Button), static_cast<QWidget*>(window.Label)}) {
        RestMouseOn(control);
        QVERIFY(!HintShown());
        QVERIFY(!QToolTip::isVisible());
    }
    // With hints off, ActivateHint must refuse and return false even when it is called directly.
    QVERIFY(!TProgramHint::Current()->ActivateHint(QPoint(10, 10), QStringLiteral("x"), QRect(0, 0, 50, 50)));
    QVERIFY(!HintShown());

    // Switched back on (as the options dialog does): the next hint shows, no restart needed.
    ProgramSettings.ShowHints = true;
    RestMouseOn(window.Button);
    QVERIFY(HintShown());
    QCOMPARE(TProgramHint::Current()->Text(), window.Button->toolTip());
}

void TestProgramHint::sizeWrapsAt300Pixels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minLines");
    // Latin, so that the line height is the font's own (a CJK fallback font has taller lines).
    QTest::newRow("short") << "Start capture (F8)" << 1;
    QTest::newRow("long, in words")
        << "Use this button to start and stop capturing. The drop-down menu of the arrow button offers more "
           "options and lists the available shortcuts."
        << 3;
    QTest::newRow("long, in Chinese")
        << "使用此按钮启动和停止图像捕获. 箭头按钮的下拉菜单中提供了更多的选项和可用的快捷方式信息." << 2;
}

void TestProgramHint::sizeWrapsAt300Pixels()
{
    QFETCH(QString, text);
    QFETCH(int, minLines);
    QWidget window;
    window.setToolTip(text);
    window.setGeometry(100, 100, 200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RestMouseOn(&window);
    QVERIFY(HintShown());

    const TProgramHint* hint = TProgramHint::Current();
    // The same font the hint is expected to use, so that the widths match.
    QFont font = QToolTip::font();
    font.setPointSize(10);
    const QFontMetrics metrics(font);
    const int oneLine = metrics.horizontalAdvance(text);
    // 26 pixels wider and taller than the wrapped text.
    if (minLines == 1) {
        // A 2-pixel tolerance; for example, text 120 pixels wide must give a hint 144 to 148
        // pixels wide.
        QVERIFY2(qAbs(hint->width() - (oneLine + 26)) <= 2, qPrintable(QString::number(hint->width())));
        QVERIFY2(qAbs(hint->height() - (metrics.height() + 26)) <= 2, qPrintable(QString::number(hint->height())));
    } else {
        // Long rows must really exceed 300 pixels on one line, otherwise they would not test
        // wrapping.
        QVERIFY(oneLine > 300);
        // The width may be at most 300 plus 26, and it must stay above 200 so the text was not
        // wrapped narrower than needed.
        QVERIFY2(hint->width() <= 300 + 26 && hint->width() > 200, qPrintable(QString::number(hint->width())));
        // For example, three lines of 16 pixels require a height of at least 74.
        QVERIFY(hint->height() >= minLines * metrics.height() + 26);
    }
}

void TestProgramHint::textDrawnInsideTheMargin()
{
    QWidget window;
    window.setToolTip(QStringLiteral("WWWW 提示 WWWW"));
    window.setGeometry(100, 100, 200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RestMouseOn(&window);
    QVERIFY(HintShown());
    const QImage image = TProgramHint::Current()->grab().toImage();
    // The background is sampled at x = 5, inside the left margin, halfway down.
    const QRgb background = image.pixel(5, image.height() / 2);

    // Inside the 1-pixel frame and left of or above the 10-pixel margin: only the background.
    bool marginClean = true;
    // Scans columns 2 to 9 on every row, stopping 2 pixels short of each edge to skip the frame.
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < 10; ++x)
            marginClean = marginClean && image.pixel(x, y) == background;
    // Scans rows 2 to 9 across the full width in the same way.
    for (int x = 2; x < image.width() - 2; ++x)
        for (int y = 2; y < 10; ++y)
            marginClean = marginClean && image.pixel(x, y) == background;
    QVERIFY(marginClean);
    int inked = 0;
    for (int y = 10; y < image.height() - 2; ++y)
        for (int x = 10; x < image.width() - 2; ++x)
            inked += image.pixel(x, y) != background;
    // More than 50 differing pixels in the text area shows that the text was actually painted.
    QVERIFY(inked > 50);
}

void TestProgramHint::hiddenLikeATooltip_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("mouse leaves the control") << "leave";
    QTest::newRow("mouse button pressed") << "press";
    QTest::newRow("key pressed") << "key";
}

void TestProgramHint::hiddenLikeATooltip()
{
    QFETCH(QString, what);
    THintWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RestMouseOn(window.Button);
    QVERIFY(HintShown());

    // Each row sends a different hiding trigger: a Leave event to the button itself, a mouse press
    // on another widget, or a key press to the window.
    if (what == u"leave") {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(window.Button, &leave);
    } else if (what == u"press") {
        QTest::mousePress(window.Bare, Qt::LeftButton);
    } else {
        QTest::keyClick(&window, Qt::Key_A);
    }
    QVERIFY(!HintShown());
}

void TestProgramHint::staysEightSeconds()
{
    THintWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RestMouseOn(window.Button);
    QVERIFY(HintShown());
    // After 7 seconds the hint must still be up, and within 3 more seconds it must be gone, so it
    // disappears between 7 and 10 seconds.
    QTest::qWait(7000);
    QVERIFY(HintShown());
    QTRY_VERIFY_WITH_TIMEOUT(!HintShown(), 3000);
}

// QTEST_MAIN creates the QApplication that Install needs, and the moc include is required because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestProgramHint)
#include "test_program_hint.moc"
