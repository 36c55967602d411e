#pragma once

// The decoder lives in tests/support; this path stays for the tests that still include it from here.
#include "support/GifDecode.h"
