#include "convert/ocr/languages.h"

#include "convert/ocr/tesseract.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace folivane::convert {

namespace {

// A locale's two-letter (or, where there is none, three-letter) language code and Tesseract's
// name for its data, for each language Debian packages OCR data for. Chinese, Serbian and Uzbek
// depend on more than the code and are taken apart below.
constexpr std::pair<std::string_view, std::string_view> locale_languages[] = {
    {"af", "afr"},  {"am", "amh"},  {"ar", "ara"}, {"as", "asm"}, {"az", "aze"}, {"be", "bel"},
    {"bg", "bul"},  {"bn", "ben"},  {"bo", "bod"}, {"br", "bre"}, {"bs", "bos"}, {"ca", "cat"},
    {"ceb", "ceb"}, {"chr", "chr"}, {"co", "cos"}, {"cs", "ces"}, {"cy", "cym"}, {"da", "dan"},
    {"de", "deu"},  {"dv", "div"},  {"dz", "dzo"}, {"el", "ell"}, {"en", "eng"}, {"eo", "epo"},
    {"es", "spa"},  {"et", "est"},  {"eu", "eus"}, {"fa", "fas"}, {"fi", "fin"}, {"fil", "fil"},
    {"fo", "fao"},  {"fr", "fra"},  {"fy", "fry"}, {"ga", "gle"}, {"gd", "gla"}, {"gl", "glg"},
    {"gu", "guj"},  {"he", "heb"},  {"hi", "hin"}, {"hr", "hrv"}, {"ht", "hat"}, {"hu", "hun"},
    {"hy", "hye"},  {"id", "ind"},  {"is", "isl"}, {"it", "ita"}, {"iu", "iku"}, {"ja", "jpn"},
    {"jv", "jav"},  {"ka", "kat"},  {"kk", "kaz"}, {"km", "khm"}, {"kn", "kan"}, {"ko", "kor"},
    {"ku", "kmr"},  {"ky", "kir"},  {"la", "lat"}, {"lb", "ltz"}, {"lo", "lao"}, {"lt", "lit"},
    {"lv", "lav"},  {"mi", "mri"},  {"mk", "mkd"}, {"ml", "mal"}, {"mn", "mon"}, {"mr", "mar"},
    {"ms", "msa"},  {"mt", "mlt"},  {"my", "mya"}, {"nb", "nor"}, {"ne", "nep"}, {"nl", "nld"},
    {"nn", "nor"},  {"no", "nor"},  {"oc", "oci"}, {"or", "ori"}, {"pa", "pan"}, {"pl", "pol"},
    {"ps", "pus"},  {"pt", "por"},  {"qu", "que"}, {"ro", "ron"}, {"ru", "rus"}, {"sa", "san"},
    {"sd", "snd"},  {"si", "sin"},  {"sk", "slk"}, {"sl", "slv"}, {"sq", "sqi"}, {"su", "sun"},
    {"sv", "swe"},  {"sw", "swa"},  {"ta", "tam"}, {"te", "tel"}, {"tg", "tgk"}, {"th", "tha"},
    {"ti", "tir"},  {"tl", "fil"},  {"to", "ton"}, {"tr", "tur"}, {"tt", "tat"}, {"ug", "uig"},
    {"uk", "ukr"},  {"ur", "urd"},  {"vi", "vie"}, {"yi", "yid"}, {"yo", "yor"},
};

// The scripts Tesseract's script detection tells apart, each with the languages whose data reads
// it (Debian packages data for each), the first being the one to suggest.
struct script_languages {
    std::string_view script;
    std::initializer_list<std::string_view> languages;
};
const script_languages scripts[] = {
    {"Cyrillic",
     {"rus", "ukr", "bel", "bul", "mkd", "srp", "kaz", "kir", "tgk", "mon", "tat", "uzb_cyrl",
      "aze_cyrl"}},
    {"Greek", {"ell", "grc"}},
    {"Han", {"chi_sim", "chi_tra", "chi_sim_vert", "chi_tra_vert", "jpn", "jpn_vert"}},
    {"Japanese", {"jpn", "jpn_vert"}},
    {"Korean", {"kor", "kor_vert"}},
    {"Hangul", {"kor", "kor_vert"}},
    {"Arabic", {"ara", "fas", "urd", "pus", "snd", "uig"}},
    {"Hebrew", {"heb", "yid"}},
    {"Devanagari", {"hin", "mar", "nep", "san"}},
    {"Bengali", {"ben", "asm"}},
    {"Gujarati", {"guj"}},
    {"Gurmukhi", {"pan"}},
    {"Oriya", {"ori"}},
    {"Tamil", {"tam"}},
    {"Telugu", {"tel"}},
    {"Kannada", {"kan"}},
    {"Malayalam", {"mal"}},
    {"Sinhala", {"sin"}},
    {"Thai", {"tha"}},
    {"Lao", {"lao"}},
    {"Khmer", {"khm"}},
    {"Myanmar", {"mya"}},
    {"Tibetan", {"bod", "dzo"}},
    {"Armenian", {"hye"}},
    {"Georgian", {"kat", "kat_old"}},
    {"Ethiopic", {"amh", "tir"}},
    {"Syriac", {"syr"}},
    {"Thaana", {"div"}},
    {"Cherokee", {"chr"}},
    {"Canadian_Aboriginal", {"iku"}},
};

const script_languages* find_script(std::string_view script) {
    for (const auto& known : scripts) {
        if (known.script == script) {
            return &known;
        }
    }
    return nullptr;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

bool among(std::string_view languages, std::string_view language) {
    while (!languages.empty()) {
        const size_t plus = languages.find('+');
        if (languages.substr(0, plus) == language) {
            return true;
        }
        languages.remove_prefix(plus == std::string_view::npos ? languages.size() : plus + 1);
    }
    return false;
}

const char* from_environment(const char* name) {
    return std::getenv(name); // NOLINT(concurrency-mt-unsafe): read before any thread starts
}

// What is installed here, found with one start of the OCR engine for all the languages asked
// about.
installed_lookup installed_here(const std::string& languages) {
    std::vector<std::string> missing = missing_ocr_languages(languages);
    return [missing = std::move(missing)](const std::string& language) {
        return std::find(missing.begin(), missing.end(), language) == missing.end();
    };
}

} // namespace

std::string user_locale(const environment_lookup& environment) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

std::string ocr_language_of_locale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    const size_t modifier_at = locale.find('@');
    const std::string modifier =
        modifier_at == std::string_view::npos ? "" : lower(locale.substr(modifier_at + 1));
    locale = locale.substr(0, modifier_at);
    locale = locale.substr(0, locale.find('.'));
    const size_t territory_at = locale.find('_');
    const std::string territory =
        territory_at == std::string_view::npos ? "" : lower(locale.substr(territory_at + 1));
    const std::string language = lower(locale.substr(0, territory_at));

    if (language == "zh") {
        // Taiwan, Hong Kong and Macao write the traditional characters.
        return territory == "tw" || territory == "hk" || territory == "mo" ? "chi_tra" : "chi_sim";
    }
    if (language == "sr") {
        return modifier == "latin" ? "srp_latn" : "srp";
    }
    if (language == "uz") {
        return modifier == "cyrillic" ? "uzb_cyrl" : "uzb";
    }
    for (const auto& [code, name] : locale_languages) {
        if (code == language) {
            return std::string(name);
        }
    }
    return {};
}

std::string default_ocr_languages_for(std::string_view locale, const installed_lookup& installed) {
    const std::string own = ocr_language_of_locale(locale);
    std::string languages;
    if (!own.empty() && own != "eng" && installed(own)) {
        languages = own + "+";
    }
    if (installed("eng") || languages.empty()) {
        languages += "eng";
    } else {
        languages.pop_back();
    }
    return languages;
}

std::string default_ocr_languages() {
    const std::string locale = user_locale(from_environment);
    const std::string own = ocr_language_of_locale(locale);
    if (own.empty() || own == "eng") {
        // Nothing to look up: English is what a page needing OCR asks for, and it says so when
        // its data is missing.
        return "eng";
    }
    return default_ocr_languages_for(locale, installed_here(own + "+eng"));
}

std::string missing_locale_language_advice(std::string_view languages, std::string_view locale,
                                           const installed_lookup& installed) {
    const std::string own = ocr_language_of_locale(locale);
    if (own.empty() || among(languages, own) || installed(own)) {
        return {};
    }
    return "the OCR language data for this system's language, '" + own + "', is not installed (" +
           ocr_language_source(own) + ")";
}

bool script_read_by(std::string_view script, std::string_view languages) {
    const script_languages* known = find_script(script);
    return known == nullptr ||
           std::any_of(known->languages.begin(), known->languages.end(),
                       [&](std::string_view language) { return among(languages, language); });
}

std::string language_for_script(std::string_view script) {
    const script_languages* known = find_script(script);
    return known == nullptr ? std::string() : std::string(*known->languages.begin());
}

std::string unread_script_advice(const std::vector<std::pair<int, std::string>>& pages) {
    std::string advice;
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& [page, script] = pages[i];
        // Pages of one script in a row share their advice.
        const bool last_of_script = i + 1 == pages.size() || pages[i + 1].second != script;
        const bool first_of_script = i == 0 || pages[i - 1].second != script;
        if (first_of_script) {
            advice += advice.empty() ? "" : "; ";
            advice += last_of_script ? "page " : "pages ";
        } else {
            advice += last_of_script ? " and " : ", ";
        }
        advice += std::to_string(page);
        if (last_of_script) {
            const std::string language = language_for_script(script);
            advice += (first_of_script ? " looks like " : " look like ") + script +
                      " writing, which none of the OCR languages reads (language '" + language +
                      "', " + ocr_language_source(language) + ")";
        }
    }
    return advice;
}

std::string missing_locale_language_advice(std::string_view languages) {
    const std::string locale = user_locale(from_environment);
    const std::string own = ocr_language_of_locale(locale);
    if (own.empty() || among(languages, own)) {
        return {};
    }
    return missing_locale_language_advice(languages, locale, installed_here(own));
}

bool valid_ocr_languages(std::string_view languages) {
    if (languages.empty() || languages.front() == '+' || languages.back() == '+' ||
        languages.find("++") != std::string_view::npos) {
        return false;
    }
    return std::all_of(languages.begin(), languages.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '+';
    });
}

std::string ocr_language_package(std::string_view language) {
    std::string package = "tesseract-ocr-";
    for (const char c : language) {
        package += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return package;
}

std::vector<std::string> missing_ocr_languages(const std::string& languages) {
    const auto api = start_tesseract(languages);
    return missing_from(api.get(), languages);
}

} // namespace folivane::convert
