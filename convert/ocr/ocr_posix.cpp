// What the OCR stage says and does differently on Linux and other POSIX systems.

#include "convert/ocr/languages.h"
#include "convert/ocr/tesseract.h"

namespace folivane::convert {

const char* const tesseract_nowhere = "/dev/null";

std::string ocr_language_source(std::string_view language) {
    return "Debian package " + ocr_language_package(language);
}

} // namespace folivane::convert
