#include "dialogs/ProgramHint.h"

#include "shell/ProgramConfig.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QToolTip>

namespace {

QPointer<TProgramHint> CurrentHint;

struct THintSource
{
    QString Text;
    QRect Rect; // in the widget's coordinates
};

// The hint that widget has at pos: an item's or a menu entry's where the widget holds several,
// otherwise the widget's own tooltip.
THintSource HintAt(QWidget* widget, const QPoint& pos)
{
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        // A menu entry's tooltip defaults to its text; only an explicit one is a hint.
        QAction* action = menu->actionAt(pos);
        if (action && menu->toolTipsVisible() && action->toolTip() != action->iconText())
            return {action->toolTip(), menu->actionGeometry(action)};
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
               view && view->viewport() == widget) {
        const QModelIndex index = view->indexAt(pos);
        const QString text = index.data(Qt::ToolTipRole).toString();
        if (!text.isEmpty())
            return {text, view->visualRect(index)};
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        const int tab = tabs->tabAt(pos);
        if (tab >= 0 && !tabs->tabToolTip(tab).isEmpty())
            return {tabs->tabToolTip(tab), tabs->tabRect(tab)};
    }
    return {widget->toolTip(), widget->rect()};
}

QString PlainHintText(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Application-wide: turns every tooltip request into a TProgramHint, and hides the hint the way a
// tooltip goes away (leaving the control, a click, a key, the wheel).
class TProgramHintFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip:
            return ToolTip(watched, static_cast<QHelpEvent*>(event));
        case QEvent::Leave:
            if (watched == FSource)
                Hide();
            break;
        case QEvent::MouseMove:
            if (CurrentHint && CurrentHint->isVisible() &&
                !CurrentHint->TipRect().contains(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()))
                Hide();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::WindowDeactivate:
            Hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool ToolTip(QObject* watched, QHelpEvent* event)
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        if (!ProgramSettings.ShowHints) {
            // Taken here so that neither the control nor its parents show Qt's own tooltip.
            Hide();
            QToolTip::hideText();
            event->accept();
            return true;
        }
        const THintSource hint = HintAt(widget, event->pos());
        if (hint.Text.isEmpty())
            return false; // the control may still have one of its own; otherwise its parent is asked
        QWidget* window = widget->window();
        if (!CurrentHint || FHintOwner != window) {
            // Top-level of its own, so that no window's font, palette or style sheet reaches it, but
            // gone with the window it belongs to, so that it never outlives the widgets.
            delete CurrentHint;
            CurrentHint = new TProgramHint;
            TProgramHint* created = CurrentHint;
            connect(window, &QObject::destroyed, created, [created] { delete created; });
            FHintOwner = window;
        }
        const QRect tipRect(widget->mapToGlobal(hint.Rect.topLeft()), hint.Rect.size());
        CurrentHint->ActivateHint(event->globalPos(), PlainHintText(hint.Text), tipRect);
        FSource = widget;
        event->accept();
        return true;
    }

    void Hide()
    {
        if (CurrentHint)
            CurrentHint->HideHint();
        FSource = nullptr;
    }

    QPointer<QWidget> FSource;
    QPointer<QWidget> FHintOwner;
};

} // namespace

void TProgramHint::Install(QApplication& app)
{
    static const QString filterName = QStringLiteral("ProgramHintFilter");
    if (app.findChild<QObject*>(filterName, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new TProgramHintFilter(&app);
    filter->setObjectName(filterName);
    app.installEventFilter(filter);
}

TProgramHint* TProgramHint::Current()
{
    return CurrentHint;
}

TProgramHint::TProgramHint(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::BypassGraphicsProxyWidget)
{
    setObjectName(QStringLiteral("ProgramHint"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont hintFont = QToolTip::font();
    hintFont.setPointSize(FontPointSize);
    setFont(hintFont);
    setPalette(QToolTip::palette());
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    FHideTimer.setSingleShot(true);
    connect(&FHideTimer, &QTimer::timeout, this, &TProgramHint::HideHint);
}

QSize TProgramHint::HintSize(const QString& text) const
{
    const QRect textRect = fontMetrics().boundingRect(QRect(0, 0, MaxWidth, 1 << 20), Qt::TextWordWrap, text);
    return {textRect.width() + ExtraWidth, textRect.height() + ExtraHeight};
}

bool TProgramHint::ActivateHint(const QPoint& globalPos, const QString& text, const QRect& tipRect)
{
    // Read at every hint, so a change in the options applies from the next hint on.
    if (!ProgramSettings.ShowHints) {
        HideHint();
        return false;
    }
    FText = text;
    FTipRect = tipRect;
    const QSize size = HintSize(text);

    // Below and right of the pointer, kept on its screen (above the pointer when there is no room below).
    QPoint place = globalPos + QPoint(2, 16);
    const QScreen* screen = QGuiApplication::screenAt(globalPos);
    const QRect area = (screen ? screen : this->screen())->availableGeometry();
    if (place.x() + size.width() > area.right() + 1)
        place.setX(area.right() + 1 - size.width());
    if (place.y() + size.height() > area.bottom() + 1)
        place.setY(globalPos.y() - size.height() - 4);
    place.setX(qMax(place.x(), area.left()));
    place.setY(qMax(place.y(), area.top()));

    setGeometry(QRect(place, size));
    show();
    raise();
    update();
    FHideTimer.start(HideTimeout);
    return true;
}

void TProgramHint::HideHint()
{
    FHideTimer.stop();
    hide();
}

void TProgramHint::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelTipLabel, &frame, &painter, this);
    // Drawn as it stands: a hint has no keyboard accelerator, so '&' is shown, not turned into one.
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawText(QRect(QPoint(Margin, Margin), rect().bottomRight()), Qt::TextWordWrap, FText);
}
