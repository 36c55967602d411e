#pragma once

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

class QApplication;

// The program's own hint window: every hint (a control's tooltip) is drawn here instead of by Qt's
// tooltip, in a 10-point font with a 10-pixel margin, wrapped at 300 pixels and kept for 8 seconds.
// While ProgramSettings.ShowHints is false no hint is shown at all; the setting is read at every hint.
class TProgramHint : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxWidth = 300;
    static constexpr int Margin = 10;
    static constexpr int FontPointSize = 10;
    static constexpr int HideTimeout = 8000; // ms
    // Around the wrapped text: 6 x 2 for the frame, 20 x 20 of room, 4 more in height.
    static constexpr int ExtraWidth = 6 + 20;
    static constexpr int ExtraHeight = 2 + 20 + 4;

    // Takes over every QEvent::ToolTip of the application. Call once at start, before any window exists;
    // further calls do nothing.
    static void Install(QApplication& app);
    // The hint window of the last hint, if any (it lives with the window whose control showed it).
    static TProgramHint* Current();

    explicit TProgramHint(QWidget* parent = nullptr);

    // Shows text near globalPos (the mouse position) until the mouse leaves tipRect (global coordinates),
    // a click or key press, or the timeout. Shows nothing and returns false while ShowHints is false.
    bool ActivateHint(const QPoint& globalPos, const QString& text, const QRect& tipRect);
    void HideHint();
    QString Text() const { return FText; }
    QRect TipRect() const { return FTipRect; }
    // The window size for text: the wrapped text's bounding box plus ExtraWidth x ExtraHeight.
    QSize HintSize(const QString& text) const;
    bool IsHideTimerActive() const { return FHideTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FText;
    QRect FTipRect;
    QTimer FHideTimer;
};
