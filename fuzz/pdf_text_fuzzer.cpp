// libFuzzer entry: feeds arbitrary bytes to the in-process extraction, the code every worker
// runs. Our own code must survive anything; a rejected file is a normal outcome.

#include "convert/failure.h"
#include "convert/reading/page_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        folivane::convert::reading_options options;
        // Two jobs, so documents long enough to be shared among threads exercise that path too.
        options.jobs = 2;
        // OCR is Tesseract's own code and takes seconds a page: a scanned seed would only come
        // back as a timeout. Our side of it (the render bounds) is tested on its own.
        options.ocr.enabled = false;
        (void)folivane::convert::read_pdf_data(bytes, options);
    } catch (const folivane::convert::failure&) {
        // Refused with a message: exactly what should happen to most inputs.
    }
    return 0;
}
