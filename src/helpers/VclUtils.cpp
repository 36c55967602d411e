#include "helpers/VclUtils.h"

#include "platform/KWinKeepAbove.h"
#include "platform/WindowShape.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstring>

void TVclUtils::CreateFormHole(QWidget* form, const QRect& hole)
{
    const QRegion shape = QRegion(0, 0, form->width(), form->height()).subtracted(QRegion(hole));
    if (form->testAttribute(Qt::WA_TranslucentBackground)) {
        // The window's own transparent pixels show what is below; the input shape passes the clicks. A
        // widget mask would also keep the opening from being painted, so pixels of an earlier size would
        // stay there (XWayland shows them).
        if (form->windowHandle() && form->testAttribute(Qt::WA_WState_Created))
            TWindowShape::SetInputRegion(form->windowHandle(), shape, form);
        return;
    }
    form->setMask(shape);
}

namespace {

// Gives a window its size limits back, then goes: at the first press on it (a resize may follow), or once
// its first picture is on screen. A Wayland compositor has seen the window when the first expose has been
// painted; on X11 the compositor's XWayland takes a moment longer to show the window, so a second passes.
class TSizeLimitsRestorer : public QObject
{
public:
    TSizeLimitsRestorer(QWidget* form, QWindow* window)
        : QObject(form), FForm(form), FWindow(window), FMinimum(form->minimumSize()), FMaximum(form->maximumSize())
    {
        window->installEventFilter(this);
        form->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FForm && event->type() == QEvent::MouseButtonPress) {
            Restore();
        } else if (watched == FWindow && !FExposed &&
                   ((event->type() == QEvent::Expose && FWindow->isExposed()) || event->type() == QEvent::Hide)) {
            FExposed = true;
            // Queued: the expose paints and hands the compositor the first picture after this filter.
            const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
            QTimer::singleShot(wayland ? 0 : 1000, this, &TSizeLimitsRestorer::Restore);
        }
        return false;
    }

private:
    void Restore()
    {
        if (FRestored)
            return;
        FRestored = true;
        FWindow->removeEventFilter(this);
        FForm->removeEventFilter(this);
        FForm->setMinimumSize(FMinimum);
        FForm->setMaximumSize(FMaximum);
        deleteLater();
    }

    QWidget* FForm;
    QWindow* FWindow;
    QSize FMinimum;
    QSize FMaximum;
    bool FExposed = false;
    bool FRestored = false;
};

} // namespace

void TVclUtils::FloatWhenShown(QWidget* form)
{
    QWindow* window = form->windowHandle();
    if (!window)
        return;
    new TSizeLimitsRestorer(form, window);
    form->setFixedSize(form->size());
}

void TVclUtils::HideFormCaption(QWidget* form)
{
    if (QWindow* window = form->windowHandle())
        window->setFlags(window->flags() | Qt::FramelessWindowHint);
    else
        form->setWindowFlag(Qt::FramelessWindowHint, true);
}

bool TVclUtils::ReleaseFormMouseCapture(QWidget* form)
{
    QWindow* window = form->windowHandle();
    return window && window->startSystemMove();
}

void TVclUtils::SetStayOnTop(QWidget* form, bool onTop)
{
    // setWindowFlag() on a shown widget would destroy and re-create its native window (and hide it);
    // going through the QWindow keeps the window and only changes its state.
    if (QWindow* window = form->windowHandle()) {
        Qt::WindowFlags flags = window->flags();
        flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
        window->setFlags(flags);
        // The hint reaches X11 window managers only; Plasma on Wayland is asked through KWin.
        TKWinKeepAbove::Set(window, onTop);
    } else {
        form->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
}

QFont TVclUtils::FormFont(bool bold)
{
    // A Tahoma-like face 11 pixels high; the CJK face supplies the glyphs of the built-in texts.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

bool TVclUtils::EqualsBitmaps(const QImage& Bitmap1, const QImage& Bitmap2)
{
    if (Bitmap1.width() != Bitmap2.width() || Bitmap1.height() != Bitmap2.height() ||
        Bitmap1.format() != Bitmap2.format())
        return false;
    // The whole bytes of a row, then the bits of a last, partly used byte: a 1-bit row of 10 pixels is one
    // byte and two bits, and the rest of its second byte is padding with any content.
    const qint64 bits = qint64(Bitmap1.width()) * Bitmap1.depth();
    const qsizetype wholeBytes = qsizetype(bits / 8);
    const int restBits = int(bits % 8);
    uchar restMask = 0;
    if (restBits != 0) {
        // Mono keeps the first pixel in the highest bit, MonoLSB in the lowest.
        restMask =
            Bitmap1.format() == QImage::Format_MonoLSB ? uchar((1u << restBits) - 1) : uchar(0xFFu << (8 - restBits));
    }
    for (int y = 0; y < Bitmap1.height(); ++y) {
        const uchar* row1 = Bitmap1.constScanLine(y);
        const uchar* row2 = Bitmap2.constScanLine(y);
        if (std::memcmp(row1, row2, size_t(wholeBytes)) != 0)
            return false;
        if (restMask != 0 && ((row1[wholeBytes] ^ row2[wholeBytes]) & restMask) != 0)
            return false;
    }
    return Bitmap1.height() > 0;
}

int TVclUtils::GetPanelIndexClicked(const QList<int>& panelWidths, int x)
{
    int right = 0;
    for (int i = 0; i < panelWidths.size(); ++i) {
        right += panelWidths[i];
        if (right > x)
            return i;
    }
    return int(panelWidths.size()) - 1;
}

int TVclUtils::GetPanelIndexClicked(const QStatusBar* statusBar)
{
    QList<const QWidget*> panels;
    for (const QWidget* child : statusBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden() && !qobject_cast<const QSizeGrip*>(child))
            panels.append(child);
    }
    std::stable_sort(panels.begin(), panels.end(), [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    QList<int> widths;
    for (const QWidget* panel : panels)
        widths.append(panel->width());
    return GetPanelIndexClicked(widths, statusBar->mapFromGlobal(QCursor::pos()).x());
}
