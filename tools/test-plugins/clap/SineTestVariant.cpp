// The one unit of a sine-test variant of its own: its fault, SineTestFault::SINE_TEST_FAULT.
#include "SineTestFault.h"

const SineTestFault kSineTestFault = SineTestFault::SINE_TEST_FAULT;
