#include "worker/front_end.h"

namespace folivane::worker {

void keep_out_of_core_dumps() {
    // Windows writes no dump of a crashed program unless the user or an administrator set one up
    // for it (Windows Error Reporting's LocalDumps); nothing to turn off here.
}

} // namespace folivane::worker
