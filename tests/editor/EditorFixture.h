#pragma once

// Small animations and the driving of the editor's modal dialogs for the editor's tests.

#include "editor/PreviewForm.h"
#include "gif/GifImage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRandomGenerator>

#include <functional>

inline QColor ColourOf(int frame)
{
    return QColor(10 * frame, 100, 200);
}

// `count` frames of 40 x 30, frame i filled with the colour (10 * i, 100, 200), each with a delay of 15 as
// the processing gives them.
inline TGifImage MakeAnimation(int count, bool sameColour = false)
{
    TGifImage gif;
    for (int i = 0; i < count; ++i) {
        QImage bitmap(40, 30, QImage::Format_RGB32);
        bitmap.fill(ColourOf(sameColour ? 0 : i));
        gif.Add(bitmap).AddGraphicControlExtension().Delay = 15;
    }
    return gif;
}

// Frames of 200 x 150 in 200 colours, a band of noise moving over a still picture: enough work that a
// save takes a good many frames' time.
inline TGifImage MakeBusyAnimation(int count)
{
    TGifImage gif;
    QImage bitmap(200, 150, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 200; ++i)
        table << qRgb(i, (i * 5) & 255, (i * 11) & 255);
    bitmap.setColorTable(table);
    QRandomGenerator rng(7);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            bitmap.setPixel(x, y, uint((x / 9 + y / 5) % 200));
    for (int i = 0; i < count; ++i) {
        for (int y = (i * 7) % 120; y < (i * 7) % 120 + 30; ++y)
            for (int x = 0; x < 200; ++x)
                bitmap.setPixel(x, y, rng.bounded(200u));
        gif.Add(bitmap).AddGraphicControlExtension().Delay = 15;
    }
    return gif;
}

// Answers every modal dialog that shows while it lives, in order, with the next of `answers`; each answer
// must close its dialog. Keeps what it saw for checks after the modal calls returned. For the save dialog
// and the question it asks itself before overwriting: the program's own boxes never show in tests, they
// are answered through TDialogAnswers.
class TModalAnswers : public QObject
{
public:
    using TAnswer = std::function<void(QWidget*)>;

    explicit TModalAnswers(QList<TAnswer> answers) : FAnswers(std::move(answers))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TModalAnswers() override { QCoreApplication::instance()->removeEventFilter(this); }

    // One entry per dialog seen: a message box's text, otherwise the dialog's class name.
    QStringList Texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* modal = qobject_cast<QDialog*>(watched);
        // The editor itself may be modal: only dialogs above it are answered; the save's progress dialog
        // goes by itself.
        if (!modal || !modal->isWindow() || !modal->isModal() || qobject_cast<TPreviewForm*>(modal) ||
            modal->objectName() == QLatin1String("SaveForm") || modal == FLast)
            return false;
        FLast = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            Texts.append(box->text());
        else
            Texts.append(QString::fromLatin1(modal->metaObject()->className()));
        TAnswer answer = FAnswers.isEmpty() ? TAnswer([](QWidget* widget) { widget->close(); }) : FAnswers.takeFirst();
        // Answered once the dialog's modal loop runs; an answer may open the next dialog (the question
        // before overwriting), which comes here in turn.
        QMetaObject::invokeMethod(
            this,
            [answer, target = QPointer<QWidget>(modal)] {
                if (target)
                    answer(target);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QList<TAnswer> FAnswers;
    QPointer<QWidget> FLast;
};

inline TModalAnswers::TAnswer Answer(QMessageBox::StandardButton button)
{
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && box->button(button))
            box->button(button)->click();
        else
            modal->close();
    };
}

// Types `name` into the save dialog and confirms it.
inline TModalAnswers::TAnswer SaveAs(const QString& name)
{
    return [name](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->selectFile(name);
            // selectFile leaves the name box alone while it has the focus: type the name as a user does.
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(name);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, which checks the name
        } else {
            modal->close();
        }
    };
}

inline TModalAnswers::TAnswer Cancel()
{
    return [](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    };
}
