#include "demo_bitmaps.h"
