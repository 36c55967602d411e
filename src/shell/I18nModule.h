#pragma once

#include "shell/Translator.h"

#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>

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
    // no Cancel, or the only button; with neither the box cannot be closed that way.
    QMessageBox::StandardButton Execute(TKind kind, const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton);

    QString Caption(TKind kind) const;
    QString ButtonCaption(QMessageBox::StandardButton button) const;

    // The window a dialog belongs to: the active modal dialog, else the active window (may be none).
    static QWidget* PopupParent();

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

// A one-line text input with OK, Cancel and Help, in the message box's button captions.
class TInputDialog : public QObject
{
    Q_OBJECT

public:
    TInputDialog(const TMessageDlg& captions, std::function<void()> onHelp, QObject* parent = nullptr);

    // Modal and on top; true when the user accepted, value then holds the text entered.
    bool InputQuery(const QString& caption, const QString& prompt, QString& value);

private:
    const TMessageDlg& FCaptions;
    std::function<void()> FOnHelp;
};

// Flag pictures by culture for the culture chooser, drawn here (simple designs for the cultures we ship
// and a few more; a coloured tile with the country code for the rest).
class TFlagImageList : public QObject
{
    Q_OBJECT

public:
    explicit TFlagImageList(QObject* parent = nullptr);

    // The flag of the culture's territory ("es-ES" -> Spain); a neutral tile for an empty or unknown name.
    QPixmap Flag(const QString& cultureName, QSize size = QSize(16, 11)) const;

private:
    mutable QHash<QString, QPixmap> FCache;
};

// The window-less module that every window shares for its interface language and its message boxes.
// Created after the settings are loaded and before the first window; lives until the program ends.
class TI18nModule : public QObject
{
    Q_OBJECT

public:
    // Uses the running executable and ProgramSettings.Language.
    explicit TI18nModule(QObject* parent = nullptr);
    // The same for another executable path and language (tests; a renamed executable).
    TI18nModule(const QString& executablePath, const QString& language, QObject* parent = nullptr);
    ~TI18nModule() override;

    // <executable folder>/I18n/<executable name without its extension>.i18n
    static QString CatalogPathFor(const QString& executablePath);

    // Shows the program help. Empty until the help opener exists: this is the place that calls it.
    void OpenProgramHelp();

    TLocalizer* const Localizer;
    TFlagImageList* const FlagImageList;
    TMessageDlg* const MessageDlg;
    TTranslator* const Translator;
    TInputDialog* const InputDialog;

private:
    void DataModuleCreate(const QString& executablePath, const QString& language);
};

extern TI18nModule* I18nModule;
