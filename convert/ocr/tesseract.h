#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace folivane::convert {

// Tesseract as the OCR stage starts it, for the OCR engine and for the language checks alike.

// Where Tesseract's own complaints go: standard error would reach the front ends, which take its
// last line as the reason of a failure.
// The system's null device (ocr_posix.cpp, ocr_windows.cpp).
extern const char* const tesseract_nowhere;

// The names of a list in Tesseract's "eng+deu" form.
std::vector<std::string> split_languages(std::string_view languages);

// A Tesseract instance with the languages loaded that are there (all of them or some), or none.
std::unique_ptr<tesseract::TessBaseAPI> start_tesseract(const std::string& languages);

// The languages of the list that the instance (null for none) has not loaded.
std::vector<std::string> missing_from(const tesseract::TessBaseAPI* api,
                                      const std::string& languages);

} // namespace folivane::convert
