#include "pelcfg/interview.h"
