/*
 * klvn::tuning::TuningManager: the built-in SCL and KBM texts, and the static tuning table built
 * from an SCL and a KBM text.
 *
 * Threads: serialization thread (table building allocates and may take a while on long texts).
 */
#pragma once

#include <string>

#include "tuning/TuningProvider.h"

namespace klvn::tuning
{
struct TuningManager
{
    /// The built-in twelve-tone equal-temperament scale text, as the scale reader keeps it;
    /// empty if it could not be read.
    static std::string defaultScale();
    /// The built-in linear keyboard mapping text.
    static std::string defaultMapping();

    /// Builds `table` from the texts (an empty KBM text is the default mapping). True with the
    /// table filled; false with `error` set and the table untouched.
    static bool buildStaticTable(const std::string& scl, const std::string& kbm,
                                 StaticTuningTable& table, std::string& error);
};
} // namespace klvn::tuning
