#pragma once

#include <QString>

class QWindow;

// Names one of our windows to another program (the desktop portal's dialog), which can then make its window a
// child of ours, through the compositor's xdg-foreign protocol (version 2). Main thread only.
class TWaylandForeign
{
public:
    TWaylandForeign() = delete;

    // The handle of the window's surface, exported at the first call and kept while the window keeps that
    // surface. Empty when the toolkit does not run on Wayland, the compositor lacks the protocol, the window
    // is not a top-level one or has no surface yet.
    static QString ExportHandle(QWindow* window);
};
