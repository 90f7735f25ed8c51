#include "pelcfg/console.h"
