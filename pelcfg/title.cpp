#include "pelcfg/title.h"
