// libFuzzer entry: feeds arbitrary bytes to the in-process extraction, the code every worker
// runs. Our own code must survive anything; a rejected file is a normal outcome.

#include "convert/failure.h"
#include "convert/page_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        // Two jobs, so documents long enough to be shared among threads exercise that path too.
        (void)folivane::convert::pdf_data_to_text(bytes, 2);
    } catch (const folivane::convert::failure&) {
        // Refused with a message: exactly what should happen to most inputs.
    }
    return 0;
}
