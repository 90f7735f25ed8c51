#include "platform/exec.h"
