// This test program's counting allocation functions (see support/AllocationCount.h).
#include "../support/AllocationCountingOperators.h"
