#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

/** What the benchmarks and the renderer's statistics measure with. */
namespace measuring
{
/** CPU time of the calling thread: time the machine spent on other work does
    not count. Reading it is a system call, as costly as processing a short
    block: read it around runs of blocks, or blocks of a few hundred samples. */
inline double threadCpuSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

/** The middle value; of an even count, the mean of the two middle ones; 0 for none. */
inline double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}
} // namespace measuring
