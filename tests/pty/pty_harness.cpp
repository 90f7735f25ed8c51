#include "tests/pty/pty_harness.h"
