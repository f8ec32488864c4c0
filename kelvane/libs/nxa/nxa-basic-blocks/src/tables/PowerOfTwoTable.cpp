#include "nxa/basic_blocks/tables/PowerOfTwoTable.h"

#include <cmath>
#include <mutex>

namespace nxa::basic_blocks::tables
{
void PowerOfTwoTable::init()
{
    if (built.load(std::memory_order_acquire))
        return;
    static std::mutex fillMutex;
    const std::lock_guard lock{fillMutex};
    if (built.load(std::memory_order_relaxed))
        return;
    for (int k = 0; k < coarseFilled; ++k)
        coarse[k] = static_cast<float>(std::ldexp(1.0, k - 15));
    for (int j = 0; j < fineSize; ++j)
        fine[j] = static_cast<float>(std::exp2(j / 1000.0));
    built.store(true, std::memory_order_release);
}
} // namespace nxa::basic_blocks::tables
