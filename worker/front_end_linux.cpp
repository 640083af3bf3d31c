#include "worker/front_end.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace folivane::worker {

void keep_out_of_core_dumps() {
    const rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none);
    // A core handler that the system pipes dumps to ignores the size limit; this it does not.
    (void)::prctl(PR_SET_DUMPABLE, 0);
}

} // namespace folivane::worker
