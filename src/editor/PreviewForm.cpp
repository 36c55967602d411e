#include "editor/PreviewForm.h"

#include "dialogs/Dialogs.h"
#include "editor/EditHistory.h"
#include "editor/FrameEdits.h"
#include "editor/FrameStrip.h"
#include "editor/ImgUtils.h"
#include "editor/PreviewTexts.h"
#include "editor/SaveForm.h"
#include "gif/GifImage.h"
#include "gif/GifStreamDevice.h"
#include "helpers/StrUtils.h"
#include "helpers/SysUtils.h"
#include "shell/ProgramConfig.h"
#include "shell/Translator.h"
#include "ui_PreviewForm.h"

#include <QKeyEvent>
#include <QMovie>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace {

// The controls' texts the window's translator sets: the window's title, and each control's caption and hint.
QStringList TranslatedPaths()
{
    return {QStringLiteral(".Caption"),
            QStringLiteral("FramesGroupBox.Caption"),
            QStringLiteral("FramesGroupBox.Hint"),
            QStringLiteral("GifTrackBack.Hint"),
            QStringLiteral("ToolGroupBox.Caption"),
            QStringLiteral("ToolGroupBox.Hint"),
            QStringLiteral("DeleteButton.Hint"),
            QStringLiteral("PlayButton.Hint"),
            QStringLiteral("UndoButton.Hint"),
            QStringLiteral("InformationGroupBox.Caption"),
            QStringLiteral("InformationGroupBox.Hint"),
            QStringLiteral("PreviewGroupBox.Caption"),
            QStringLiteral("PreviewGroupBox.Hint"),
            QStringLiteral("SaveButton.Caption"),
            QStringLiteral("SaveButton.Hint"),
            QStringLiteral("InfiniteLoopCheckBox.Caption"),
            QStringLiteral("InfiniteLoopCheckBox.Hint"),
            QStringLiteral("CloseButton.Caption"),
            QStringLiteral("CloseButton.Hint"),
            QStringLiteral("StripGroupBox.Caption"),
            QStringLiteral("StripGroupBox.Hint"),
            QStringLiteral("EditGroupBox.Caption"),
            QStringLiteral("EditGroupBox.Hint"),
            QStringLiteral("UndoEditButton.Caption"),
            QStringLiteral("UndoEditButton.Hint"),
            QStringLiteral("RedoEditButton.Caption"),
            QStringLiteral("RedoEditButton.Hint"),
            QStringLiteral("TrimButton.Caption"),
            QStringLiteral("TrimButton.Hint"),
            QStringLiteral("DelayButton.Caption"),
            QStringLiteral("DelayButton.Hint"),
            QStringLiteral("MergeButton.Caption"),
            QStringLiteral("MergeButton.Hint"),
            QStringLiteral("ResizeButton.Caption"),
            QStringLiteral("ResizeButton.Hint")};
}

} // namespace

TPreviewForm::TPreviewForm(QWidget* owner, TSource source)
    : QDialog(owner), FUi(std::make_unique<Ui::TPreviewForm>()), FGifImage(std::make_unique<TGifImage>()),
      FSource(std::move(source)), FHistory(std::make_unique<TEditHistory>())
{
    FUi->setupUi(this);
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    // Group boxes have bold titles; their contents keep the window's font.
    // Both set explicitly: a font without set attributes would inherit the bold one.
    QFont bold = font(), normal = font();
    bold.setBold(true);
    normal.setBold(false);
    for (QGroupBox* box : {FUi->FramesGroupBox, FUi->ToolGroupBox, FUi->InformationGroupBox, FUi->PreviewGroupBox,
                           FUi->StripGroupBox, FUi->EditGroupBox}) {
        box->setFont(bold);
        for (QWidget* child : box->findChildren<QWidget*>())
            child->setFont(normal);
        // Under GNOME's platform theme Enter presses buttons, and a group box takes it as the press of its
        // check box even when it has none: Enter would stop at the box around the focus and never save.
        box->installEventFilter(this);
    }

    FUi->PreviewScrollBox->setWidget(FUi->PreviewContents);
    FUi->PreviewScrollBox->viewport()->setBackgroundRole(QPalette::Window);
    FUi->PreviewContents->setBackgroundRole(QPalette::Window);

    FUi->DeleteButton->setIcon(QIcon(QStringLiteral(":/icons/editor-delete.svg")));
    FUi->PlayButton->setIcon(QIcon(QStringLiteral(":/icons/editor-play.svg")));
    FUi->UndoButton->setIcon(QIcon(QStringLiteral(":/icons/editor-undo.svg")));
    FUi->SaveButton->setIcon(QIcon(QStringLiteral(":/icons/editor-save.svg")));
    FUi->CloseButton->setIcon(QIcon(QStringLiteral(":/icons/editor-close.svg")));
    // Enter acts as Save unless another button has the focus.
    FUi->SaveButton->setDefault(true);

    connect(FUi->GifTrackBack, &QSlider::valueChanged, this, &TPreviewForm::GifTrackBackChange);
    connect(FUi->GifTrackBack, &QSlider::sliderMoved, this, &TPreviewForm::ShowPositionTip);
    connect(FUi->GifTrackBack, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
    connect(FUi->DeleteButton, &QToolButton::clicked, this, &TPreviewForm::DeleteButtonClick);
    connect(FUi->PlayButton, &QToolButton::clicked, this, &TPreviewForm::PlayButtonClick);
    connect(FUi->UndoButton, &QToolButton::clicked, this, &TPreviewForm::UndoButtonClick);
    connect(FUi->SaveButton, &QPushButton::clicked, this, &TPreviewForm::SaveButtonClick);
    connect(FUi->CloseButton, &QPushButton::clicked, this, &TPreviewForm::reject);
    connect(FUi->FrameStrip, &TFrameStrip::FrameClicked, this, &TPreviewForm::SelectFrame);
    connect(FUi->UndoEditButton, &QToolButton::clicked, this, &TPreviewForm::UndoEditClick);
    connect(FUi->RedoEditButton, &QToolButton::clicked, this, &TPreviewForm::RedoEditClick);
    connect(FUi->TrimButton, &QToolButton::clicked, this, &TPreviewForm::TrimButtonClick);
    connect(FUi->DelayButton, &QToolButton::clicked, this, &TPreviewForm::DelayButtonClick);
    connect(FUi->MergeButton, &QToolButton::clicked, this, &TPreviewForm::MergeButtonClick);
    connect(FUi->ResizeButton, &QToolButton::clicked, this, &TPreviewForm::ResizeButtonClick);
    // The optimised size depends on the loop extension the save writes.
    connect(FUi->InfiniteLoopCheckBox, &QCheckBox::toggled, this, [this] {
        if (FShown) {
            StartSizeEstimate();
            UpdateInformation();
        }
    });
    CreateCommands();

    Translator = new TTranslator(this, QStringLiteral("PreviewForm"), TranslatedPaths(), PreviewText::All());

    FUi->GifTrackBack->setFocus();
}

TPreviewForm::~TPreviewForm()
{
    // The picture view must not paint from a movie whose buffer is going.
    FUi->PreviewGifImage->setMovie(nullptr);
    CancelSizeEstimate();
}

void TPreviewForm::SetGifImage(const TGifImage& gif)
{
    FGifImage->Assign(gif);
    FHistory->Clear();
    FAnchor = 0;
    FUi->FrameStrip->StripModel()->SetAnimation(FGifImage.get());
}

void TPreviewForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous() && !FShown) {
        FShown = true;
        FormShow();
    }
}

void TPreviewForm::FormShow()
{
    RefreshPreview();
}

void TPreviewForm::RefreshPreview()
{
    QSlider* slider = FUi->GifTrackBack;
    const int count = FGifImage->Count();
    // Without frames the slider keeps a range of one position and nothing acts on it.
    slider->setMinimum(1);
    slider->setMaximum(std::max(1, count));
    slider->setEnabled(count > 0);
    FUi->DeleteButton->setEnabled(count > 0);
    FUi->PlayButton->setEnabled(count > 0);
    FUi->SaveButton->setEnabled(count > 0);
    FAnchor = std::clamp(FAnchor, 0, std::max(0, count - 1));
    UpdateCommands();
    // The edits keep the strip in step; an animation changed from outside (through GifImage()) makes it anew.
    if (FUi->FrameStrip->StripModel()->rowCount() != count)
        FUi->FrameStrip->StripModel()->SetAnimation(FGifImage.get(), false);

    FGifSize = TImgUtils::SizeOfGif(*FGifImage);
    StartSizeEstimate();
    UpdateInformation();

    if (count > 0 && !FGifImage->Frame(0).LoopExtension())
        FGifImage->Frame(0).AddLoopExtension(0);

    ShowSelection();
    ShowAnimation();
}

void TPreviewForm::UpdateInformation()
{
    // Frames and size, as they always were; below, the duration and whether the optimised size is still coming.
    // The frame count with the culture's digit grouping and the size with its units' names: the count takes the
    // text's %d as written.
    QStringList units;
    for (const QString& unit : PreviewText::SizeUnits())
        units << Translator->GetText(unit);
    QString text = TStrUtils::FillPlaces(
        Translator->GetText(PreviewText::Information).replace(QStringLiteral("%d"), QStringLiteral("%s")), {},
        {QLocale().toString(FGifImage->Count()), TSysUtils::FormatByteSize(ShownSize(), units)});
    const QString seconds = QLocale().toString(TFrameEdits::Duration(*FGifImage) / 100.0, 'f', 2);
    text += u'\n' + TStrUtils::FillPlaces(Translator->GetText(PreviewText::Duration), {}, {seconds});
    if (ProgramSettings.OptimizeGifOnSave && FGifImage->Count() > 0 && !OptimizedSizeReady())
        text += QStringLiteral(" · ") + Translator->GetText(PreviewText::Optimizing);
    FUi->InformationLabel->setText(text);
}

qint64 TPreviewForm::ShownSize() const
{
    return ProgramSettings.OptimizeGifOnSave && FOptimizedSize >= 0 ? FOptimizedSize : FGifSize;
}

void TPreviewForm::ShowAnimation()
{
    QLabel* view = FUi->PreviewGifImage;
    view->setMovie(nullptr);
    FMovie.reset();
    FMovieDevice.reset();
    view->clear();
    if (FGifImage->Count() > 0)
        FMovieDevice = std::make_unique<TGifStreamDevice>(*FGifImage);
    if (FMovieDevice && FMovieDevice->isOpen()) {
        // Qt's reader plays the frames with their delays and loops as the loop extension says.
        FMovie = std::make_unique<QMovie>(FMovieDevice.get(), QByteArray("gif"));
        FMovie->setCacheMode(QMovie::CacheNone);
        view->setMovie(FMovie.get());
        FMovie->start();
        view->resize(FGifImage->ScreenSize());
    } else {
        view->resize(1, 1);
    }
    FUi->PreviewContents->resize(view->width() + 6, view->height() + 6);
}

QByteArray TPreviewForm::PlayingAnimation() const
{
    try {
        return FMovie ? FMovieDevice->Contents() : QByteArray();
    } catch (const std::exception&) {
        return QByteArray();
    }
}

void TPreviewForm::ShowStill(int index)
{
    if (index < 0 || index >= FGifImage->Count())
        return;
    QLabel* view = FUi->PreviewGifImage;
    view->setMovie(nullptr);
    FMovie.reset();
    FMovieDevice.reset();
    const TGifFrame& frame = FGifImage->Frame(index);
    try {
        view->setPixmap(QPixmap::fromImage(frame.StillPicture()));
    } catch (const std::exception& e) {
        // A frame that cannot be read back: its place says why, the others still show.
        view->setText(QString::fromLocal8Bit(e.what()));
    }
    view->resize(frame.Width(), frame.Height());
    FUi->PreviewContents->resize(view->width() + 6, view->height() + 6);
}

void TPreviewForm::GifTrackBackChange(int position)
{
    if (!FSkipStill)
        ShowStill(position - 1);
    // The user moved the slider: one frame is selected.
    if (!FSyncing) {
        FAnchor = position - 1;
        ShowSelection();
    }
}

void TPreviewForm::ShowPositionTip(int position)
{
    // The position left of the thumb while it is dragged.
    QSlider* slider = FUi->GifTrackBack;
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = position;
    option.sliderValue = position;
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QString text = QString::number(position);
    const int textWidth = QFontMetrics(QToolTip::font()).horizontalAdvance(text);
    const QPoint at = slider->mapToGlobal(QPoint(handle.left() - textWidth - 16, handle.top()));
    QToolTip::showText(at, text, slider);
}

void TPreviewForm::PlayButtonClick()
{
    ShowAnimation();
}

void TPreviewForm::UndoButtonClick()
{
    const TGifImage* source = FSource ? FSource() : nullptr;
    if (!source || FSaving)
        return;
    // The saved state stays as it was: resetting is no deletion.
    const bool saved = FGifSaved;
    Edit([source](TGifImage& gif) { gif.Assign(*source); }, CurrentFrame());
    FGifSaved = saved;
}

void TPreviewForm::DeleteButtonClick()
{
    const int count = FGifImage->Count();
    if (count <= 1 || FSaving)
        return;
    const auto [first, last] = Selection();
    // Never below one frame: deleting every frame deletes nothing.
    if (last - first + 1 >= count)
        return;
    if (count == 2 && !TDialogs::Confirm(Translator->GetText(PreviewText::TwoFrames), TDefaultButton::Yes))
        return;
    Edit([first, last](TGifImage& gif) { TFrameEdits::DeleteRange(gif, first, last); }, first);
}

bool TPreviewForm::FormCloseQuery()
{
    return FGifSaved || TDialogs::Confirm(Translator->GetText(PreviewText::CloseUnsaved), TDefaultButton::No);
}

void TPreviewForm::FormClose()
{
    FUi->PreviewGifImage->setMovie(nullptr);
    FMovie.reset();
    FMovieDevice.reset();
    CancelSizeEstimate();
    FUi->FrameStrip->StripModel()->SetAnimation(nullptr, false);
    FHistory->Clear();
    FGifImage->Clear();
}

void TPreviewForm::reject()
{
    // During a save (or an edit in the background) a close cancels it and comes back once the worker has stopped.
    if (FSaving) {
        FCloseAfterSave = true;
        if (FSaveForm)
            FSaveForm->reject();
        if (FEditCancel)
            *FEditCancel = true;
        return;
    }
    if (!FormCloseQuery())
        return;
    FormClose();
    QDialog::reject();
}

void TPreviewForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        TDialogs::OpenHelp();
        event->accept();
        return;
    }
    // Enter goes to the default button (Save), Esc to reject (Close).
    QDialog::keyPressEvent(event);
}

bool TPreviewForm::eventFilter(QObject* watched, QEvent* event)
{
    // (Installed on the group boxes only.) Ignored and taken from the box, the key goes on to the window.
    if (event->type() == QEvent::KeyPress) {
        const auto* box = qobject_cast<QGroupBox*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (box && !box->isCheckable() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            event->ignore();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPreviewForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && Translator && FShown)
        UpdateInformation();
}
