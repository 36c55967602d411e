#pragma once

// The scenes live in tests/support; this path stays for the benchmarks, which include them from here.
#include "support/OpeningScene.h"
