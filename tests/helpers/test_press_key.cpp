// PressKey as a window on a real X server sees it.
#include "helpers/SysUtils.h"
#include "platform/KeyInjector.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

// Records the keys it receives.
class TKeyWindow : public QWidget
{
public:
    // One received key event. The defaulted == lets QCOMPARE compare whole lists of strokes.
    struct TStroke
    {
        QEvent::Type Type;
        int Key;
        QString Text;
        bool operator==(const TStroke&) const = default;
    };
    QList<TStroke> Strokes;

protected:
    // Press and release are both recorded in the order they arrive, each with Qt's key code and
    // the text the event carries.
    void keyPressEvent(QKeyEvent* event) override { Strokes.append({event->type(), event->key(), event->text()}); }
    void keyReleaseEvent(QKeyEvent* event) override { Strokes.append({event->type(), event->key(), event->text()}); }
};

// QTest uses this overload to print a stroke when a comparison fails. The buffer comes from
// qstrdup, and QTest frees it with delete[].
char* toString(const TKeyWindow::TStroke& stroke)
{
    return qstrdup(QStringLiteral("%1 key 0x%2 \"%3\"")
                       .arg(stroke.Type == QEvent::KeyPress ? "press" : "release")
                       .arg(stroke.Key, 0, 16)
                       .arg(stroke.Text)
                       .toUtf8());
}

class TestPressKey : public QObject
{
    Q_OBJECT

    TKeyWindow FWindow;

private Q_SLOTS:
    void initTestCase()
    {
        FWindow.resize(200, 100);
        FWindow.show();
        FWindow.activateWindow();
        // Injected keys go to the focused window, so the cases wait until this window is active
        // before any key is sent.
        QVERIFY(QTest::qWaitForWindowActive(&FWindow));
    }

    void pressKey_data()
    {
        // The first column is a Windows virtual-key code, as the row names show; the other two are
        // what Qt reports for that key.
        QTest::addColumn<int>("virtualKey");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        // A letter's code names the key: without Shift it types the small letter.
        QTest::newRow("letter A") << int('A') << int(Qt::Key_A) << "a";
        QTest::newRow("letter Z") << int('Z') << int(Qt::Key_Z) << "z";
        QTest::newRow("digit 7") << int('7') << int(Qt::Key_7) << "7";
        QTest::newRow("VK_RETURN") << 0x0D << int(Qt::Key_Return) << "\r";
        QTest::newRow("VK_ESCAPE") << 0x1B << int(Qt::Key_Escape) << "\x1b";
        QTest::newRow("VK_SPACE") << 0x20 << int(Qt::Key_Space) << " ";
        // Keys with no character, such as arrows and function keys, carry empty text in both
        // events.
        QTest::newRow("VK_LEFT") << 0x25 << int(Qt::Key_Left) << "";
        QTest::newRow("VK_DELETE") << 0x2E << int(Qt::Key_Delete) << "\x7f";
        QTest::newRow("VK_F5") << 0x74 << int(Qt::Key_F5) << "";
        QTest::newRow("VK_F12") << 0x7B << int(Qt::Key_F12) << "";
        QTest::newRow("VK_OEM_MINUS") << 0xBD << int(Qt::Key_Minus) << "-";
    }

    void pressKey()
    {
        QFETCH(int, virtualKey);
        QFETCH(int, key);
        QFETCH(QString, text);
        FWindow.Strokes.clear();
        TSysUtils::PressKey(virtualKey);
        // The test waits up to 5 seconds for the press and the release. The 50 ms after that give
        // any extra stroke time to arrive, so the exact comparison catches it.
        QVERIFY(QTest::qWaitFor([&] { return FWindow.Strokes.size() >= 2; }, 5000));
        QTest::qWait(50); // nothing more may follow
        const QList<TKeyWindow::TStroke> expected{{QEvent::KeyPress, key, text}, {QEvent::KeyRelease, key, text}};
        QCOMPARE(FWindow.Strokes, expected);
    }

    // These are codes with no key: 0, a mouse button, 0xFF and a negative value.
    void unknownCodePressesNothing_data()
    {
        QTest::addColumn<int>("virtualKey");
        QTest::newRow("0") << 0;
        QTest::newRow("VK_LBUTTON, a mouse button") << 0x01;
        QTest::newRow("0xFF") << 0xFF;
        QTest::newRow("negative") << -65;
    }

    void unknownCodePressesNothing()
    {
        QFETCH(int, virtualKey);
        FWindow.Strokes.clear();
        // The injector must report false for such a code, and PressKey with the same code must
        // deliver nothing either; 200 ms is the time allowed for any stray event.
        QVERIFY(!TKeyInjector::PressVirtualKey(virtualKey));
        TSysUtils::PressKey(virtualKey);
        QTest::qWait(200);
        QCOMPARE(FWindow.Strokes.size(), 0);
    }

    void noDisplayPressesNothing()
    {
        const QByteArray display = qgetenv("DISPLAY");
        // A display name that no server answers to makes the connection fail, so the injector has
        // to report false.
        qputenv("DISPLAY", ":fennick-no-such-display");
        const bool pressed = TKeyInjector::PressVirtualKey('A');
        TSysUtils::PressKey('A');
        // DISPLAY is put back before QVERIFY, because a failing check would otherwise leave it
        // broken for later cases.
        qputenv("DISPLAY", display);
        QVERIFY(!pressed);
        QTest::qWait(200);
        QCOMPARE(FWindow.Strokes.size(), 0);
    }
};

QTEST_MAIN(TestPressKey)
#include "test_press_key.moc"
