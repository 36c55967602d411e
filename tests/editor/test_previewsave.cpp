#include "EditorFixture.h"
#include "ProgramVersion.h"
#include "editor/SaveForm.h"
#include "gif/GifPictureStore.h"
#include "shell/ProgramConfig.h"
#include "support/DialogAnswers.h"
#include "support/GifDecode.h"
#include "support/RecordingTaskbarService.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

// Runs `act` on the save's progress dialog as soon as it shows, while the worker runs.
class TOnSaveForm : public QObject
{
public:
    explicit TOnSaveForm(std::function<void(TSaveForm*)> act) : FAct(std::move(act))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TOnSaveForm() override { QCoreApplication::instance()->removeEventFilter(this); }
    int Shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* form = qobject_cast<TSaveForm*>(watched)) {
                ++Shown;
                if (FAct)
                    FAct(form);
            }
        return false;
    }

private:
    std::function<void(TSaveForm*)> FAct;
};

// What Save puts into the file and into the edited animation, and what a failed write leaves behind.
class TestPreviewSave : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    // The files of one test (one row) apart, so no name a test saves to exists already.
    std::unique_ptr<QTemporaryDir> FFiles;
    TGifImage FCapture;
    std::unique_ptr<TPreviewForm> FForm;

    void Open(const TGifImage& capture)
    {
        FCapture = capture;
        FForm = std::make_unique<TPreviewForm>(nullptr, [this] { return &FCapture; });
        FForm->SetGifImage(FCapture);
        FForm->show();
    }

    QString Path(const QString& name) const { return FFiles->filePath(name); }

    // Saves through the dialog; returns every dialog seen (the file dialog first). A box of the program
    // (the error of a failed write) fails the test.
    QStringList Save(const QString& name)
    {
        TModalAnswers answers({SaveAs(Path(name))});
        TDialogAnswers boxes;
        FForm->SaveButtonClick();
        return answers.Texts + boxes.Texts();
    }

    void SetLoop(bool loop) { FForm->findChild<QCheckBox*>(QStringLiteral("InfiniteLoopCheckBox"))->setChecked(loop); }

    static TDecodedGif Read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return DecodeGif(file.readAll());
    }

    static int CountOf(const TDecodedFrame& frame, const QString& kind) { return frame.Extensions.count(kind); }

    // A box on grey, then a yellow square added, then a green one: each frame differs from the one before
    // in a small part only, so an optimised frame depends on the frames before it.
    static TGifImage MakeLayers()
    {
        TGifImage gif;
        QImage bitmap(60, 40, QImage::Format_RGB32);
        bitmap.fill(QColor(128, 128, 128));
        const auto add = [&] { gif.Add(bitmap).AddGraphicControlExtension().Delay = 15; };
        for (int y = 5; y < 35; ++y)
            for (int x = 5; x < 55; ++x)
                bitmap.setPixel(x, y, qRgb(20, 20, 120));
        add();
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 20; ++x)
                bitmap.setPixel(x, y, qRgb(255, 255, 0));
        add();
        for (int y = 20; y < 30; ++y)
            for (int x = 35; x < 45; ++x)
                bitmap.setPixel(x, y, qRgb(0, 200, 0));
        add();
        return gif;
    }

    // Runs one editing step: "save" (with optimisation), "delete N" (frame N counted from 0), "undo".
    void Step(TPreviewForm& form, const QString& step, const QString& file)
    {
        if (step == QLatin1String("save")) {
            // Files of each row apart: an existing name would make the dialog ask before overwriting.
            TModalAnswers answers({SaveAs(Path(QStringLiteral("%1 %2").arg(QTest::currentDataTag(), file)))});
            TDialogAnswers boxes;
            form.SaveButtonClick();
        } else if (step.startsWith(QLatin1String("delete "))) {
            form.findChild<QSlider*>(QStringLiteral("GifTrackBack"))->setValue(step.mid(7).toInt() + 1);
            // Of two frames it asks first.
            TDialogAnswers boxes(form.GifImage().Count() == 2 ? QList<TDialogAnswers::TAnswer>{QMessageBox::Yes}
                                                              : QList<TDialogAnswers::TAnswer>{});
            form.DeleteButtonClick();
        } else if (step == QLatin1String("undo")) {
            form.UndoButtonClick();
        }
    }

    // The information line once the optimised size, when optimisation is on, is known.
    static QString Information(TPreviewForm& form)
    {
        if (ProgramSettings.OptimizeGifOnSave && form.GifImage().Count() > 0 &&
            !QTest::qWaitFor([&form] { return form.OptimizedSizeReady(); }))
            return QStringLiteral("no optimised size");
        return form.findChild<QLabel*>(QStringLiteral("InformationLabel"))->text();
    }

    // Equal picture by picture and in timing; says where not.
    static void ComparePlayback(const QList<TShownPicture>& actual, const QList<TShownPicture>& expected)
    {
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY2(actual[i].Image == expected[i].Image, qPrintable(QStringLiteral("picture %1").arg(i)));
            QCOMPARE(actual[i].Delay, expected[i].Delay);
        }
    }

    static QList<TShownPicture> Playing(TPreviewForm& form)
    {
        form.PlayButtonClick();
        return Playback(DecodeGif(form.PlayingAnimation()));
    }

private Q_SLOTS:
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        FFiles = std::make_unique<QTemporaryDir>();
        ProgramSettings = TProgramSettings{};
        ProgramSettings.OptimizeGifOnSave = false;
    }

    void cleanup() { FForm.reset(); }

    void commentText()
    {
        const QByteArray text = TPreviewForm::CommentText();
        QCOMPARE(QString::fromUtf8(text), QStringLiteral("通过 Fennick 自由的创建 GIG 动画 - ") +
                                              ProgramVersion::WebAddress + QStringLiteral("\r\n"));
    }

    void savingTwiceWithLoop()
    {
        Open(MakeAnimation(3));
        for (const QString& name : {QStringLiteral("a.gif"), QStringLiteral("b.gif")}) {
            QCOMPARE(Save(name.chopped(4)), QStringList{QStringLiteral("QFileDialog")});
            // The name typed without extension got .gif.
            const TDecodedGif gif = Read(Path(name));
            QCOMPARE(gif.Frames.size(), 3);
            const TDecodedFrame& first = gif.Frames[0];
            QCOMPARE(CountOf(first, QStringLiteral("loop")), 1);
            QCOMPARE(first.Loops, 0);
            QCOMPARE(CountOf(first, QStringLiteral("comment")), 1);
            QCOMPARE(first.Comments, QList<QByteArray>{TPreviewForm::CommentText()});
            for (const TDecodedFrame& frame : gif.Frames) {
                QCOMPARE(CountOf(frame, QStringLiteral("control")), 1);
                QCOMPARE(frame.Delay, 15);
            }
            for (qsizetype i = 1; i < gif.Frames.size(); ++i)
                QCOMPARE(gif.Frames[i].Extensions, QStringList{QStringLiteral("control")});
            QVERIFY(FForm->GifSaved());
        }
    }

    void playOnceKeepsTheFirstDelay()
    {
        Open(MakeAnimation(3));
        SetLoop(false);
        QCOMPARE(Save(QStringLiteral("once.gif")), QStringList{QStringLiteral("QFileDialog")});
        TDecodedGif gif = Read(Path(QStringLiteral("once.gif")));
        QCOMPARE(gif.Frames.size(), 3);
        QCOMPARE(CountOf(gif.Frames[0], QStringLiteral("loop")), 0);
        QCOMPARE(CountOf(gif.Frames[0], QStringLiteral("comment")), 1);
        QCOMPARE(gif.Frames[0].Delay, 15);
        // Qt's reader agrees: played once, first frame shown for 150 ms.
        QFile file(Path(QStringLiteral("once.gif")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QImageReader reader(&file);
        QVERIFY(!reader.read().isNull());
        QCOMPARE(reader.loopCount(), 0);
        QCOMPARE(reader.nextImageDelay(), 150);
        file.close();

        // A later save with the box ticked still has the first delay, one loop and one comment.
        SetLoop(true);
        Save(QStringLiteral("again.gif"));
        gif = Read(Path(QStringLiteral("again.gif")));
        QCOMPARE(gif.Frames[0].Delay, 15);
        QCOMPARE(CountOf(gif.Frames[0], QStringLiteral("control")), 1);
        QCOMPARE(CountOf(gif.Frames[0], QStringLiteral("loop")), 1);
        QCOMPARE(CountOf(gif.Frames[0], QStringLiteral("comment")), 1);
    }

    void optimisationOnlyInTheFile()
    {
        // Three equal frames: the file keeps one, with the delays of all three; the editor keeps all three.
        ProgramSettings.OptimizeGifOnSave = true;
        Open(MakeAnimation(3, true));
        const QString information = Information(*FForm);
        Save(QStringLiteral("opt.gif"));
        const TDecodedGif saved = Read(Path(QStringLiteral("opt.gif")));
        QCOMPARE(saved.Frames.size(), 1);
        QCOMPARE(saved.Frames[0].Delay, 45);
        QCOMPARE(FForm->GifImage().Count(), 3);
        QCOMPARE(FForm->findChild<QSlider*>(QStringLiteral("GifTrackBack"))->maximum(), 3);
        QCOMPARE(Information(*FForm), information);
        QVERIFY(FForm->GifSaved());
    }

    void editsAfterOptimisedSave_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("delete first") << QStringList{"save", "delete 0"};
        QTest::newRow("delete middle") << QStringList{"save", "delete 1"};
        QTest::newRow("delete last") << QStringList{"save", "delete 2"};
        QTest::newRow("delete, undo") << QStringList{"save", "delete 1", "undo"};
        QTest::newRow("save twice, delete") << QStringList{"save", "save", "delete 1"};
        QTest::newRow("delete between saves") << QStringList{"save", "delete 0", "save", "delete 0"};
    }

    // After an optimised save the editor plays, measures and saves what it would without that save.
    void editsAfterOptimisedSave()
    {
        QFETCH(QStringList, steps);
        ProgramSettings.OptimizeGifOnSave = true;
        Open(MakeLayers());
        TPreviewForm plain(nullptr, [this] { return &FCapture; });
        plain.SetGifImage(FCapture);
        plain.show();
        int saves = 0;
        for (const QString& step : std::as_const(steps)) {
            Step(*FForm, step, QStringLiteral("step%1.gif").arg(++saves));
            if (step != QLatin1String("save"))
                Step(plain, step, {});
        }
        const QList<TShownPicture> expected = Playing(plain);
        QVERIFY(!expected.isEmpty());
        ComparePlayback(Playing(*FForm), expected);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(Information(*FForm), Information(plain));
        QCOMPARE(FForm->GifImage().Count(), plain.GifImage().Count());

        // And a save now writes the same pictures.
        Step(*FForm, QStringLiteral("save"), QStringLiteral("edited.gif"));
        Step(plain, QStringLiteral("save"), QStringLiteral("plain.gif"));
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        ComparePlayback(Playback(Read(Path(tag + QStringLiteral(" edited.gif")))),
                        Playback(Read(Path(tag + QStringLiteral(" plain.gif")))));
    }

    void compactRecordingSavesTheSame_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("optimize");
        for (const bool optimize : {false, true}) {
            const char* how = optimize ? "optimised" : "as it is";
            QTest::addRow("save, %s", how) << QStringList{"save"} << optimize;
            QTest::addRow("delete, save, %s", how) << QStringList{"delete 1", "save"} << optimize;
            QTest::addRow("delete, undo, delete, save twice, %s", how)
                << QStringList{"delete 0", "undo", "delete 2", "save", "delete 0", "save"} << optimize;
        }
    }

    // A recording whose frames are compact and spilled to the file (the budget holds none) plays, measures
    // and saves byte for byte as the same recording with plain frames, whatever the editor did.
    void compactRecordingSavesTheSame()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, optimize);
        ProgramSettings.OptimizeGifOnSave = optimize;
        TGifPictureStore::TOptions options;
        options.MemoryBudget = 1;
        options.SpillFolder = FFiles->path();
        TGifPictureStore::Configure(options);
        TGifImage plainCapture = MakeLayers();
        TGifImage compact = plainCapture;
        for (int i = 0; i < compact.Count(); ++i)
            compact.Frame(i).Compact();
        QVERIFY(compact.Frame(1).StoredPicture()->IsSpilled());
        Open(compact);
        TPreviewForm plain(nullptr, [&plainCapture] { return &plainCapture; });
        plain.SetGifImage(plainCapture);
        plain.show();
        int saves = 0;
        for (const QString& step : std::as_const(steps)) {
            ++saves;
            Step(*FForm, step, QStringLiteral("compact%1.gif").arg(saves));
            Step(plain, step, QStringLiteral("plain%1.gif").arg(saves));
        }
        QCOMPARE(Information(*FForm), Information(plain));
        QCOMPARE(FForm->PlayingAnimation(), plain.PlayingAnimation());
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        for (int i = 1; i <= saves; ++i) {
            if (steps[i - 1] != QLatin1String("save"))
                continue;
            QFile compactFile(Path(QStringLiteral("%1 compact%2.gif").arg(tag).arg(i)));
            QFile plainFile(Path(QStringLiteral("%1 plain%2.gif").arg(tag).arg(i)));
            QVERIFY(compactFile.open(QIODevice::ReadOnly) && plainFile.open(QIODevice::ReadOnly));
            const QByteArray bytes = compactFile.readAll();
            QVERIFY(!bytes.isEmpty());
            QCOMPARE(bytes, plainFile.readAll());
        }
        QVERIFY(TGifPictureStore::SpilledBytes() > 0);
        FForm.reset();
        compact.Clear();
        FCapture.Clear();
        TGifPictureStore::Configure({});
    }

    void cancelChangesNothing()
    {
        ProgramSettings.OptimizeGifOnSave = true;
        Open(MakeAnimation(3, true));
        const QStringList before = QDir(FDir.path()).entryList(QDir::Files);
        QString suffix, name, filter;
        bool asksBeforeOverwrite = false;
        TModalAnswers answers({[&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            suffix = dialog->defaultSuffix();
            name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            filter = dialog->nameFilters().join(u';');
            asksBeforeOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            dialog->reject();
        }});
        FForm->SaveButtonClick();
        QCOMPARE(answers.Texts, QStringList{QStringLiteral("QFileDialog")});
        QCOMPARE(suffix, QStringLiteral("gif"));
        QCOMPARE(name, QStringLiteral("Fennick"));
        QCOMPARE(filter, QStringLiteral("GIF 图像 (*.gif)"));
        QVERIFY(asksBeforeOverwrite);
        QCOMPARE(FForm->GifImage().Count(), 3);
        QVERIFY(!FForm->GifSaved());
        QVERIFY(!FForm->GifImage().Frame(0).CommentExtension());
        QCOMPARE(QDir(FDir.path()).entryList(QDir::Files), before);
    }

    void cancelLeavesTheEarlierFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "button";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("close box") << "close";
        QTest::newRow("closing the editor") << "editor";
    }

    // A cancel stops the worker between frames: the earlier file stays byte for byte, no temporary file is
    // left, no error shows, and the editor is as it was; while the save runs, nothing edits the animation.
    void cancelLeavesTheEarlierFile()
    {
        QFETCH(QString, how);
        ProgramSettings.OptimizeGifOnSave = true;
        const QByteArray earlier("an earlier file that must survive");
        {
            QFile file(Path(QStringLiteral("keep.gif")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        Open(MakeBusyAnimation(60));
        const QString information = Information(*FForm);
        bool blocked = false;
        int shown = 0;
        {
            TOnSaveForm onForm([&](TSaveForm* form) {
                blocked = form->isModal();
                // Neither Delete nor Undo touches the animation the worker copied from.
                FForm->DeleteButtonClick();
                FCapture.Delete(0);
                FForm->UndoButtonClick();
                if (how == QLatin1String("button"))
                    form->CancelButton()->click();
                else if (how == QLatin1String("escape"))
                    QTest::keyClick(form, Qt::Key_Escape);
                else if (how == QLatin1String("close"))
                    form->close();
                else
                    FForm->reject();
                // It stays until the worker has stopped, with Cancel done.
                QVERIFY(!form->CancelButton()->isEnabled());
            });
            TModalAnswers answers({SaveAs(Path(QStringLiteral("keep.gif"))), Answer(QMessageBox::Yes)});
            // Closing the editor asks, once the save has stopped, as any close of an unsaved recording.
            TDialogAnswers boxes(how == QLatin1String("editor") ? QList<TDialogAnswers::TAnswer>{QMessageBox::No}
                                                                : QList<TDialogAnswers::TAnswer>{});
            FForm->SaveButtonClick();
            if (how == QLatin1String("editor"))
                QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("你想关闭此窗口而不保存 GIF 图像?")});
            QCOMPARE(answers.Texts.size(), 2); // the file dialog and its question before overwriting
            shown = onForm.Shown;
        }
        QCOMPARE(shown, 1);
        QVERIFY(blocked);
        QFile file(Path(QStringLiteral("keep.gif")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
        QCOMPARE(QDir(FFiles->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.gif")});
        QVERIFY(!FForm->GifSaved());
        QCOMPARE(FForm->GifImage().Count(), 60);
        QCOMPARE(Information(*FForm), information);
        QVERIFY(FForm->isVisible());
        QVERIFY(!FForm->findChild<TSaveForm*>());

        // Saving again goes through to the end.
        TOnSaveForm none({});
        QCOMPARE(Save(QStringLiteral("again.gif")), QStringList{QStringLiteral("QFileDialog")});
        QVERIFY(FForm->GifSaved());
        QCOMPARE(none.Shown, 1);
        QCOMPARE(Read(Path(QStringLiteral("again.gif"))).Frames.size(), 60);
    }

    void progressOnTheTaskbar()
    {
        ProgramSettings.OptimizeGifOnSave = true;
        Open(MakeBusyAnimation(20));
        auto taskbar = std::make_shared<TRecordingTaskbarService>();
        FForm->SetTaskbarService(taskbar);
        int range = 0;
        TOnSaveForm onForm([&](TSaveForm* form) { range = form->ProgressBar()->maximum(); });
        QCOMPARE(Save(QStringLiteral("progress.gif")), QStringList{QStringLiteral("QFileDialog")});
        QCOMPARE(range, 1000);
        QVERIFY(FForm->GifSaved());
        // Shown from 0 on the editor's button, taken off at the end; values only go up.
        QVERIFY(taskbar->Calls.size() >= 2);
        QVERIFY2(taskbar->Calls.contains(QStringLiteral("value 0/1000")), qPrintable(taskbar->Calls.join(u',')));
        QCOMPARE(taskbar->Calls.last(), QStringLiteral("state 0"));
        int last = -1;
        // From the start of the save on (the object's own creation sends its initial value first).
        for (const QString& call : taskbar->Calls.mid(taskbar->Calls.indexOf(QStringLiteral("value 0/1000"))))
            if (call.startsWith(QLatin1String("value "))) {
                const int value = call.mid(6).section(u'/', 0, 0).toInt();
                QVERIFY(value >= last);
                last = value;
            }
        for (quintptr window : std::as_const(taskbar->Windows))
            QCOMPARE(window, quintptr(FForm->winId()));
    }

    void failedWriteStaysUnsaved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sizeLimit");
        QTest::newRow("missing folder") << "missing/x.gif" << false;
        QTest::newRow("disk full over an existing file") << "keep.gif" << true;
    }

    void failedWriteStaysUnsaved()
    {
        QFETCH(QString, name);
        QFETCH(bool, sizeLimit);
        const QByteArray earlier("an earlier file that must survive");
        if (sizeLimit) {
            QFile file(Path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        Open(MakeAnimation(3));
        QStringList texts;
        QList<TDialogAnswers::TSeen> boxes;
        {
            // The write stops at 64 bytes, as on a full disk (as root no permission would stop it).
            rlimit previous{};
            getrlimit(RLIMIT_FSIZE, &previous);
            const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            if (sizeLimit) {
                rlimit limit = previous;
                limit.rlim_cur = 64;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            // An existing file: the file dialog asks before overwriting, and Yes goes on.
            TModalAnswers answers({SaveAs(Path(name)), Answer(QMessageBox::Yes)});
            TDialogAnswers errors({QMessageBox::Ok});
            FForm->SaveButtonClick();
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousHandler);
            texts = answers.Texts;
            boxes = errors.Seen;
        }
        QCOMPARE(texts.size(), sizeLimit ? 2 : 1);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].Kind, TDialogKind::Error);
        QVERIFY2(boxes[0].Text.contains(Path(name)), qPrintable(boxes[0].Text));
        QVERIFY(!FForm->GifSaved());
        if (sizeLimit) {
            QFile file(Path(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), earlier);
        }
        // Closing still asks before the recording is lost.
        TDialogAnswers answers({QMessageBox::No});
        FForm->reject();
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("你想关闭此窗口而不保存 GIF 图像?")});
        QVERIFY(FForm->isVisible());
    }
};

QTEST_MAIN(TestPreviewSave)
#include "test_previewsave.moc"
