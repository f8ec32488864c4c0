#include "nxa/basic_blocks/tables/PitchRatio.h"

namespace nxa::basic_blocks::tables
{
namespace detail
{
PowerOfTwoTable pitchRatioTable;
} // namespace detail

void preparePitchRatioTables() noexcept
{
    detail::pitchRatioTable.init();
}
} // namespace nxa::basic_blocks::tables
