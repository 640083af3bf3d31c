// What the OCR stage says and does differently on Windows.

#include "convert/ocr/languages.h"
#include "convert/ocr/tesseract.h"

namespace folivane::convert {

const char* const tesseract_nowhere = "nul";

// The language data is beside the program there, not in a package.
std::string ocr_language_source(std::string_view language) {
    return "file " + std::string(language) +
           ".traineddata in the tessdata folder beside the program";
}

} // namespace folivane::convert
