#include "common/failure.h"
