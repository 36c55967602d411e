#pragma once

// What the fuzz targets share: a broken expectation stops the run like a crash, so that libFuzzer keeps the
// input that broke it; the application object the program has while it reads what comes from outside.

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

inline void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "expectation broken: %s\n", what);
        std::abort();
    }
}

// Offscreen, so that no display is needed. Never taken down: among the other statics at exit it would outlive
// parts of Qt it needs.
inline void StartGuiApplication(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static const QGuiApplication* app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app);
}

} // namespace FuzzSupport
