#pragma once

namespace folivane::convert {

// How many threads can run at once here: the cores this process may use.
int default_jobs();

} // namespace folivane::convert
