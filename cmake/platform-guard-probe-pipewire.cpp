// Must not compile: only src/platform may include PipeWire's headers (see src/CMakeLists.txt), even where
// the include path reaches them.
#include <pipewire/pipewire.h>

int FennickGuardProbePipeWire()
{
    return 0;
}
