/*
 * Uses the hardware thread count, or 1 if it is unknown.
 */
#include "convert/batch/jobs.h"

#include <algorithm>
#include <thread>

namespace folivane::convert {

int default_jobs() {
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace folivane::convert
