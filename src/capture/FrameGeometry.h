#pragma once

// The frame's margins live with the opening finder, which the platform layer uses as well.
#include "processing/FrameGeometry.h"
