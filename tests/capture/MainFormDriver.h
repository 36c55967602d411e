#pragma once

// The driver lives in tests/support; this path stays for the tests that still include it from here.
#include "support/MainFormDriver.h"
