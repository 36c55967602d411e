#pragma once

#include <QString>

// Opens the program's compiled help at the page of the active interface culture. Class-level only.
class TProgramHelp
{
public:
    TProgramHelp() = delete;

    // For the running executable; true when the help window shows the page.
    static bool Open();
    // For the executable at executablePath: its help file, at the active culture's page ("en-US.html"
    // when no culture is active). False, and nothing shown, when the file is missing, cannot be read
    // or holds no such page.
    static bool Open(const QString& executablePath);

    // <executable folder>/Help/<executable name without its extension>.qch
    static QString HelpFilePathFor(const QString& executablePath);
    // The active culture's page name.
    static QString PageName();
};
