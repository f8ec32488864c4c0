// Tests of the JSON readers and writers build documents from text and send values through the
// text encoding, as stored documents travel.
#pragma once

#include <string>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

namespace klvn::test
{
/// The JSON value of `text`.
inline tao::json::value parseJson(const std::string& text)
{
    return tao::json::from_string(text);
}

/// `v` written as text and read back.
inline tao::json::value viaText(const tao::json::value& v)
{
    return tao::json::from_string(tao::json::to_string(v));
}
} // namespace klvn::test
