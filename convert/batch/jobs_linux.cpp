/*
 * Takes the job count from the CPU affinity mask.
 */
#include "convert/batch/jobs.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace folivane::convert {

int default_jobs() {
    cpu_set_t allowed;
    // Fails if the kernel's CPU mask is larger than cpu_set_t.
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        return std::max(1, CPU_COUNT(&allowed));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace folivane::convert
