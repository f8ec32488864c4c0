/*
 * klvn::sample::Sample::SampleFileAddress, where a sample comes from, is declared with the sample
 * record in sample/Sample.h; this header stays for the code that needs only the address.
 */
#pragma once

#include "sample/Sample.h"
