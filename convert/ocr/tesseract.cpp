#include "convert/ocr/tesseract.h"

#include <tesseract/baseapi.h>

#include <algorithm>

namespace folivane::convert {

std::vector<std::string> split_languages(std::string_view languages) {
    std::vector<std::string> names;
    while (!languages.empty()) {
        const size_t plus = languages.find('+');
        names.emplace_back(languages.substr(0, plus));
        languages.remove_prefix(plus == std::string_view::npos ? languages.size() : plus + 1);
    }
    return names;
}

std::unique_ptr<tesseract::TessBaseAPI> start_tesseract(const std::string& languages) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Its complaints about missing files go to standard error, where the front ends would take
    // them for the reason of a failure; what is missing is said in our own words instead.
    api->SetVariable("debug_file", tesseract_nowhere);
    if (api->Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT) != 0) {
        return nullptr;
    }
    return api;
}

std::vector<std::string> missing_from(const tesseract::TessBaseAPI* api,
                                      const std::string& languages) {
    std::vector<std::string> loaded;
    if (api != nullptr) {
        api->GetLoadedLanguagesAsVector(&loaded);
    }
    std::vector<std::string> missing;
    for (auto& name : split_languages(languages)) {
        if (std::find(loaded.begin(), loaded.end(), name) == loaded.end()) {
            missing.push_back(std::move(name));
        }
    }
    return missing;
}

} // namespace folivane::convert
