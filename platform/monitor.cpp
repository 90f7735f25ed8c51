#include "platform/monitor.h"
