#include "platform/KeyInjector.h"
#include "platform/X11GlobalKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

constexpr int VkF8 = 0x77;

// A window of another "program" that has the focus and counts the keys it gets.
class TKeyCounter : public QWidget
{
public:
    int Presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++Presses;
        event->accept();
    }
};

} // namespace

// Keys grabbed on the root window of a real X server (Xvfb): each TX11GlobalKeys has a connection of its
// own, so two of them are two X clients, as two programs would be.
class TestGlobalKeys : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TKeyCounter> FFocused;

private Q_SLOTS:
    void init()
    {
        FFocused = std::make_unique<TKeyCounter>();
        FFocused->resize(200, 100);
        FFocused->show();
        FFocused->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FFocused.get()));
    }

    void cleanup() { FFocused.reset(); }

    // A key another client holds is refused whole; the same key with other modifiers, or once the holder
    // lets go, is ours.
    void keyHeldByAnotherClient_data()
    {
        QTest::addColumn<QKeySequence>("held");
        QTest::addColumn<QKeySequence>("wanted");
        QTest::addColumn<int>("grab");
        QTest::newRow("same key") << QKeySequence(Qt::Key_F8) << QKeySequence(Qt::Key_F8)
                                  << int(TGlobalKeys::TGrab::InUse);
        QTest::newRow("same key and modifiers")
            << QKeySequence(Qt::CTRL | Qt::Key_F8) << QKeySequence(Qt::CTRL | Qt::Key_F8)
            << int(TGlobalKeys::TGrab::InUse);
        QTest::newRow("other modifiers") << QKeySequence(Qt::Key_F8) << QKeySequence(Qt::SHIFT | Qt::Key_F8)
                                         << int(TGlobalKeys::TGrab::Taken);
        QTest::newRow("other key") << QKeySequence(Qt::Key_F8) << QKeySequence(Qt::Key_F9)
                                   << int(TGlobalKeys::TGrab::Taken);
    }

    void keyHeldByAnotherClient()
    {
        QFETCH(QKeySequence, held);
        QFETCH(QKeySequence, wanted);
        QFETCH(int, grab);
        TX11GlobalKeys other;
        QCOMPARE(other.Grab(1, held), TGlobalKeys::TGrab::Taken);

        TX11GlobalKeys keys;
        QCOMPARE(int(keys.Grab(0, wanted)), grab);
        QCOMPARE(keys.IsGrabbed(0), grab == int(TGlobalKeys::TGrab::Taken));

        other.Release(1);
        QCOMPARE(keys.Grab(0, wanted), TGlobalKeys::TGrab::Taken);
        // Now the other client is the one refused.
        QCOMPARE(other.Grab(1, wanted), TGlobalKeys::TGrab::InUse);
    }

    // A grabbed key comes here while another window has the focus, and that window does not get it; once
    // released, the key is that window's again.
    void grabbedKeyBypassesTheFocus()
    {
        TX11GlobalKeys keys;
        QSignalSpy activated(&keys, &TGlobalKeys::Activated);
        QCOMPARE(keys.Grab(7, QKeySequence(Qt::Key_F8)), TGlobalKeys::TGrab::Taken);

        QVERIFY(TKeyInjector::PressVirtualKey(VkF8));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 7);
        QTest::qWait(200);
        QCOMPARE(FFocused->Presses, 0);

        keys.Release(7);
        QVERIFY(!keys.IsGrabbed(7));
        QVERIFY(TKeyInjector::PressVirtualKey(VkF8));
        QTRY_COMPARE(FFocused->Presses, 1);
        QCOMPARE(activated.size(), 1);
    }

    // Keys the X keyboard map has no symbol for are not grabbed at all.
    void unknownKeyIsUnsupported()
    {
        TX11GlobalKeys keys;
        QCOMPARE(keys.Grab(0, QKeySequence(Qt::Key_LaunchMedia)), TGlobalKeys::TGrab::Unsupported);
        QCOMPARE(keys.Grab(0, QKeySequence()), TGlobalKeys::TGrab::Unsupported);
        QVERIFY(!keys.IsGrabbed(0));
    }
};

QTEST_MAIN(TestGlobalKeys)
#include "test_global_keys.moc"
