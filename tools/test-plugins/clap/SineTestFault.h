// The rule a sine-test variant breaks (see SineTestPlugin.cpp), named by the variant's own unit.
#pragma once

enum class SineTestFault
{
    None,
    NullFactory,
    BadDescriptor,
    BadVersion,
    Nonfinite,
    ProcessError,
    EventsOutOfOrder,
    LateState,
};

// Defined by SineTestVariant.cpp, which each variant builds with its own SINE_TEST_FAULT.
extern const SineTestFault kSineTestFault;
