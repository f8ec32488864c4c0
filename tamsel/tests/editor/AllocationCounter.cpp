// The counting allocation functions of the editor test program.
#include "../support/AllocationCountingOperators.h"
