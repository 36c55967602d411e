/*
 * Builds the program's web address, support address and contact texts from the version constants,
 * and opens addresses in the user's browser through the shell. A failure is reported in a
 * translated error box. The web address is a format whose "%s" receives a language code chosen
 * from the stored Language setting.
 */
#include "dialogs/ProgramWeb.h"

#include "ProgramVersion.h"
#include "dialogs/Dialogs.h"
#include "dialogs/I18nModule.h"
#include "helpers/StrUtils.h"
#include "helpers/SysUtils.h"
#include "shell/ProgramConfig.h"

bool TProgramWeb::OpenWeb()
{
    return OpenWeb(ProgramWebUrl());
}

bool TProgramWeb::OpenWeb(const QString& urlFormat)
{
    return Open(WebPageAddress(urlFormat));
}

QString TProgramWeb::WebPageAddress()
{
    return WebPageAddress(ProgramWebUrl());
}

QString TProgramWeb::WebPageAddress(const QString& urlFormat)
{
    // Only the first "%s" is a place for the code; anything else in the format is kept as written.
    QString address = urlFormat;
    const qsizetype place = address.indexOf(QLatin1String("%s"));
    // For example, a format ending in "%s/" with Language "es-ES" gives an address ending in
    // "es/". A format without "%s" is returned unchanged.
    if (place >= 0)
        address.replace(place, 2, GetLanguageCode(ProgramSettings.Language));
    return address;
}

bool TProgramWeb::OpenForum()
{
    return Open(ProgramSupportUrl());
}

QString TProgramWeb::GetLanguageCode(const QString& cultureName)
{
    return cultureName == QLatin1String("es-ES") ? QStringLiteral("es") : QStringLiteral("en");
}

QString TProgramWeb::ProgramEmail()
{
    return QStringLiteral("support@") + ProgramVersion::WebDomain;
}

QString TProgramWeb::ProgramWebsiteText()
{
    return ProgramVersion::WebDomain;
}

QString TProgramWeb::ProgramSupportUrl()
{
    return ProgramVersion::SupportAddress;
}

QString TProgramWeb::ProgramWebUrl()
{
    // The trailing "%s/" is the place WebPageAddress fills, so the page address ends in the
    // language's folder.
    return ProgramVersion::WebAddress + QStringLiteral("%s/");
}

QString TProgramWeb::ProgramLegalNotice()
{
    return QStringLiteral("© %1 %2 by Orvath").arg(ProgramVersion::ReleaseDate.year()).arg(ProgramVersion::ProductName);
}

bool TProgramWeb::Open(const QString& address)
{
    QString reason;
    // The reason is filled in only on failure and goes into the error text.
    if (TSysUtils::ShellOpen(address, &reason))
        return true;
    // The desktop's own reason follows as it stands, like a system message.
    const QString text = I18nModule ? I18nModule->Translator->GetText(AddressNotOpenedText) : AddressNotOpenedText;
    TDialogs::ShowError(TStrUtils::FillPlaces(text, {}, {address, reason}));
    return false;
}
