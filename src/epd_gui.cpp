#include "epd_gui.h"
