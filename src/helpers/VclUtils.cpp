#include "helpers/VclUtils.h"

#include <QRegion>
#include <QWidget>
#include <QWindow>

void TVclUtils::CreateFormHole(QWidget* form, const QRect& hole)
{
    const QRegion whole(0, 0, form->width(), form->height());
    form->setMask(whole.subtracted(QRegion(hole)));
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
