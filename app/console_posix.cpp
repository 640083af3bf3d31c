#include "app/console.h"

namespace folivane::app {

void write_to_starting_console() {
    // Standard output is the one the program was started with, console or not.
}

} // namespace folivane::app
