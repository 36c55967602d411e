#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <memory>

// Answers the next message box the program shows (with its only button) and hands back its text,
// filled once the box has been answered. The watch ends with scope, so a box that never came cannot
// catch a later test's. The one place that knows how a test reaches the program's message boxes.
inline std::shared_ptr<QString> AnswerNextMessage(QObject* scope)
{
    auto text = std::make_shared<QString>();
    auto* timer = new QTimer(scope);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        *text = box->text();
        const QList<QAbstractButton*> buttons = box->buttons();
        if (buttons.size() == 1)
            buttons.first()->click();
        else
            box->reject(); // not the box we expect: the test sees its text and fails
    });
    timer->start(10);
    return text;
}
