#include "EditorFixture.h"
#include "dialogs/DialogAnswers.h"
#include "gif/GifDecode.h"
#include "shell/ProgramConfig.h"
#include "shell/Version.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

// What Save puts into the file and into the edited animation, and what a failed write leaves behind.
class TestPreviewSave : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    TGifImage FCapture;
    std::unique_ptr<TPreviewForm> FForm;

    void Open(const TGifImage& capture)
    {
        FCapture = capture;
        FForm = std::make_unique<TPreviewForm>(nullptr, [this] { return &FCapture; });
        FForm->SetGifImage(FCapture);
        FForm->show();
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }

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

    static QString Information(TPreviewForm& form)
    {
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
