// No server on Windows, which has no fork (see engine_server.h): every reader is a program of its
// own, loaded anew for each file, and shares no board of cores.

#include "worker/engine_server.h"

namespace folivane::worker::engine {

std::optional<int> serve_when_asked(const std::vector<std::string>& /*arguments*/) {
    return std::nullopt;
}

std::unique_ptr<convert::core_gate> spare_cores(int /*jobs*/) {
    return nullptr;
}

} // namespace folivane::worker::engine
