#pragma once

#include "dialogs/InputDialog.h"
#include "dialogs/MessageDlg.h"
#include "shell/Translator.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>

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

    // Shows the program help at the active culture's page; when it cannot, says so and opens the web page.
    void OpenProgramHelp();

    TLocalizer* const Localizer;
    TFlagImageList* const FlagImageList;
    TMessageDlg* const MessageDlg;
    TTranslator* const Translator;
    TInputDialog* const InputDialog;

private:
    // The help file is the one beside this executable.
    QString FExecutablePath;
    void DataModuleCreate(const QString& executablePath, const QString& language);
};

extern TI18nModule* I18nModule;

// The box the program shows when the desktop cannot open an address (a web page, a mail): the address, then the
// desktop's own reason. Translated by the module's translator.
extern const QString AddressNotOpenedText;
