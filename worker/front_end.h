#pragma once

namespace folivane::worker {

// A front end holds the password it hands the readers, and a batch's texts pass through it: a
// crash must not leave them in a core file (in the user's current folder, or wherever the system
// collects crashes), as the readers themselves never do. Called first thing in main.
void keep_out_of_core_dumps();

} // namespace folivane::worker
