// Must not compile: only src/platform may include the window system's headers (see src/CMakeLists.txt).
#include <xcb/xcb.h>

int FennickGuardProbe()
{
    return 0;
}
