#pragma once

// The answers live in tests/support; this path stays for the tests that still include them from here.
#include "support/DialogAnswers.h"
