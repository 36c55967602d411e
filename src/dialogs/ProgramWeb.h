#pragma once

#include <QString>

// The program's web page and support page, opened in the user's browser, and the fixed contact texts
// that the about box shows as well. Class-level only.
class TProgramWeb
{
public:
    TProgramWeb() = delete;

    // The web page in the language of the stored Language setting; a failure is reported in an error box.
    static bool OpenWeb();
    // The same for another address format: a "%s" in it receives the language code, a text without one
    // is opened as it stands.
    static bool OpenWeb(const QString& urlFormat);
    // The support page; a failure is reported in an error box.
    static bool OpenForum();

    // "es" for exactly "es-ES", "en" for everything else (letter case counts: "es-es" is "en").
    static QString GetLanguageCode(const QString& cultureName);

    // The address OpenWeb opens for the stored Language setting.
    static QString WebPageAddress();
    static QString WebPageAddress(const QString& urlFormat);

    // The contact texts.
    static QString ProgramEmail();
    static QString ProgramWebsiteText();
    static QString ProgramSupportUrl();
    static QString ProgramWebUrl();
    static QString ProgramLegalNotice();

private:
    static bool Open(const QString& address);
};
