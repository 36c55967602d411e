#pragma once

// For tests that stop a recording on the real frame window: Stop then opens the editor modally. While this
// object lives, every editor that opens is noted and closed as soon as it shows, its question before
// losing the recording answered with Yes. Any other box of the program fails the running test.

#include "dialogs/DialogHook.h"
#include "editor/PreviewForm.h"
#include "gif/GifImage.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>

class TPreviewCloser : public QObject
{
public:
    TPreviewCloser() : FHook([this](const TDialogRequest& request) { return Answer(request); })
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TPreviewCloser() override { QCoreApplication::instance()->removeEventFilter(this); }

    // The number of frames of each editor that opened, in order.
    QList<int> OpenedWith;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* preview = qobject_cast<TPreviewForm*>(watched);
        if (!preview || preview == FPreview)
            return false;
        FPreview = preview;
        OpenedWith.append(preview->GifImage().Count());
        // Once its modal loop runs: closing it from inside its show would end a loop not yet started.
        QMetaObject::invokeMethod(
            this,
            [preview = QPointer<TPreviewForm>(preview)] {
                if (preview)
                    preview->reject();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QMessageBox::StandardButton Answer(const TDialogRequest& request)
    {
        if (request.Kind == TDialogKind::Confirmation && FPreview && FPreview->isVisible())
            return QMessageBox::Yes;
        QTest::qFail(qPrintable(QStringLiteral("a box came that the test did not expect: \"%1\"").arg(request.Text)),
                     __FILE__, __LINE__);
        return request.EscapeButton;
    }

    QPointer<TPreviewForm> FPreview;
    TDialogHook FHook;
};
