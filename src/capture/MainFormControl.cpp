// The frame window's commands from outside the window: keys on the whole desktop, commands of a later copy
// of the program, and the countdown before a recording.
#include "capture/MainForm.h"

#include "capture/MainFormTexts.h"
#include "dialogs/ProgramHint.h"
#include "helpers/StrUtils.h"
#include "helpers/VclUtils.h"
#include "platform/GlobalKeys.h"
#include "processing/FrameGeometry.h"
#include "shell/ProgramConfig.h"
#include "shell/Translator.h"

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <array>

namespace {

// How long the opening stays clear after the last digit before the first frame is taken: the window
// system shows the opening without the digit by then.
constexpr int ClearDelay = 250; // ms

} // namespace

void TMainForm::ApplyCaptureKeys()
{
    const TProgramSettings& s = ProgramSettings;
    const std::array<std::pair<QAction*, QString>, 3> keys{{{StartCaptureAction, s.StartCaptureKey},
                                                            {PauseCaptureAction, s.PauseCaptureKey},
                                                            {StopCaptureAction, s.StopCaptureKey}}};
    QStringList inUse;
    for (int id = 0; id < int(keys.size()); ++id) {
        QAction* action = keys[id].first;
        action->setShortcut(QKeySequence::fromString(keys[id].second, QKeySequence::PortableText));
        FGlobalKeys->Release(id);
        // Each key is tried now, while nothing records: a key that is taken is told before it is needed,
        // not when a recording starts and a hint would stand over the opening.
        if (s.GlobalCaptureKeys && !action->shortcut().isEmpty() &&
            FGlobalKeys->Grab(id, action->shortcut()) == TGlobalKeys::TGrab::InUse)
            inUse += action->shortcut().toString(QKeySequence::NativeText);
    }
    FKeysInUse = inUse.join(QStringLiteral(", "));
    if (FKeysInUse.isEmpty())
        FKeysInUseTold.clear();
    UpdateActions();
    if (isVisible())
        ShowKeysInUse();
}

void TMainForm::SyncGlobalKeys()
{
    if (!FGlobalKeys)
        return;
    const std::array<QAction*, 3> actions{StartCaptureAction, PauseCaptureAction, StopCaptureAction};
    for (int id = 0; id < int(actions.size()); ++id) {
        // So F9 and F10 stay with the user's other programs whenever nothing records.
        if (ProgramSettings.GlobalCaptureKeys && actions[id]->isEnabled() && !actions[id]->shortcut().isEmpty())
            FGlobalKeys->Grab(id, actions[id]->shortcut());
        else
            FGlobalKeys->Release(id);
    }
}

void TMainForm::GlobalKeyActivated(int id)
{
    const std::array<QAction*, 3> actions{StartCaptureAction, PauseCaptureAction, StopCaptureAction};
    if (id >= 0 && id < int(actions.size()) && actions[id]->isEnabled() && !QApplication::activeModalWidget())
        actions[id]->trigger();
}

void TMainForm::ShowKeysInUse()
{
    if (FKeysInUse.isEmpty() || FKeysInUse == FKeysInUseTold || !isVisible())
        return;
    FKeysInUseTold = FKeysInUse;
    QString text = Translator->GetText(MainFormText::KeysInUse);
    if (!text.contains(QLatin1String("%s")))
        text += QStringLiteral(" %s");
    text = TStrUtils::FillPlaces(text, {}, {FKeysInUse});
    if (!FKeysHint)
        FKeysHint = new TProgramHint(this);
    // Beside the button, where the keys are listed in the menu.
    const QRect button(CaptureButton->mapToGlobal(QPoint(0, 0)), CaptureButton->size());
    FKeysHint->ActivateHint(button.bottomLeft(), text, frameGeometry());
}

void TMainForm::ExecuteCommand(const QString& name)
{
    // A box or dialog of the program is open (options, a question): a recording would start under it.
    if (QApplication::activeModalWidget())
        return;
    if (name == QLatin1String("start")) {
        // Only starts: a countdown under way goes on.
        if (!FCountdownPending && StartCaptureAction->isEnabled())
            StartCaptureAction->trigger();
    } else if (name == QLatin1String("pause")) {
        if (PauseCaptureAction->isEnabled())
            PauseCaptureAction->trigger();
    } else if (name == QLatin1String("stop")) {
        if (StopCaptureAction->isEnabled())
            StopCaptureAction->trigger();
    } else if (name == QLatin1String("toggle")) {
        CaptureButtonClick();
    }
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && FCountdownPending) {
        CancelCountdown();
        return;
    }
    if (PlacementKey(event))
        return;
    QWidget::keyPressEvent(event);
}

void TMainForm::BeginCountdown(int seconds)
{
    FCountdownPending = true;
    FCountdown = seconds;
    FCountdownTimer->start(1000);
    UpdateShape();
    update();
    UpdateActions();
}

void TMainForm::CountdownTick()
{
    if (!FCountdownPending)
        return;
    if (FCountdown == 0) {
        FCountdownPending = false;
        BeginCapture();
        UpdateActions();
        return;
    }
    --FCountdown;
    UpdateShape();
    // Drawn now, not at the next paint: the pause after the last digit counts from here.
    repaint();
    FCountdownTimer->start(FCountdown > 0 ? 1000 : ClearDelay);
}

void TMainForm::CancelCountdown()
{
    FCountdownTimer->stop();
    FCountdownPending = false;
    FCountdown = 0;
    UpdateShape();
    update();
    UpdateActions();
}

void TMainForm::UpdateShape()
{
    const QRect hole = TFrameGeometry::HoleRect(size());
    if (FCountdown <= 0 || FSeeThrough || hole.isEmpty()) {
        // A see-through window paints the digit in its transparent opening: the shape only passes clicks.
        TVclUtils::CreateFormHole(this, hole);
        return;
    }
    // The digit is part of the window, so that it shows over the opening while the rest stays open.
    QBitmap shape(size());
    shape.fill(Qt::color1);
    QPainter painter(&shape);
    painter.fillRect(hole, Qt::color0);
    DrawCountdown(painter, Qt::color1);
    painter.end();
    setMask(shape);
}

void TMainForm::DrawCountdown(QPainter& painter, const QColor& color) const
{
    const QRect hole = TFrameGeometry::HoleRect(size());
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(std::max(8, std::min(hole.height() * 2 / 3, hole.width() / 2)));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(hole, Qt::AlignCenter, QString::number(FCountdown));
}
