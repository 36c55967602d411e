// The decoder is compiled once, into fennick_test_support, which every test links; this file stays for the
// tests whose source lists still name it, and adds nothing to them.
#include "support/GifDecode.h"
