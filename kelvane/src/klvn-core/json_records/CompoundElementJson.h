// The stored form of a compound element (see sample/compound/CompoundElement.h).
#pragma once

#include <tao/json/forward.hpp>

#include "sample/compound/CompoundElement.h"

namespace klvn::json
{
void readCompoundElement(const tao::json::value& v, sample::compound::CompoundElement& element);
tao::json::value compoundElementToJson(const sample::compound::CompoundElement& element);
} // namespace klvn::json
