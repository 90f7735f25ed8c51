#include "pelswap/switcher.h"
