// Must not compile: only src/platform may include the SPA headers that come with PipeWire (see
// src/CMakeLists.txt), even where the include path reaches them.
#include <spa/param/video/format-utils.h>

int FennickGuardProbeSpa()
{
    return 0;
}
