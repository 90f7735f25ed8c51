#include "platform/code_address.h"
