#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

class QWidget;

enum class TDefaultButton
{
    Yes,
    No
};

// The program's only message box. Every box is modal, stays on top (the frame window does too), is
// parented to the active window and never has a Help button. The captions are properties so that the
// module's translator can rewrite them ("MessageDlg.ErrorCaption", "MessageDlg.YesCaption", ...).
class TMessageDlg : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ErrorCaption MEMBER FErrorCaption)
    Q_PROPERTY(QString InformationCaption MEMBER FInformationCaption)
    Q_PROPERTY(QString ConfirmationCaption MEMBER FConfirmationCaption)
    Q_PROPERTY(QString YesCaption MEMBER FYesCaption)
    Q_PROPERTY(QString NoCaption MEMBER FNoCaption)
    Q_PROPERTY(QString OKCaption MEMBER FOKCaption)
    Q_PROPERTY(QString CancelCaption MEMBER FCancelCaption)
    Q_PROPERTY(QString HelpCaption MEMBER FHelpCaption)
    Q_PROPERTY(QString AbortCaption MEMBER FAbortCaption)
    Q_PROPERTY(QString RetryCaption MEMBER FRetryCaption)
    Q_PROPERTY(QString IgnoreCaption MEMBER FIgnoreCaption)
    Q_PROPERTY(QString AllCaption MEMBER FAllCaption)
    Q_PROPERTY(QString NoToAllCaption MEMBER FNoToAllCaption)
    Q_PROPERTY(QString YesToAllCaption MEMBER FYesToAllCaption)
    Q_PROPERTY(QString CloseCaption MEMBER FCloseCaption)

public:
    enum class TKind
    {
        Plain,
        Information,
        Error,
        Confirmation
    };

    explicit TMessageDlg(QObject* parent = nullptr);

    // A plain message with OK and no icon.
    void ShowMessage(const QString& text);
    // An error with OK. The text is shown as it stands (callers translate their own frame around it).
    void ShowError(const QString& text);
    // Yes and No; true only when the user answers Yes. Esc and the close box answer No.
    bool Confirm(const QString& text, TDefaultButton defaultButton);

    // The general box behind the three above. Esc and the close box answer Cancel, or No when there is
    // no Cancel, or the only button; with neither the box cannot be closed that way. A TDialogHook in
    // place answers instead of the user.
    QMessageBox::StandardButton Execute(TKind kind, const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton);

    QString Caption(TKind kind) const;
    QString ButtonCaption(QMessageBox::StandardButton button) const;

    // The window a dialog belongs to: the active modal dialog, else the active window (may be none).
    static QWidget* PopupParent();
    // Every box and the input dialog stay on top of other windows.
    static void MakeStayOnTop(QWidget& dialog);

private:
    QString FErrorCaption;
    QString FInformationCaption;
    QString FConfirmationCaption;
    QString FYesCaption;
    QString FNoCaption;
    QString FOKCaption;
    QString FCancelCaption;
    QString FHelpCaption;
    QString FAbortCaption;
    QString FRetryCaption;
    QString FIgnoreCaption;
    QString FAllCaption;
    QString FNoToAllCaption;
    QString FYesToAllCaption;
    QString FCloseCaption;
};
