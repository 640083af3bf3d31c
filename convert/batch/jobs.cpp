/*
 * Counts cores from the Linux affinity mask, or else from the standard library.
 */
#include "convert/batch/jobs.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace folivane::convert {

int default_jobs() {
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        return std::max(1, CPU_COUNT(&allowed));
    }
#endif
    // An unknown count comes back as 0, giving 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace folivane::convert
