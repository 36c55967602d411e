// The real program records in a Wayland desktop (sway inside tests/wayland/session/run.sh, or GNOME inside
// tests/wayland/gnome/run.sh, as root): its frame placed by the desktop over a window of known pixels that change
// while it records, F8, a few seconds, F10, saved from the editor with keys. Every picture of the GIF must be one
// of the screenshots the desktop took of the opening's rectangle in each state of the window below. On GNOME the
// first recording goes through the portal's picker (the session answers it) and a second one must reuse the
// restore token without one. With two sway outputs (run.sh --outputs 2) the frame is on the second one; the first
// recording shares the other monitor, which the program must tell and forget. FENNICK_PROGRAM_PLATFORM (wayland or
// xcb) is the window system the program runs on; this driver itself runs on Wayland.
#include "GnomeDriver.h"
#include "KdeDriver.h"
#include "SwayDriver.h"

#include "capture/MainFormTexts.h"
#include "processing/FrameGeometry.h"
#include "support/GifDecode.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtMath>

#include <memory>

namespace {

constexpr int States = 5;

// Blocks of 30 logical pixels; each state moves the colours one block to the right.
QRgb BlockColour(int x, int y, int state)
{
    const int bx = x / 30 + state, by = y / 30;
    return qRgb(25 + 50 * (bx % 5), 25 + 40 * (by % 6), 30 + 55 * ((bx + by) % 4));
}

// Fills the workspace (sway tiles it) and steps through its states while it runs.
class TPatternWindow : public QWidget
{
public:
    TPatternWindow()
    {
        setWindowTitle(QStringLiteral("Pattern"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        FTimer.setInterval(400);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { SetState((FState + 1) % States); });
    }
    void SetState(int state)
    {
        FState = state;
        update();
    }
    void Run(bool on) { on ? FTimer.start() : FTimer.stop(); }
    int Presses() const { return FPresses; }

protected:
    void mousePressEvent(QMouseEvent*) override { ++FPresses; }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int y = 0; y < height(); y += 30)
            for (int x = 0; x < width(); x += 30)
                painter.fillRect(x, y, 30, 30, QColor(BlockColour(x, y, FState)));
    }

private:
    int FState = 0;
    int FPresses = 0;
    QTimer FTimer;
};

// What the test needs of the desktop it runs in: windows by title, keys, screenshots.
class TDesktop
{
public:
    virtual ~TDesktop() = default;
    virtual QString Name() const = 0;
    virtual QStringList Titles() const = 0;
    virtual bool HasWindow(const QString& title) const = 0;
    // Where the desktop shows the window, in logical pixels.
    virtual QRect WindowRect(const QString& title) const = 0;
    // Of every window of that title.
    virtual QList<QRect> WindowRects(const QString& title) const { return {WindowRect(title)}; }
    virtual bool Move(const QString& title, const QPoint& position) = 0;
    virtual bool Activate(const QString& title) = 0;
    // Whether the window has the keyboard.
    virtual bool IsActive(const QString& title) const = 0;
    // Presses and releases one key, by its keysym name.
    virtual bool Key(const QString& keysym) = 0;
    virtual QImage Screenshot(const QRect& logical) const = 0;
    // The monitor the test uses, exactly in its own pixels; null where the desktop cannot take it so.
    virtual QImage MonitorScreenshot() const { return {}; }
    virtual qreal Scale() const = 0;
    // Shows the window of known pixels under where the frame goes.
    virtual void ShowBelow(QWidget& window) = 0;
    // A click of the left button at a logical point; false where the test has no pointer to click with.
    virtual bool Click(const QPoint&) { return false; }
    // How many portal pickers were shown so far; -1 where the portal shows none.
    virtual int Pickers() const { return -1; }
    // Whether the picker is answered only after a while (the frame is seen waiting), or at once.
    virtual bool PickerWaits() const { return Pickers() >= 0; }
    // The top-left corner of the monitor the test puts its windows on, in logical pixels.
    virtual QPoint Origin() const { return {}; }
    // Where the test answers the picker itself: the next picker shares the monitor that shows the frame, or
    // another one. False where the test cannot choose.
    virtual bool ShareFrameMonitor(bool) { return false; }
    // The title of the window the desktop attached its open picker to: empty for none, null where it cannot tell.
    virtual QString PickerParent() const { return {}; }
    // The windows and their state, for a failure's message.
    virtual QString Describe() const { return Titles().join(QStringLiteral(", ")); }
};

class TSwayDesktop : public TDesktop
{
public:
    TSwayDesktop()
    {
        // With several outputs (run.sh --outputs N) everything goes on the last one, whose workspace gets the
        // new windows once it has the focus; the session's chooser stands for the picker.
        const QJsonArray outputs = Sway::Outputs();
        const QJsonObject last = outputs.last().toObject();
        FShotOutput = last.value(QStringLiteral("name")).toString();
        if (outputs.size() > 1) {
            FOutput = FShotOutput;
            FOrigin = Sway::Rect(last).topLeft();
            Sway::Command(QStringLiteral("focus output %1").arg(FOutput));
        }
        // The headless seat has a keyboard only while a virtual one is connected, and a client binds it only
        // after the seat says so: a keyboard for the whole run, so that no key of a short wtype is lost.
        FKeyboard.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("600000")});
        FKeyboard.waitForStarted();
    }
    ~TSwayDesktop() override
    {
        FKeyboard.kill();
        FKeyboard.waitForFinished();
    }
    QString Name() const override { return QStringLiteral("sway"); }
    QStringList Titles() const override { return Sway::Titles(); }
    bool HasWindow(const QString& title) const override { return !Sway::Window(title).isEmpty(); }
    QRect WindowRect(const QString& title) const override { return Sway::Rect(Sway::Window(title)); }
    QList<QRect> WindowRects(const QString& title) const override
    {
        QList<QRect> rects;
        for (const QJsonValue& window : Sway::Windows(title))
            rects << Sway::Rect(window.toObject());
        return rects;
    }
    bool Move(const QString& title, const QPoint& position) override
    {
        return Sway::IsFloating(Sway::Window(title)) &&
               Sway::Command(QStringLiteral("[title=\"^%1$\"] move absolute position %2 %3")
                                 .arg(title)
                                 .arg(position.x())
                                 .arg(position.y()));
    }
    bool Activate(const QString& title) override
    {
        return Sway::Command(QStringLiteral("[title=\"^%1$\"] focus").arg(title));
    }
    bool IsActive(const QString& title) const override
    {
        return Sway::Window(title).value(QStringLiteral("focused")).toBool();
    }
    bool Key(const QString& keysym) override
    {
        QProcess wtype;
        wtype.start(QStringLiteral("wtype"), {QStringLiteral("-k"), keysym});
        return wtype.waitForFinished(10000) && wtype.exitCode() == 0;
    }
    QImage Screenshot(const QRect& logical) const override { return Sway::Screenshot(logical); }
    QImage MonitorScreenshot() const override { return Sway::OutputScreenshot(FShotOutput); }
    qreal Scale() const override { return Sway::OutputScale(); }
    // Sway tiles it over the whole workspace.
    void ShowBelow(QWidget& window) override { window.show(); }
    QPoint Origin() const override { return FOrigin; }
    // The session's chooser logs every output it shared.
    int Pickers() const override
    {
        if (FOutput.isEmpty())
            return -1;
        QFile log(ChooserFile("share-log"));
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
    }
    bool PickerWaits() const override { return false; }
    bool ShareFrameMonitor(bool frameMonitor) override
    {
        QFile choice(ChooserFile("share-output"));
        return !FOutput.isEmpty() && choice.open(QIODevice::WriteOnly) &&
               choice.write((frameMonitor ? FOutput : QStringLiteral("HEADLESS-1")).toUtf8() + '\n') > 0;
    }

private:
    static QString ChooserFile(const char* name)
    {
        return qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + QLatin1String(name);
    }

    QProcess FKeyboard;
    QString FOutput; // the output the test uses where there are several
    QString FShotOutput;
    QPoint FOrigin;
};

class TGnomeDesktop : public TDesktop
{
public:
    QString Name() const override { return QStringLiteral("gnome"); }
    QStringList Titles() const override { return Gnome::Titles(); }
    bool HasWindow(const QString& title) const override { return !Gnome::Window(title).isEmpty(); }
    QRect WindowRect(const QString& title) const override { return Gnome::Rect(Gnome::Window(title)); }
    QList<QRect> WindowRects(const QString& title) const override
    {
        QList<QRect> rects;
        for (const QJsonValue& window : Gnome::Windows())
            if (window.toObject().value(QStringLiteral("title")).toString() == title)
                rects << Gnome::Rect(window.toObject());
        return rects;
    }
    bool Move(const QString& title, const QPoint& position) override { return Gnome::Move(title, position); }
    bool Activate(const QString& title) override { return Gnome::Activate(title); }
    bool IsActive(const QString& title) const override
    {
        return Gnome::Window(title).value(QStringLiteral("focus")).toBool();
    }
    bool Key(const QString& keysym) override { return Gnome::Key(keysym); }
    QImage Screenshot(const QRect& logical) const override
    {
        return logical.isNull() ? Gnome::Screenshot() : Gnome::Screenshot(logical);
    }
    qreal Scale() const override { return Gnome::OutputScale(); }
    QImage MonitorScreenshot() const override { return Gnome::Screenshot(); }
    // The shell places a new window where it likes: maximised, it lies under the whole work area.
    void ShowBelow(QWidget& window) override { window.showMaximized(); }
    int Pickers() const override { return Gnome::PickersAnswered(); }
    bool Click(const QPoint& at) override { return Gnome::Click(at); }
    QString PickerParent() const override
    {
        return Gnome::Window(QStringLiteral("Screen Share"))
            .value(QStringLiteral("transient"))
            .toString(QLatin1String(""));
    }
    QString Describe() const override
    {
        return QString::fromUtf8(QJsonDocument(Gnome::Windows()).toJson(QJsonDocument::Compact));
    }
};

std::unique_ptr<TDesktop> CurrentDesktop()
{
    if (!qEnvironmentVariableIsEmpty("SWAYSOCK"))
        return std::make_unique<TSwayDesktop>();
    if (!qEnvironmentVariableIsEmpty("GNOME_SESSION_PICKERS"))
        return std::make_unique<TGnomeDesktop>();
    return {};
}

// Waits for a window of one of the titles; its title, or an empty text.
QString WaitForWindow(const TDesktop& desktop, const QStringList& titles, int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        for (const QString& title : titles)
            if (desktop.HasWindow(title))
                return title;
        QTest::qWait(100);
    } while (timer.elapsed() < ms);
    return {};
}

// How well a picture matches a reference with the reference moved by `shift` pixels, on the inside that both
// cover (a picture's edge rows are the ones grim filters at a fractional scale).
double ShiftedPsnr(const QImage& picture, const QImage& reference, const QPoint& shift)
{
    const QRect inside = picture.rect().adjusted(1, 1, -1, -1);
    return Psnr(picture.copy(inside), reference.copy(inside.translated(shift)));
}

double Brightness(const QImage& image)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return double(sum) / qMax(1, image.width() * image.height());
}

} // namespace

class TestRecordingWayland : public QObject
{
    Q_OBJECT

private:
    // F8, a few seconds of the changing window, F10, then `enter` (Return or KP_Enter) in the editor and Return in
    // the save dialog; the saved file's path. With `picker`, the desktop's picker opens at F8 and the session
    // answers it only after a while: the frame must not look like recording meanwhile. With `overwrite`, the file
    // is there already: the save dialog asks over itself, and Y replaces it.
    void Record(TDesktop& desktop, TPatternWindow& pattern, const QString& folder, const QString& enter, bool picker,
                bool overwrite, QString& path)
    {
        const QDateTime started = QDateTime::currentDateTime();
        QVERIFY(desktop.Activate(QStringLiteral("Fennick")));
        QTRY_VERIFY2(desktop.IsActive(QStringLiteral("Fennick")), qPrintable(desktop.Describe()));
        // A point of the frame's right border, beside the waiting text, left of the picker in the screen's middle.
        const QPoint border = desktop.WindowRect(QStringLiteral("Fennick")).topRight() + QPoint(-3, 60);
        const auto borderIsRed = [&] {
            const QImage shot = desktop.Screenshot({});
            if (const QString keep = qEnvironmentVariable("FENNICK_E2E_KEEP"); !keep.isEmpty())
                shot.save(keep + QStringLiteral("/border.png"));
            const QRgb pixel = shot.pixel((QPointF(border) * desktop.Scale()).toPoint());
            return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
        };
        const int pickers = desktop.Pickers();
        pattern.Run(true);
        QVERIFY(desktop.Key(QStringLiteral("F8")));
        if (picker) {
            QTest::qWait(1000);
            QCOMPARE(desktop.Pickers(), pickers);
            // The program on Wayland names its frame to the portal through xdg-foreign, and GNOME attaches the
            // picker to it (over the frame). (On XWayland GNOME's portal cannot attach it to an X11 window.)
            if (desktop.Name() == QLatin1String("gnome") &&
                qEnvironmentVariable("FENNICK_PROGRAM_PLATFORM", QStringLiteral("wayland")) == QLatin1String("wayland"))
                QCOMPARE(desktop.PickerParent(), QStringLiteral("Fennick"));
            QVERIFY2(!borderIsRed(), "the frame turned red while the desktop still asked which screen to share");
            QTRY_COMPARE_WITH_TIMEOUT(desktop.Pickers(), pickers + 1, 10000);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(borderIsRed(), "the frame did not turn red once recording", 5000);
        QTest::qWait(3000);
        QVERIFY(desktop.Key(QStringLiteral("F10")));
        const QString shown =
            WaitForWindow(desktop, {QStringLiteral("Editor"), QStringLiteral("Sorry, an error occurred…")}, 30000);
        pattern.Run(false);
        QVERIFY2(shown == QLatin1String("Editor"),
                 qPrintable(shown.isEmpty() ? QStringLiteral("no editor after F10; windows: ") +
                                                  desktop.Titles().join(QStringLiteral(", "))
                                            : QStringLiteral("the program could not record: it shows an error")));
        // The editor comes up with the keyboard, whatever the desktop's focus-stealing rules.
        QTRY_VERIFY2_WITH_TIMEOUT(desktop.IsActive(QStringLiteral("Editor")), qPrintable(desktop.Describe()), 5000);

        // Enter saves, Enter again takes the proposed name in the working folder. (Text typed by wtype does
        // not reliably reach an XWayland client, which sees a new keymap for every key.)
        QTest::qWait(500);
        QVERIFY(desktop.Key(enter));
        QVERIFY2(!WaitForWindow(desktop, {QStringLiteral("Save As")}, 10000).isEmpty(),
                 qPrintable(enter + QStringLiteral(" in the editor opened no save dialog")));
        QTest::qWait(300);
        const QRect saveDialog = desktop.WindowRect(QStringLiteral("Save As"));
        QVERIFY(desktop.Key(QStringLiteral("Return")));
        path = folder + QStringLiteral("/Fennick.gif");
        if (overwrite) {
            // Qt's question has the dialog's title.
            QTRY_COMPARE(desktop.WindowRects(QStringLiteral("Save As")).size(), 2);
            QRect question;
            for (const QRect& rect : desktop.WindowRects(QStringLiteral("Save As")))
                if (rect != saveDialog)
                    question = rect;
            if (const QString keep = qEnvironmentVariable("FENNICK_E2E_KEEP"); !keep.isEmpty())
                desktop.Screenshot({}).save(keep + QStringLiteral("/question.png"));
            // (GNOME places a Wayland client's dialog 50 pixels right of and below its parent's corner: only
            // X11 centres it. Either way it must lie over the dialog that asks.)
            QVERIFY2(saveDialog.contains(question),
                     qPrintable(QStringLiteral("the question to replace the file is at %1,%2 %3x%4, the dialog at "
                                               "%5,%6 %7x%8")
                                    .arg(question.x())
                                    .arg(question.y())
                                    .arg(question.width())
                                    .arg(question.height())
                                    .arg(saveDialog.x())
                                    .arg(saveDialog.y())
                                    .arg(saveDialog.width())
                                    .arg(saveDialog.height())));
            QVERIFY(desktop.Key(QStringLiteral("y")));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(path) && QFileInfo(path).lastModified() > started,
                                  qPrintable(QDir(folder).entryList(QDir::Files).join(QStringLiteral(", "))), 10000);
        // (The program writes beside it and renames when done: a file there is whole.)
    }

    // Esc closes the editor (saved, it asks nothing) and brings the frame back.
    void CloseEditor(TDesktop& desktop)
    {
        QTRY_VERIFY2(desktop.IsActive(QStringLiteral("Editor")), qPrintable(desktop.Describe()));
        QVERIFY(desktop.Key(QStringLiteral("Escape")));
        QTRY_VERIFY2_WITH_TIMEOUT(!desktop.HasWindow(QStringLiteral("Editor")), qPrintable(desktop.Describe()), 10000);
    }

    // Every picture is the opening in one state of the window below, and the recording saw it change. `size`:
    // the opening's size in the monitor's pixels; the references have it, plus `margin` pixels on every side.
    void CheckPictures(const QString& path, const QList<QImage>& references, int margin, const QSize& size,
                       bool fractional)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const TDecodedGif gif = DecodeGif(file.readAll());
        QVERIFY2(gif.Frames.size() >= 10, qPrintable(QString::number(gif.Frames.size())));
        // At a fractional scale a side of the opening may fall inside a pixel of the monitor, which shows the
        // frame's border mixed in: the program leaves such a pixel out, one at most in each direction.
        if (!fractional)
            QCOMPARE(gif.Screen, size);
        QVERIFY2(gif.Screen.width() <= size.width() && gif.Screen.width() >= size.width() - 1 &&
                     gif.Screen.height() <= size.height() && gif.Screen.height() >= size.height() - 1,
                 qPrintable(QStringLiteral("the pictures are %1 x %2, the opening %3 x %4 pixels")
                                .arg(gif.Screen.width())
                                .arg(gif.Screen.height())
                                .arg(size.width())
                                .arg(size.height())));

        QSet<int> statesSeen;
        QSet<QString> shiftsSeen;
        // So at a fractional scale a picture may also lie one pixel off the rectangle's rounded corner (or grim
        // may have filtered the rectangle's sides). At scale 1 both must agree exactly.
        QList<QPoint> shifts{QPoint(0, 0)};
        if (fractional)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy)
                        shifts << QPoint(dx, dy);
        const QList<TShownPicture> pictures = Playback(gif);
        for (int index = 0; index < pictures.size(); ++index) {
            const QImage picture = pictures[index].Image.convertToFormat(QImage::Format_RGB32);
            QVERIFY2(Brightness(picture) > 20, qPrintable(QStringLiteral("picture %1 is black").arg(index)));
            double best = 0;
            int bestState = -1;
            QPoint bestShift;
            for (int state = 0; state < States; ++state) {
                for (const QPoint& shift : shifts) {
                    const double psnr = ShiftedPsnr(picture, references[state], shift + QPoint(margin, margin));
                    if (psnr > best) {
                        best = psnr;
                        bestState = state;
                        bestShift = shift;
                    }
                }
            }
            shiftsSeen << QStringLiteral("%1,%2").arg(bestShift.x()).arg(bestShift.y());
            // FENNICK_E2E_KEEP=DIR keeps the pictures and the screenshots, to look at a failure.
            if (const QString keep = qEnvironmentVariable("FENNICK_E2E_KEEP"); !keep.isEmpty()) {
                picture.save(QStringLiteral("%1/picture-%2.png").arg(keep).arg(index));
                references[bestState].save(QStringLiteral("%1/state-%2.png").arg(keep).arg(bestState));
            }
            QVERIFY2(
                best > 30,
                qPrintable(
                    QStringLiteral("picture %1 is no state of the window below (best: %2 dB)").arg(index).arg(best)));
            statesSeen << bestState;
        }
        QVERIFY2(statesSeen.size() >= 3, qPrintable(QString::number(statesSeen.size())));
        qInfo("%d frames, %d pictures, %d states of the window below seen; pictures against the screenshot: %s",
              int(gif.Frames.size()), int(pictures.size()), int(statesSeen.size()),
              qPrintable(QStringList(shiftsSeen.begin(), shiftsSeen.end()).join(QStringLiteral(" "))));
    }

private Q_SLOTS:
    void recordAndSave()
    {
        if (!qEnvironmentVariableIsEmpty("KDE_TEST_PICKERS"))
            QSKIP("KDE Plasma's shared screen sends no picture here: recordOnPlasma checks that");
        const std::unique_ptr<TDesktop> desktop = CurrentDesktop();
        QVERIFY2(desktop, "run me inside tests/wayland/session/run.sh or tests/wayland/gnome/run.sh");
        const QString program = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        QVERIFY2(QFile::exists(program), qPrintable(program));
        const QString platform = qEnvironmentVariable("FENNICK_PROGRAM_PLATFORM", QStringLiteral("wayland"));
        const qreal scale = desktop->Scale();
        qInfo("desktop %s, the program on %s, output scale %g", qPrintable(desktop->Name()), qPrintable(platform),
              scale);

        TPatternWindow pattern;
        desktop->ShowBelow(pattern);
        QVERIFY(QTest::qWaitForWindowExposed(&pattern));
        QTRY_VERIFY(desktop->HasWindow(QStringLiteral("Pattern")));

        // An empty settings folder but for: the help stays closed (the program has run before), frames keep
        // the opening's size and are written as they are, without the address drawn on them.
        QTemporaryDir work;
        const QString config = work.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config + QStringLiteral("/Orvath")));
        QFile conf(config + QStringLiteral("/Orvath/Fennick.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Options]\nProgramFirstRun=1\nOptimizeGifOnSave=0\nCapturePercentage=100\nProgramUrlOnGif=0\n"
                   "Language=en-US\n"
                   "SaveMainFormPos=1\nMainFormWidth=423\nMainFormHeight=274\n");
        conf.close();

        QProcess fennick;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), work.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        fennick.setProcessEnvironment(environment);
        fennick.setProcessChannelMode(QProcess::ForwardedChannels);
        // The save dialog starts in the working folder.
        fennick.setWorkingDirectory(work.path());
        fennick.start(program, {});
        QVERIFY(fennick.waitForStarted());
        const auto stop = qScopeGuard([&] {
            fennick.kill();
            fennick.waitForFinished();
        });
        QVERIFY(!WaitForWindow(*desktop, {QStringLiteral("Fennick")}, 20000).isEmpty());
        const QRect frame = QRect(211, 143, 423, 274).translated(desktop->Origin());
        // (GNOME may still place a new window after a first move: move it until it stays.)
        QTRY_VERIFY_WITH_TIMEOUT(desktop->WindowRect(QStringLiteral("Fennick")) == frame ||
                                     (desktop->Move(QStringLiteral("Fennick"), frame.topLeft()) && false),
                                 10000);
        const QRect opening = TFrameGeometry::HoleRect(frame);

        // A click in the opening reaches the window below. (In sway, test_frame_wayland clicks.)
        // (On GNOME the frame was just moved there. Mutter forgets an XWayland window's input shape at each new
        // picture of it, and one comes a moment after a move; the program gives the shape back within tenths of a
        // second, sooner than a person clicks.)
        QTest::qWait(300);
        if (desktop->Click(opening.center())) {
            QTRY_VERIFY2_WITH_TIMEOUT(pattern.Presses() == 1,
                                      qPrintable(QStringLiteral("a click in the opening did not reach the window "
                                                                "below; windows: ") +
                                                 desktop->Describe()),
                                      3000);
        }

        // The opening's rectangle in every state of the window below, as the desktop's screenshot sees it. Where the
        // desktop takes the monitor's exact picture, it is cut from that with a pixel more on every side (for the
        // shifts a fractional scale allows), so that the pictures must be the monitor's own pixels.
        const QSize size = (QSizeF(opening.size()) * scale).toSize();
        const QPoint corner(qCeil((opening.x() - desktop->Origin().x()) * scale - 0.01),
                            qCeil((opening.y() - desktop->Origin().y()) * scale - 0.01));
        QList<QImage> references;
        int margin = 0;
        for (int state = 0; state < States; ++state) {
            pattern.SetState(state);
            QTest::qWait(300);
            const QImage monitor = desktop->MonitorScreenshot();
            margin = monitor.isNull() ? 0 : 1;
            references << (monitor.isNull() ? desktop->Screenshot(opening)
                                            : monitor.copy(QRect(corner, size).adjusted(-1, -1, 1, 1)));
            QCOMPARE(references.last().size(), size + QSize(2 * margin, 2 * margin));
        }
        const bool fractional = !qFuzzyCompare(scale, qRound(scale));

        // Where the test answers the picker, it first shares a monitor that does not show the frame: within
        // seconds the program must say so instead of recording black, and forget that choice, so that the next
        // recording asks again (counted below).
        if (desktop->ShareFrameMonitor(false)) {
            const int asked = desktop->Pickers();
            QVERIFY(desktop->Activate(QStringLiteral("Fennick")));
            QTRY_VERIFY(desktop->IsActive(QStringLiteral("Fennick")));
            QVERIFY(desktop->Key(QStringLiteral("F8")));
            const QString error = QStringLiteral("Sorry, an error occurred…");
            QVERIFY2(!WaitForWindow(*desktop, {error}, 15000).isEmpty(), qPrintable(desktop->Describe()));
            QCOMPARE(desktop->Pickers(), asked + 1);
            QVERIFY(desktop->Activate(error));
            QVERIFY(desktop->Key(QStringLiteral("Return")));
            QTRY_VERIFY2_WITH_TIMEOUT(!desktop->HasWindow(error), qPrintable(desktop->Describe()), 5000);
            QVERIFY(!desktop->HasWindow(QStringLiteral("Editor")));
            QVERIFY(desktop->ShareFrameMonitor(true));
        }
        const int pickersBefore = desktop->Pickers();
        // What the program asks of the portal, to see the window it gives the picker.
        QProcess monitor;
        monitor.start(
            QStringLiteral("dbus-monitor"),
            {QStringLiteral("--session"), QStringLiteral("type='method_call',interface='org.freedesktop.portal."
                                                         "ScreenCast',member='Start'")});
        QVERIFY(monitor.waitForStarted());
        QTest::qWait(300);
        QString path;
        Record(*desktop, pattern, work.path(), QStringLiteral("Return"), desktop->PickerWaits(), false, path);
        monitor.terminate();
        monitor.waitForFinished();
        if (QTest::currentTestFailed())
            return;
        // The picker belongs to the frame: on XWayland it is named by its X11 id, on Wayland by the handle its
        // surface is exported under through xdg-foreign.
        const QString start = QString::fromUtf8(monitor.readAllStandardOutput());
        QVERIFY2(start.contains(QLatin1String("member=Start")), qPrintable(start));
        QVERIFY2(start.contains(platform == QLatin1String("xcb") ? QStringLiteral("string \"x11:")
                                                                 : QStringLiteral("string \"wayland:")),
                 qPrintable(start));
        CheckPictures(path, references, margin, size, fractional);
        if (QTest::currentTestFailed() || desktop->Pickers() < 0)
            return;

        // The desktop asked which screen to share once; the second recording reuses the portal's token.
        QCOMPARE(desktop->Pickers(), pickersBefore + 1);
        CloseEditor(*desktop);
        if (QTest::currentTestFailed())
            return;
        Record(*desktop, pattern, work.path(), QStringLiteral("KP_Enter"), false, true, path);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(desktop->Pickers(), pickersBefore + 1);
        CheckPictures(path, references, margin, size, fractional);
        if (QTest::currentTestFailed() || !desktop->ShareFrameMonitor(true))
            return;

        // (Where the test chooses the monitor shared, there is another one.) Moved to the monitor that is not
        // shared while recording, the frame must not freeze silently: within seconds the program ends the
        // recording with its message, and what was recorded goes to the editor.
        CloseEditor(*desktop);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(desktop->Activate(QStringLiteral("Fennick")));
        QTRY_VERIFY(desktop->IsActive(QStringLiteral("Fennick")));
        QVERIFY(desktop->Key(QStringLiteral("F8")));
        QTest::qWait(1500);
        QVERIFY(desktop->Move(QStringLiteral("Fennick"), QRect(211, 143, 423, 274).topLeft()));
        QElapsedTimer moved;
        moved.start();
        const QString error = QStringLiteral("Sorry, an error occurred…");
        QVERIFY2(!WaitForWindow(*desktop, {error}, 15000).isEmpty(), qPrintable(desktop->Describe()));
        qInfo("the message came %.1f s after the move", moved.elapsed() / 1000.0);
        QVERIFY(desktop->Activate(error));
        QVERIFY(desktop->Key(QStringLiteral("Return")));
        QVERIFY2(!WaitForWindow(*desktop, {QStringLiteral("Editor")}, 15000).isEmpty(),
                 qPrintable(desktop->Describe()));
        QCOMPARE(desktop->Pickers(), pickersBefore + 1);
    }

    // KDE Plasma 5.27 (tests/wayland/kde/run.sh, as root). Its virtual output sends no picture of a shared monitor:
    // the program must say so, in the user's language, after its few seconds, and its frame go back to idle. The
    // first recording goes through the portal's picker (the session answers it after 2 s), the second reuses the
    // restore token without one. The frame shows the window below through its opening, stays above it (KWin is
    // asked to on Wayland; on XWayland the X11 hint does it), moves and sizes by its own edges, and lets a click in
    // the opening through; a second copy hands over to the first.
    void recordOnPlasma()
    {
        if (qEnvironmentVariableIsEmpty("KDE_TEST_PICKERS"))
            QSKIP("only inside tests/wayland/kde/run.sh");
        const QString program = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/fennick");
        QVERIFY2(QFile::exists(program), qPrintable(program));
        const QString platform = qEnvironmentVariable("FENNICK_PROGRAM_PLATFORM", QStringLiteral("wayland"));
        qInfo("desktop kde, the program on %s", qPrintable(platform));
        const auto describe = [] {
            return QString::fromUtf8(QJsonDocument(Kde::Windows()).toJson(QJsonDocument::Compact));
        };
        const QString frameTitle = QStringLiteral("Fennick");

        // The message the program must show, as the catalogue translates it.
        QFile catalogue(qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/I18n/fennick.i18n"));
        QVERIFY(catalogue.open(QIODevice::ReadOnly));
        const QString sentNothing = QJsonDocument::fromJson(catalogue.readAll())
                                        .object()
                                        .value(QStringLiteral("de-DE"))
                                        .toObject()
                                        .value(QStringLiteral("MainForm"))
                                        .toObject()
                                        .value(MainFormText::ScreenSentNothing)
                                        .toString();
        QVERIFY(sentNothing.startsWith(QLatin1String("Der vom Desktop")));

        TPatternWindow pattern;
        pattern.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&pattern));
        QTRY_VERIFY(!Kde::Window(QStringLiteral("Pattern")).isEmpty());

        QTemporaryDir work;
        const QString config = work.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config + QStringLiteral("/Orvath")));
        QFile conf(config + QStringLiteral("/Orvath/Fennick.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Options]\nProgramFirstRun=1\nLanguage=de-DE\nSaveMainFormPos=1\nMainFormWidth=423\n"
                   "MainFormHeight=274\n");
        conf.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), work.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // Its message is read through AT-SPI.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QProcess fennick;
        fennick.setProcessEnvironment(environment);
        fennick.setProcessChannelMode(QProcess::ForwardedChannels);
        fennick.setWorkingDirectory(work.path());
        fennick.start(program, {});
        QVERIFY(fennick.waitForStarted());
        const auto stop = qScopeGuard([&] {
            fennick.kill();
            fennick.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!Kde::Window(frameTitle).isEmpty(), 20000);
        QRect frame(211, 143, 423, 274);
        QTRY_VERIFY_WITH_TIMEOUT(
            Kde::Rect(Kde::Window(frameTitle)) == frame || (Kde::Move(frameTitle, frame.topLeft()) && false), 10000);
        QCOMPARE(Kde::Window(frameTitle).value(QStringLiteral("pid")).toInteger(), fennick.processId());

        // Above the other windows, also when one of them is raised and takes the keyboard; and only the frame.
        QTRY_VERIFY2(Kde::Window(frameTitle).value(QStringLiteral("above")).toBool(), qPrintable(describe()));
        // (The idle frame has the palette's highlight colour, Qt's own here as in this test.)
        const QRgb idle = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight).rgb();
        const auto borderPixel = [&] { return Kde::Screenshot().pixel(frame.topRight() + QPoint(-3, 60)); };
        QTRY_COMPARE_WITH_TIMEOUT(borderPixel(), idle, 5000);
        QVERIFY(Kde::Activate(QStringLiteral("Pattern")));
        QTRY_VERIFY(Kde::Window(QStringLiteral("Pattern")).value(QStringLiteral("active")).toBool());
        QTest::qWait(300);
        QCOMPARE(borderPixel(), idle);
        QVERIFY2(!Kde::Window(QStringLiteral("Pattern")).value(QStringLiteral("above")).toBool(),
                 qPrintable(describe()));

        // The opening shows the window below: the same pixels as with the frame moved off it.
        const QRect opening = TFrameGeometry::HoleRect(frame).adjusted(1, 1, -1, -1);
        const QImage throughOpening = Kde::Screenshot(opening);
        QVERIFY(Kde::Move(frameTitle, QPoint(700, 400)));
        QTRY_COMPARE(Kde::Rect(Kde::Window(frameTitle)).topLeft(), QPoint(700, 400));
        QTest::qWait(200);
        const double psnr = Psnr(throughOpening, Kde::Screenshot(opening));
        QVERIFY2(psnr > 40, qPrintable(QStringLiteral("the opening does not show the window below (%1 dB)").arg(psnr)));
        if (const QString keep = qEnvironmentVariable("FENNICK_E2E_KEEP"); !keep.isEmpty())
            throughOpening.save(keep + QStringLiteral("/kde-opening.png"));
        QVERIFY(Kde::Move(frameTitle, frame.topLeft()));
        QTRY_COMPARE(Kde::Rect(Kde::Window(frameTitle)), frame);

        // A click in the opening reaches the window below.
        QVERIFY(Kde::Click(opening.center()));
        // KWin 5.27, like GNOME 43, gives a press on an XWayland window's rectangle to XWayland, whatever its input
        // shape; XWayland finds no X window in the opening and drops it (the frame keeps the keyboard).
        if (platform == QLatin1String("xcb"))
            QEXPECT_FAIL("", "KWin 5.27 loses clicks in the opening of an XWayland window", Continue);
        QTRY_VERIFY2_WITH_TIMEOUT(pattern.Presses() == 1, qPrintable(describe()), 3000);

        // Dragged by its side panel it moves, by its bottom-right corner it grows (the compositor does both).
        QVERIFY(Kde::Drag(frame.bottomRight() + QPoint(-20, -30), frame.bottomRight() + QPoint(40, 10)));
        QTRY_VERIFY2(Kde::Rect(Kde::Window(frameTitle)) == frame.translated(60, 40), qPrintable(describe()));
        frame.translate(60, 40);
        QVERIFY(Kde::Drag(frame.bottomRight() - QPoint(1, 1), frame.bottomRight() + QPoint(49, 29)));
        QTRY_VERIFY2(Kde::Rect(Kde::Window(frameTitle)) == frame.adjusted(0, 0, 50, 30), qPrintable(describe()));
        frame.adjust(0, 0, 50, 30);

        // F8: the picker (first time only), then the message after a few seconds without a picture; the frame is
        // idle again and nothing was recorded. Return closes the message.
        const auto borderIsRed = [&] {
            const QRgb pixel = borderPixel();
            return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
        };
        const auto record = [&](bool picker) {
            const int pickers = Kde::PickersAnswered();
            QVERIFY(Kde::Activate(frameTitle));
            QTRY_VERIFY(Kde::Window(frameTitle).value(QStringLiteral("active")).toBool());
            QElapsedTimer timer;
            timer.start();
            QVERIFY(Kde::Key(QStringLiteral("F8")));
            if (picker) {
                QTest::qWait(1000);
                QCOMPARE(Kde::PickersAnswered(), pickers);
                QVERIFY2(!borderIsRed(), "the frame turned red while the desktop still asked which screen to share");
                QTRY_COMPARE_WITH_TIMEOUT(Kde::PickersAnswered(), pickers + 1, 10000);
            }
            QTRY_VERIFY2_WITH_TIMEOUT(borderIsRed(), "the frame did not turn red once the screen was shared", 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(Kde::AccessibleText(QStringLiteral("Fennick")).contains(sentNothing),
                                      qPrintable(Kde::AccessibleText(QStringLiteral("Fennick"))), 15000);
            qInfo("the message came %.1f s after F8", timer.elapsed() / 1000.0);
            // The program's KWin script keeps the frame above, and no other window (the message is one). (On
            // XWayland the message asks to stay on top itself, through its X11 hint.)
            for (const QJsonValue& window : Kde::Windows())
                QVERIFY2(platform == QLatin1String("xcb") ||
                             window[QStringLiteral("above")].toBool() ==
                                 (window[QStringLiteral("title")].toString() == frameTitle),
                         qPrintable(describe()));
            QVERIFY2(!borderIsRed(), "the frame still looks like recording after the message");
            QCOMPARE(Kde::PickersAnswered(), pickers + (picker ? 1 : 0));
            QVERIFY(Kde::Key(QStringLiteral("Return")));
            QTRY_VERIFY_WITH_TIMEOUT(!Kde::AccessibleText(QStringLiteral("Fennick")).contains(sentNothing), 10000);
            // (While the message shows, it may cover the border, and KWin dims the window it belongs to.)
            QTRY_COMPARE(borderPixel(), idle);
            QVERIFY2(!Kde::Titles().contains(QStringLiteral("Editor")), qPrintable(describe()));
        };
        record(true);
        if (QTest::currentTestFailed())
            return;
        const QString token =
            QSettings(conf.fileName(), QSettings::IniFormat).value("ScreenCast/RestoreToken").toString();
        QVERIFY2(!token.isEmpty(), "the portal's restore token was not kept");
        record(false);
        if (QTest::currentTestFailed())
            return;

        // A second start hands over to the running copy and ends; there is still one frame.
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(program, {});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        QTest::qWait(500);
        QCOMPARE(Kde::Titles().count(frameTitle), 1);
        QCOMPARE(fennick.state(), QProcess::Running);

        // On Wayland the program's KWin script stays loaded while it runs, and it is unloaded when the program
        // quits (closing the frame quits).
        const QString script = QStringLiteral("fennick-keep-above-%1").arg(fennick.processId());
        QCOMPARE(Kde::ScriptLoaded(script), platform == QLatin1String("wayland"));
        QVERIFY(Kde::Close(frameTitle));
        QVERIFY2(fennick.waitForFinished(15000), qPrintable(describe()));
        QCOMPARE(fennick.exitStatus(), QProcess::NormalExit);
        QVERIFY(!Kde::ScriptLoaded(script));
    }
};

QTEST_MAIN(TestRecordingWayland)
#include "test_recording_wayland.moc"
