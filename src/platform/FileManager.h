#pragma once

#include <QList>
#include <QUrl>

// The desktop's file manager, reached over the session bus (org.freedesktop.FileManager1).
class TFileManager
{
public:
    TFileManager() = delete;

    // Asks the file manager to open the folder of each item with the item selected (ShowItems). False when
    // there is no session bus, no file manager owns or can be started for the name, or the call ends in an
    // error or times out: the caller then opens the folder itself.
    static bool ShowItems(const QList<QUrl>& items);
};
