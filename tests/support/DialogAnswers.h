#pragma once

// Answers the program's boxes in tests, without a screen or a timer (see TDialogHook).

#include "dialogs/DialogHook.h"

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QStringList>
#include <QTest>

#include <concepts>
#include <source_location>
#include <utility>

// While it lives, answers each box that comes with the next of its answers, in order, and keeps what
// each box asked. It never lets a test hang or pass by accident: a box beyond its answers fails the
// running test (and is answered with its escape button, so nothing waits); so does an answer that is
// no button of its box; and answers left over when it goes fail the test too: a box did not come.
class TDialogAnswers
{
public:
    // A button, or a function that looks at the request (and its built window) and returns one.
    class TAnswer
    {
    public:
        TAnswer(QMessageBox::StandardButton button) : FAnswerer([button](const TDialogRequest&) { return button; }) {}
        template <typename F>
        requires std::invocable<F, const TDialogRequest&> TAnswer(F answerer) : FAnswerer(std::move(answerer)) {}
        QMessageBox::StandardButton operator()(const TDialogRequest& request) const { return FAnswerer(request); }

    private:
        TDialogHook::TAnswerer FAnswerer;
    };

    struct TSeen
    {
        TDialogKind Kind;
        QString Caption;
        QString Text;
        QList<QMessageBox::StandardButton> Buttons;
        QMessageBox::StandardButton DefaultButton;
        QMessageBox::StandardButton EscapeButton;
    };

    // Failures are reported at the line that made the object.
    explicit TDialogAnswers(QList<TAnswer> answers = {}, std::source_location where = std::source_location::current())
        : FAnswers(std::move(answers)), FWhere(where),
          FHook([this](const TDialogRequest& request) { return Answer(request); })
    {
    }

    ~TDialogAnswers()
    {
        if (!FAnswers.isEmpty() && QTest::currentTestFunction())
            Fail(QStringLiteral("%1 answer(s) left: the box(es) expected did not come; boxes seen: [%2]")
                     .arg(FAnswers.size())
                     .arg(Texts().join(QStringLiteral("] ["))));
    }

    TDialogAnswers(const TDialogAnswers&) = delete;
    TDialogAnswers& operator=(const TDialogAnswers&) = delete;

    // One per box that came, in order.
    QList<TSeen> Seen;
    QStringList Texts() const
    {
        QStringList texts;
        for (const TSeen& seen : Seen)
            texts << seen.Text;
        return texts;
    }

    // Answers for the input dialog: types text into its line edit (replacing what it held), then OK.
    static TAnswer Type(const QString& text)
    {
        return [text](const TDialogRequest& request) {
            auto* edit = request.Window ? request.Window->findChild<QLineEdit*>(QStringLiteral("InputEdit")) : nullptr;
            if (!edit)
                return QMessageBox::Cancel;
            edit->setText(text);
            return QMessageBox::Ok;
        };
    }

private:
    QMessageBox::StandardButton Answer(const TDialogRequest& request)
    {
        Seen.append({request.Kind, request.Caption, request.Text, request.Buttons, request.DefaultButton,
                     request.EscapeButton});
        if (FAnswers.isEmpty()) {
            Fail(QStringLiteral("a box came that the test gave no answer for: \"%1\"").arg(request.Text));
            return request.EscapeButton;
        }
        const QMessageBox::StandardButton answer = FAnswers.takeFirst()(request);
        if (answer != TDialogHook::FromWindow && !request.Buttons.contains(answer)) {
            Fail(QStringLiteral("the answer %1 is no button of the box \"%2\"").arg(int(answer)).arg(request.Text));
            return request.EscapeButton;
        }
        return answer;
    }

    void Fail(const QString& message) const
    {
        QTest::qFail(qPrintable(message), FWhere.file_name(), int(FWhere.line()));
    }

    QList<TAnswer> FAnswers;
    std::source_location FWhere;
    TDialogHook FHook;
};
