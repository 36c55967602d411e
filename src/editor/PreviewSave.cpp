// Saving the edited animation: the file dialog, the optional optimisation, looping or playing once, the
// comment, and the write.
#include "editor/PreviewForm.h"
#include "editor/PreviewTexts.h"
#include "editor/SaveForm.h"
#include "helpers/TaskBarProgress.h"

#include "ProgramVersion.h"
#include "dialogs/Dialogs.h"
#include "gif/GifImage.h"
#include "shell/ProgramConfig.h"
#include "shell/Translator.h"
#include "ui_PreviewForm.h"

#include <QFileDialog>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// "Description|*.pattern" as the file dialog wants it: "Description (*.pattern)".
QString DialogFilter(const QString& filter)
{
    const qsizetype bar = filter.indexOf(u'|');
    if (bar < 0)
        return filter;
    return QStringLiteral("%1 (%2)").arg(filter.left(bar), filter.mid(bar + 1));
}

// Drops the loop extensions of a frame and keeps every other extension, in its order and with its content,
// so that the frame's delay survives saving to play once.
void RemoveLoopExtensions(TGifFrame& frame)
{
    std::vector<std::unique_ptr<TGifExtension>> kept;
    for (const auto& ext : frame.Extensions())
        if (ext->Kind() != TGifExtension::TKind::Loop)
            kept.push_back(ext->Clone());
    frame.ClearExtensions();
    for (const auto& ext : kept) {
        switch (ext->Kind()) {
        case TGifExtension::TKind::GraphicControl:
            frame.AddGraphicControlExtension() = static_cast<const TGifGraphicControlExtension&>(*ext);
            break;
        case TGifExtension::TKind::Comment:
            frame.AddCommentExtension(static_cast<const TGifCommentExtension&>(*ext).Text);
            break;
        case TGifExtension::TKind::Loop:
            break;
        }
    }
}

} // namespace

QByteArray TPreviewForm::CommentText()
{
    // The local 8-bit encoding: the code page on Windows, UTF-8 on systems that have none.
    return (QStringLiteral("通过 Fennick 自由的创建 GIG 动画 - ") + ProgramVersion::WebAddress + QStringLiteral("\r\n"))
        .toLocal8Bit();
}

std::shared_ptr<TGifImage> TPreviewForm::SaveCopy() const
{
    // The file gets a copy: optimised frames depend on the frames before them, so the editor's own frames
    // stay as processing left them for the edits, Undo, Play and the size. The worker owns the copy alone.
    // The optimised size the window shows is worked out on the same copy.
    auto copy = std::make_shared<TGifImage>(*FGifImage);
    if (copy->Count() == 0)
        return copy;
    TGifFrame& first = copy->Frame(0);
    if (!FUi->InfiniteLoopCheckBox->isChecked())
        RemoveLoopExtensions(first);
    else if (!first.LoopExtension())
        first.AddLoopExtension(0);
    if (!first.CommentExtension())
        first.AddCommentExtension(CommentText());
    return copy;
}

void TPreviewForm::SaveButtonClick()
{
    // Nothing to save: a GIF without images is no file any reader accepts.
    if (FGifImage->Count() == 0 || FSaving)
        return;

    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("gif"));
    dialog.setNameFilter(DialogFilter(Translator->GetText(PreviewText::Filter)));
    dialog.selectFile(QStringLiteral("Fennick"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();

    WriteInBackground(SaveCopy(), fileName, ProgramSettings.OptimizeGifOnSave);

    if (FCloseAfterSave) {
        FCloseAfterSave = false;
        reject();
    }
}

bool TPreviewForm::WriteInBackground(std::shared_ptr<TGifImage> gif, const QString& fileName, bool optimize)
{
    struct TState
    {
        std::atomic<bool> Cancel{false};
        std::atomic<int> Permille{0};
        // Written by the worker before it ends, read after.
        bool Saved = false;
        QString Error;
    };
    auto state = std::make_shared<TState>();
    // The worker holds only what it owns: its copy and the shared state.
    std::unique_ptr<QThread> worker(QThread::create([gif, state, fileName, optimize] {
        const auto phase = [&state](int from, int width) {
            TGifProgress progress;
            progress.Cancel = &state->Cancel;
            progress.Report = [&state, from, width](int done, int total) {
                state->Permille = from + int(qint64(width) * done / std::max(1, total));
            };
            return progress;
        };
        try {
            // The optimiser takes about as long as the encoding of what it leaves: half the bar each.
            if (optimize && !gif->Optimize(TGifOptimizeOptions{.Crop = true, .Merge = true}, phase(0, 500)))
                return;
            state->Saved = gif->SaveToFile(fileName, &state->Error, optimize ? phase(500, 500) : phase(0, 1000));
        } catch (const std::exception& e) {
            state->Error = QStringLiteral("%1: %2").arg(fileName, QString::fromLocal8Bit(e.what()));
        }
    }));
    worker->setObjectName(QStringLiteral("SaveWorker"));

    FSaving = true;
    TSaveForm progress(this);
    FSaveForm = &progress;
    progress.SetOnCancel([state] { state->Cancel = true; });
    TTaskBarProgressBar taskbar(static_cast<quintptr>(winId()), FTaskbarService);
    taskbar.SetMax(1000);
    taskbar.glStyle = tbpsNormal;
    taskbar.SetProgress(0);
    taskbar.SetVisible(true);
    QTimer poll;
    poll.setInterval(40);
    connect(&poll, &QTimer::timeout, &progress, [&] {
        const int permille = state->Permille.load();
        progress.SetProgress(permille);
        if (permille != taskbar.Progress())
            taskbar.SetProgress(permille);
    });
    connect(worker.get(), &QThread::finished, &progress, &TSaveForm::Finish, Qt::QueuedConnection);
    poll.start();
    worker->start();
    // The dialog's loop keeps the window painting; it ends only once the worker has stopped.
    progress.exec();
    worker->wait();
    poll.stop();
    taskbar.SetVisible(false);
    FSaveForm = nullptr;
    FSaving = false;

    if (state->Saved) {
        FGifSaved = true;
        return true;
    }
    // A cancel leaves the earlier file, and with it the saved state, as it was.
    if (!state->Cancel) {
        FGifSaved = false;
        TDialogs::ShowError(state->Error);
    }
    return false;
}
