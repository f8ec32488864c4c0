// Tests of readers and decoders compare the failure they raise by its text.
#pragma once

#include <exception>
#include <string>
#include <variant>

namespace klvn::test
{
/// Runs `f`; answers "" when it returns, "bad_variant_access" for a wrong JSON kind, and the
/// exception's text for any other standard exception.
template <typename F> std::string errorOf(F&& f)
{
    try
    {
        f();
    }
    catch (const std::bad_variant_access&)
    {
        return "bad_variant_access";
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}
} // namespace klvn::test
