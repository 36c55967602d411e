/*
 * Shows each message box of the program through one routine, Execute, with the captions held as
 * properties so a translator can replace them. ShowMessage, ShowError and Confirm pick a kind and
 * a set of buttons. Execute builds a plain-text QMessageBox, adds the requested buttons with the
 * current captions and picks the default and escape buttons. It then lets TDialogHook answer or
 * runs the box itself. Caption and ButtonCaption map kinds and buttons to the current texts.
 */
#include "dialogs/MessageDlg.h"

#include "dialogs/DialogHook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

TMessageDlg::TMessageDlg(QObject* parent)
    : QObject(parent), FErrorCaption(QStringLiteral("对不起, 发生了错误…")),
      FInformationCaption(QStringLiteral("请注意此信息")), FConfirmationCaption(QStringLiteral("请确认...")),
      FYesCaption(QStringLiteral("Yes")), FNoCaption(QStringLiteral("No")), FOKCaption(QStringLiteral("OK")),
      FCancelCaption(QStringLiteral("取消")), FHelpCaption(QStringLiteral("帮助")),
      FAbortCaption(QStringLiteral("Abort")), FRetryCaption(QStringLiteral("Retry")),
      FIgnoreCaption(QStringLiteral("Ignore")), FAllCaption(QStringLiteral("All")),
      FNoToAllCaption(QStringLiteral("No to All")), FYesToAllCaption(QStringLiteral("Yes to All")),
      FCloseCaption(QStringLiteral("关闭"))
{
    setObjectName(QStringLiteral("MessageDlg"));
}

void TMessageDlg::ShowMessage(const QString& text)
{
    Execute(TKind::Plain, text, QMessageBox::Ok, QMessageBox::Ok);
}

void TMessageDlg::ShowError(const QString& text)
{
    Execute(TKind::Error, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool TMessageDlg::Confirm(const QString& text, TDefaultButton defaultButton)
{
    const auto button = defaultButton == TDefaultButton::Yes ? QMessageBox::Yes : QMessageBox::No;
    return Execute(TKind::Confirmation, text, QMessageBox::Yes | QMessageBox::No, button) == QMessageBox::Yes;
}

QMessageBox::StandardButton TMessageDlg::Execute(TKind kind, const QString& text, QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    // Both tables are indexed by int(kind), so their order must follow TKind: Plain, Information,
    // Error, Confirmation.
    static constexpr QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Critical,
                                                  QMessageBox::Question};
    static constexpr TDialogKind kinds[] = {TDialogKind::Plain, TDialogKind::Information, TDialogKind::Error,
                                            TDialogKind::Confirmation};
    QMessageBox box(icons[int(kind)], Caption(kind), text, QMessageBox::NoButton, PopupParent());
    // System and error texts arrive unchanged and may hold '<': never read them as markup.
    box.setTextFormat(Qt::PlainText);
    MakeStayOnTop(box);

    QList<QMessageBox::StandardButton> added;
    // Walks each standard-button bit from lowest to highest, so the buttons are added in flag
    // order whatever order the caller wrote them in; Help is always skipped.
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        const auto standard = QMessageBox::StandardButton(bit);
        if (!buttons.testFlag(standard) || standard == QMessageBox::Help)
            continue;
        box.addButton(standard)->setText(ButtonCaption(standard));
        added << standard;
    }
    // A default that is not among the added buttons is ignored, both here and in the request
    // handed to the hook.
    if (added.contains(defaultButton))
        box.setDefaultButton(defaultButton);

    // Example: Confirm passes Yes|No, so No becomes the escape button; ShowMessage has only Ok,
    // which then becomes the escape.
    QMessageBox::StandardButton escape = QMessageBox::NoButton;
    if (added.contains(QMessageBox::Cancel))
        escape = QMessageBox::Cancel;
    else if (added.contains(QMessageBox::No))
        escape = QMessageBox::No;
    else if (added.size() == 1)
        escape = added.first();
    if (escape != QMessageBox::NoButton)
        box.setEscapeButton(escape);

    const TDialogRequest request{kinds[int(kind)],
                                 box.windowTitle(),
                                 text,
                                 added,
                                 added.contains(defaultButton) ? defaultButton : QMessageBox::NoButton,
                                 escape,
                                 &box};
    // When the hook answers FromWindow, or there is no hook, the answer is read from the button
    // clicked in the box.
    if (const auto hooked = TDialogHook::Answer(request)) {
        if (*hooked != TDialogHook::FromWindow)
            return *hooked;
    } else {
        box.exec();
    }
    const auto answer = box.standardButton(box.clickedButton());
    // If no standard button was clicked, for instance when the box was closed another way, the
    // escape button is returned; that is NoButton when none was set.
    return answer == QMessageBox::NoButton ? escape : answer;
}

QString TMessageDlg::Caption(TKind kind) const
{
    switch (kind) {
    case TKind::Information:
        return FInformationCaption;
    case TKind::Error:
        return FErrorCaption;
    case TKind::Confirmation:
        return FConfirmationCaption;
    case TKind::Plain:
        break;
    }
    // Plain boxes take the application's display name as their title.
    return QGuiApplication::applicationDisplayName();
}

QString TMessageDlg::ButtonCaption(QMessageBox::StandardButton button) const
{
    switch (button) {
    case QMessageBox::Yes:
        return FYesCaption;
    case QMessageBox::No:
        return FNoCaption;
    case QMessageBox::Ok:
        return FOKCaption;
    case QMessageBox::Cancel:
        return FCancelCaption;
    case QMessageBox::Help:
        return FHelpCaption;
    case QMessageBox::Abort:
        return FAbortCaption;
    case QMessageBox::Retry:
        return FRetryCaption;
    case QMessageBox::Ignore:
        return FIgnoreCaption;
    case QMessageBox::YesToAll:
        return FYesToAllCaption;
    case QMessageBox::NoToAll:
        return FNoToAllCaption;
    case QMessageBox::Close:
        return FCloseCaption;
    // Buttons with no caption field get an empty string.
    default:
        return {};
    }
}

QWidget* TMessageDlg::PopupParent()
{
    // A box raised from within a modal dialog is parented to that dialog. The result is null when
    // no window is active.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void TMessageDlg::MakeStayOnTop(QWidget& dialog)
{
    // Shown above the always-on-top frame window, which a normal dialog would sit behind.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}
