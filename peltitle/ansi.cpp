#include "peltitle/ansi.h"
