// Saving the edited animation: the file dialog, the optional optimisation, looping or playing once, the
// comment, and the write.
#include "editor/PreviewForm.h"
#include "editor/PreviewTexts.h"

#include "dialogs/Dialogs.h"
#include "gif/GifImage.h"
#include "shell/ProgramConfig.h"
#include "shell/Translator.h"
#include "shell/Version.h"
#include "ui_PreviewForm.h"

#include <QFileDialog>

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

void TPreviewForm::SaveButtonClick()
{
    // Nothing to save: a GIF without images is no file any reader accepts.
    if (FGifImage->Count() == 0)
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

    FGifSaved = true;
    // The file gets an optimised copy: optimised frames depend on the frames before them, so the editor's
    // own frames stay as processing left them for Delete, Undo, Play and the size.
    TGifImage copy(*FGifImage);
    if (ProgramSettings.OptimizeGifOnSave)
        copy.Optimize(TGifOptimizeOptions{.Crop = true, .Merge = true});
    TGifFrame& first = copy.Frame(0);
    if (!FUi->InfiniteLoopCheckBox->isChecked())
        RemoveLoopExtensions(first);
    else if (!first.LoopExtension())
        first.AddLoopExtension(0);
    if (!first.CommentExtension())
        first.AddCommentExtension(CommentText());

    // The write replaces the file only once it is complete; on failure the recording is still unsaved.
    QString error;
    if (!copy.SaveToFile(fileName, &error)) {
        FGifSaved = false;
        TDialogs::ShowError(error);
    }
}
