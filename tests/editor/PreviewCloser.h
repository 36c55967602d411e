#pragma once

// For tests that stop a recording on the real frame window: Stop then opens the editor modally. While this
// object lives, every editor that opens is noted and closed, its question before losing the recording
// answered with Yes.

#include "editor/PreviewForm.h"
#include "gif/GifImage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class TPreviewCloser : public QObject
{
public:
    TPreviewCloser()
    {
        connect(&FTimer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto* preview = qobject_cast<TPreviewForm*>(modal)) {
                if (preview == FPreview)
                    return;
                FPreview = preview;
                OpenedWith.append(preview->GifImage().Count());
                // From the event loop: closing runs a modal question this timer must answer.
                QMetaObject::invokeMethod(
                    this,
                    [preview = QPointer<TPreviewForm>(preview)] {
                        if (preview)
                            preview->reject();
                    },
                    Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && FPreview && FPreview->isVisible()) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
            }
        });
        FTimer.start(10);
    }

    // The number of frames of each editor that opened, in order.
    QList<int> OpenedWith;

private:
    QTimer FTimer;
    QPointer<TPreviewForm> FPreview;
};
