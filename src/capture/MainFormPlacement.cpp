// Exact placement of the frame window: the opening's size on the border while the window moves or changes
// size, arrow keys, and the box for the opening's exact size.
#include "capture/MainForm.h"

#include "capture/MainFormTexts.h"
#include "dialogs/OpeningSizeForm.h"
#include "processing/FrameGeometry.h"
#include "shell/Translator.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// How long the size stays on the border after the last move or size.
constexpr int SizeShownFor = 1500; // ms

} // namespace

QSize TMainForm::OpeningSize() const
{
    return (QSizeF(TFrameGeometry::HoleRect(size()).size()) * devicePixelRatioF()).toSize();
}

void TMainForm::SetOpeningSize(const QSize& pixels)
{
    const QSize logical = (QSizeF(pixels) / devicePixelRatioF()).toSize();
    resize(TFrameGeometry::OuterSize(logical).expandedTo(minimumSize()));
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    NoteOpeningSize();
    QWidget::moveEvent(event);
}

void TMainForm::NoteOpeningSize()
{
    // While recording the window stays where it is, and the border keeps to its counter.
    if (!FPlaced || FIsCapturing || !FSizeTimer)
        return;
    FShowSize = true;
    FSizeTimer->start(SizeShownFor);
    update();
}

void TMainForm::DrawOpeningSize(QPainter& painter) const
{
    // On the wide right border between the button and the counter, never over the opening.
    const QRect hole = TFrameGeometry::HoleRect(size());
    const QRect border(hole.right() + 1, 36, width() - hole.right() - 1, height() - 36 - 24);
    if (border.height() < 10 || border.width() < 10)
        return;
    const QSize opening = OpeningSize();
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString text = QStringLiteral("%1\n×\n%2").arg(opening.width()).arg(opening.height());
    painter.drawText(border, Qt::AlignCenter,
                     painter.fontMetrics().height() * 3 <= border.height()
                         ? text
                         : QStringLiteral("%1×%2").arg(opening.width()).arg(opening.height()));
}

void TMainForm::DrawWaitingForScreen(QPainter& painter) const
{
    // The right border is the only wide part that is not the opening: the text runs down along it.
    const QRect hole = TFrameGeometry::HoleRect(size());
    const QRect border(hole.right() + 1, 36, width() - hole.right() - 1, height() - 36 - 6);
    if (border.height() < 20 || border.width() < 10)
        return;
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(11);
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.translate(border.center());
    painter.rotate(90);
    const QRect along(-border.height() / 2, -border.width() / 2, border.height(), border.width());
    painter.drawText(along, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(Translator->GetText(MainFormText::WaitingForScreen),
                                                      Qt::ElideRight, along.width()));
    painter.restore();
}

bool TMainForm::PlacementKey(const QKeyEvent* event)
{
    QPoint step;
    switch (event->key()) {
    case Qt::Key_Left:
        step = {-1, 0};
        break;
    case Qt::Key_Right:
        step = {1, 0};
        break;
    case Qt::Key_Up:
        step = {0, -1};
        break;
    case Qt::Key_Down:
        step = {0, 1};
        break;
    default:
        return false;
    }
    // The recording's rectangle stays put while it records or counts down.
    if (FIsCapturing || FCountdownPending || FIsProcessing)
        return true;
    if (event->modifiers() & Qt::ShiftModifier)
        step *= 10;
    if (event->modifiers() & Qt::ControlModifier)
        resize(QSize(width() + step.x(), height() + step.y()).expandedTo(minimumSize()));
    else
        move(pos() + step);
    return true;
}

void TMainForm::SizeActionExecute()
{
    const QSize minimum = OpeningSize().boundedTo(
        (QSizeF(TFrameGeometry::HoleRect(minimumSize()).size()) * devicePixelRatioF()).toSize());
    const QSize desktop = screen() ? screen()->virtualSize() * devicePixelRatioF() : QSize(65535, 65535);
    TOpeningSizeForm box(this, OpeningSize(), minimum.expandedTo(QSize(1, 1)), desktop);
    if (box.exec() == QDialog::Accepted)
        SetOpeningSize(box.OpeningSize());
}
