// The stored form of a sample file address (see sample/SampleFileAddress.h).
#pragma once

#include <tao/json/forward.hpp>

#include "sample/SampleFileAddress.h"

namespace klvn::json
{
void readSampleFileAddress(const tao::json::value& v, sample::Sample::SampleFileAddress& address);
tao::json::value sampleFileAddressToJson(const sample::Sample::SampleFileAddress& address);
} // namespace klvn::json
