#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class QDialog;

enum class TDialogKind
{
    Plain,
    Information,
    Error,
    Confirmation,
    Input
};

// What one of the program's boxes asks, as it stands built and about to be shown.
struct TDialogRequest
{
    TDialogKind Kind = TDialogKind::Plain;
    QString Caption;
    // The message, or the input dialog's prompt.
    QString Text;
    // Every button of the box (their order on screen is the style's).
    QList<QMessageBox::StandardButton> Buttons;
    QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
    // What Esc and the close box answer; NoButton when neither closes the box.
    QMessageBox::StandardButton EscapeButton = QMessageBox::NoButton;
    // The box itself, not yet shown: a QMessageBox, or the input dialog (its line edit is "InputEdit").
    QDialog* Window = nullptr;
};

// Lets tests answer the program's boxes without a screen or a timer. Every box of the program asks
// Answer before it is shown; while a hook lives its answerer decides instead of the user.
//
// The answerer returns the button pressed: for the input dialog Ok (the line edit's text is taken, so
// type into it first) or Cancel. FromWindow instead lets the box answer itself: the answerer may
// show() it, press keys into it and close it, and the box's own answer counts as after exec(); a box
// that the answerer left open counts as closed with its close box.
//
// Hooks nest: the one made last answers, and the one before it answers again once it is gone.
// UI thread only.
class TDialogHook
{
public:
    using TAnswerer = std::function<QMessageBox::StandardButton(const TDialogRequest&)>;
    static constexpr QMessageBox::StandardButton FromWindow = QMessageBox::NoButton;

    explicit TDialogHook(TAnswerer answerer);
    ~TDialogHook();
    TDialogHook(const TDialogHook&) = delete;
    TDialogHook& operator=(const TDialogHook&) = delete;

    // The answer of the hook in place, or nothing when there is none (the box is then shown as usual).
    static std::optional<QMessageBox::StandardButton> Answer(const TDialogRequest& request);

private:
    TAnswerer FAnswerer;
    TDialogHook* FPrevious;
};
