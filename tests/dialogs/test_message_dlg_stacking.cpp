/*
 * Checks, on an X11 display with a window manager, that a message box shown while an always-on-top
 * frameless window exists is stacked above it. The frame, or else an ordinary window shown over
 * it, is the active window. The box is shown inside a TDialogAnswers handler, which waits until
 * the window manager lists the box, keeps the stacking order read through xprop and then closes
 * the box with Return. The box's parent and transient parent must both be the window that was
 * active.
 */
#include "support/DialogAnswers.h"
#include "support/I18nFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QWindow>

namespace {

// The window manager's stacking order of its client windows, bottom first.
QList<WId> ClientStacking()
{
    // Runs xprop on the root window and waits at most five seconds; on timeout an empty list is
    // returned, which the test reports as no stacking order.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("-notype"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!xprop.waitForFinished(5000))
        return {};
    // "_NET_CLIENT_LIST_STACKING: window id # 0x400006, 0x400010"
    const QString output = QString::fromLatin1(xprop.readAllStandardOutput());
    QList<WId> ids;
    // Every hex number in the output is read in order as a window id in base 16; the label before
    // the list has none, so only the ids match.
    static const QRegularExpression hexId(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto match = hexId.globalMatch(output); match.hasNext();)
        ids << match.next().captured().toULongLong(nullptr, 16);
    return ids;
}

} // namespace

class TestMessageDlgStacking : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxStandsAboveFrame_data();
    void boxStandsAboveFrame();
};

void TestMessageDlgStacking::boxStandsAboveFrame_data()
{
    QTest::addColumn<bool>("ordinaryWindowActive");
    QTest::newRow("frame active") << false;
    QTest::newRow("an ordinary window active") << true;
}

void TestMessageDlgStacking::boxStandsAboveFrame()
{
    QFETCH(bool, ordinaryWindowActive);
    TI18nFixture fixture;
    TI18nModule* module = fixture.MakeModule(QStringLiteral("en-US"));

    // Like the capture frame: always on top, no caption.
    QWidget frame(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    frame.setGeometry(100, 100, 500, 400);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    QWidget ordinary;
    // With this row the ordinary window is shown and activated after the frame, so the active
    // window is no longer the one that stays on top.
    if (ordinaryWindowActive) {
        ordinary.setGeometry(150, 150, 300, 200);
        ordinary.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ordinary));
        ordinary.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ordinary));
    }
    // The box is expected to be parented to whichever window was activated last.
    QWidget* expectedParent = ordinaryWindowActive ? &ordinary : &frame;

    QList<WId> stacking;
    WId boxId = 0;
    QWidget* parent = nullptr;
    QWindow* transientParent = nullptr;
    // The real box on screen: shown as exec() would show it (modal, same flags), looked at, then
    // answered in its window.
    TDialogAnswers answers({[&](const TDialogRequest& request) {
        QDialog* box = request.Window;
        box->show();
        // If the box is never exposed, no id is read and the checks after the call fail.
        if (QTest::qWaitForWindowExposed(box)) {
            boxId = box->winId();
            parent = box->parentWidget();
            transientParent = box->windowHandle()->transientParent();
            // Give the window manager time to stack the new window.
            QElapsedTimer waited;
            waited.start();
            // Polls every 50 ms for up to five seconds until the box's id appears; the last list
            // read is kept either way.
            while (waited.elapsed() < 5000) {
                stacking = ClientStacking();
                if (stacking.contains(boxId))
                    break;
                QTest::qWait(50);
            }
        }
        // Return ends the box in its own window, and FromWindow leaves the outcome to it.
        QTest::keyClick(box, Qt::Key_Return);
        return TDialogHook::FromWindow;
    }});
    module->MessageDlg->ShowMessage(QStringLiteral("在框架上方"));

    QVERIFY2(!stacking.isEmpty(), "no stacking order from the window manager");
    QVERIFY(stacking.contains(boxId));
    QVERIFY(stacking.contains(frame.winId()));
    // The list is bottom first, so a higher index means higher in the stack.
    QVERIFY2(stacking.indexOf(boxId) > stacking.indexOf(frame.winId()), "the box is below the frame");
    QCOMPARE(parent, expectedParent);
    QCOMPARE(transientParent, expectedParent->windowHandle());
}

QTEST_MAIN(TestMessageDlgStacking)
#include "test_message_dlg_stacking.moc"
