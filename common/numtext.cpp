#include "common/numtext.h"
