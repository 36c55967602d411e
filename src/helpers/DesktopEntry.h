#pragma once

#include <QString>
#include <QStringView>

// Reads freedesktop desktop entries (.desktop files): the keys of their [Desktop Entry] group.
class TDesktopEntry
{
public:
    TDesktopEntry() = delete;

    // The value of key in the [Desktop Entry] group, trimmed; empty when the file or the key is missing.
    static QString Value(const QString& path, QStringView key);
    // The program of an Exec value: its first word, a "quoted" one unquoted (\" \` \$ \\ escaped in it).
    static QString ExecProgram(const QString& exec);
};
