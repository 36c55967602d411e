#include "e2e/ProgramDriver.h"

#include "support/GifDecode.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// The editor's keys in the real program, on a real recording: a range selected from the keyboard, deleted,
// the delete undone and redone, every frame retimed through Ctrl+D, saved with Ctrl+S.
namespace {

// A window whose picture changes every 100 ms, so that the recording's frames differ.
class TCounterWindow : public QWidget
{
public:
    explicit TCounterWindow(const QRect& geometry)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setGeometry(geometry);
        startTimer(100);
    }

protected:
    void timerEvent(QTimerEvent*) override
    {
        ++FTicks;
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(40, 60, 90));
        painter.fillRect(QRect((FTicks * 13) % width(), 120, 60, 60), QColor(230, 200, 40));
    }

private:
    int FTicks = 0;
};

void Keys(const QString& window, const QStringList& keys)
{
    RunCommand(QStringList{QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                           window, QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} +
               keys);
}

const QString EditorTitle = QStringLiteral("^(Editor|编辑器)$");
const QString TimingTitle = QStringLiteral("^(Frame timing|帧延时)$");

bool Visible(const QString& titleRegex)
{
    return !RunCommand({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), titleRegex})
                .isEmpty();
}

// A save has ended and the editor has the keyboard again: the file is there, the save's modal progress box is gone
// and the editor is the active window. On a busy machine the box stays up a while after the file appears, and
// keys sent before the editor is active again are lost.
bool SavedAndBack(const QString& path, const QString& editor)
{
    return QFile::exists(path) && !Visible(QStringLiteral("^(Saving the GIF image|保存 GIF 图像)$")) &&
           RunCommand({QStringLiteral("xdotool"), QStringLiteral("getactivewindow")}) == editor;
}

// Saves through the file dialog the editor opened with `keys`, under `name` in the working folder.
bool SaveAs(const QString& editor, const QStringList& keys, const QString& name)
{
    QString dialog;
    for (int attempt = 0; attempt < 3 && dialog.isEmpty(); ++attempt) {
        Keys(editor, keys);
        dialog = WaitForWindow(QStringLiteral("^Save As$"), 10);
    }
    if (dialog.isEmpty())
        return false;
    Keys(dialog, {QStringLiteral("ctrl+a")});
    RunCommand(
        {QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), name});
    Keys(dialog, {QStringLiteral("Return")});
    return true;
}

TDecodedGif Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? DecodeGif(file.readAll()) : TDecodedGif{};
}

} // namespace

class TestEditorKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keySequenceSaves()
    {
        const QString program = ProgramPath();
        QVERIFY2(QFile::exists(program), qPrintable(program));
        // Without the optimiser, so that the file keeps one frame per frame of the editor.
        QVERIFY(WriteProgramSettings("[Options]\nOptimizeGifOnSave=0\n"));

        TCounterWindow counter(QRect(0, 0, 640, 560));
        counter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&counter));

        QTemporaryDir work;
        QProcess fennick;
        fennick.setWorkingDirectory(work.path());
        fennick.start(program, {});
        QVERIFY(fennick.waitForStarted());
        const QString frame = WaitForWindow(QStringLiteral("^Fennick$"));
        QVERIFY(!frame.isEmpty());

        // A recording of about 3 s.
        Keys(frame, {QStringLiteral("F8")});
        QTest::qWait(3000);
        QString editor;
        for (int attempt = 0; attempt < 3 && editor.isEmpty(); ++attempt) {
            Keys(frame, {QStringLiteral("F10")});
            editor = WaitForWindow(EditorTitle, 10);
        }
        QVERIFY(!editor.isEmpty());
        QTest::qWait(500);

        // The recording as it is, saved with Enter.
        QVERIFY(SaveAs(editor, {QStringLiteral("Return")}, QStringLiteral("plain")));
        const QString plainPath = work.filePath(QStringLiteral("plain.gif"));
        QTRY_VERIFY_WITH_TIMEOUT(SavedAndBack(plainPath, editor), 20000);
        // The toolkit takes the focus back a little after the window manager gives it.
        QTest::qWait(1000);
        if (const QString shot = qEnvironmentVariable("FENNICK_EDITOR_SCREENSHOT"); !shot.isEmpty())
            RunCommand({QStringLiteral("import"), QStringLiteral("-window"), QStringLiteral("root"), shot});

        // Frames 1 to 5 selected and deleted, the delete undone and redone, every frame at 0.50 s.
        // A bare Control and Shift first: the file dialog closed under Ctrl+A and Return, and the toolkit must not
        // go on believing a modifier is held.
        QStringList keys{QStringLiteral("ctrl"), QStringLiteral("shift"), QStringLiteral("Home")};
        for (int i = 0; i < 4; ++i)
            keys << QStringLiteral("shift+Right");
        keys << QStringLiteral("Delete") << QStringLiteral("ctrl+z") << QStringLiteral("ctrl+shift+z")
             << QStringLiteral("ctrl+a") << QStringLiteral("ctrl+d");
        // On a loaded machine the toolkit has been seen to take the arrows of such a sequence without their Shift
        // and to drop the rest (the frames untouched, no box). The sequence is then sent again: a sequence that did
        // edit something leaves a file with the wrong frames, which the checks below catch.
        QString timing;
        for (int attempt = 0; attempt < 3 && timing.isEmpty(); ++attempt) {
            Keys(editor, keys);
            timing = WaitForWindow(TimingTitle, 10);
        }
        QVERIFY(!timing.isEmpty());
        Keys(timing, {QStringLiteral("5"), QStringLiteral("0"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(!Visible(TimingTitle), 10000);
        if (const QString shot = qEnvironmentVariable("FENNICK_EDITOR_SCREENSHOT"); !shot.isEmpty())
            RunCommand({QStringLiteral("import"), QStringLiteral("-window"), QStringLiteral("root"),
                        shot.chopped(4) + QStringLiteral("-edited.png")});
        QVERIFY(SaveAs(editor, {QStringLiteral("ctrl+s")}, QStringLiteral("edited")));
        const QString editedPath = work.filePath(QStringLiteral("edited.gif"));
        QTRY_VERIFY_WITH_TIMEOUT(SavedAndBack(editedPath, editor), 20000);
        QTest::qWait(1000);

        // Saved: Esc closes the editor without a question; then the program ends.
        Keys(editor, {QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!Visible(EditorTitle), 10000);
        Keys(frame, {QStringLiteral("alt+F4")});
        QVERIFY(fennick.waitForFinished(15000));

        const TDecodedGif plain = Read(plainPath);
        const TDecodedGif edited = Read(editedPath);
        qInfo("unedited: %d frames, edited: %d frames", int(plain.Frames.size()), int(edited.Frames.size()));
        QVERIFY2(plain.Frames.size() >= 10, qPrintable(QString::number(plain.Frames.size())));
        QCOMPARE(edited.Frames.size(), plain.Frames.size() - 5);
        for (const TDecodedFrame& decoded : edited.Frames)
            QCOMPARE(decoded.Delay, 50);
        // The frames kept are the recording's from the sixth on.
        for (qsizetype i = 0; i < edited.Frames.size(); ++i)
            QVERIFY2(edited.Frames[i].Pixels == plain.Frames[i + 5].Pixels, qPrintable(QString::number(i)));
    }
};

QTEST_MAIN(TestEditorKeys)
#include "test_editor_keys.moc"
