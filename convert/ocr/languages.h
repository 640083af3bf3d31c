#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane::convert {

// The stage for pages without a text layer (scans, faxes, photographed pages): the page is
// rendered and its picture read by Tesseract.
struct ocr_settings {
    bool enabled = true;
    // Tesseract's language data to read with, in its "eng+deu" form.
    std::string languages = "eng";
};

// True when languages is a list of language names ("eng", "chi_sim", "eng+deu"): letters, digits
// and "_" joined by "+". Anything else could make the OCR engine look for files elsewhere.
bool valid_ocr_languages(std::string_view languages);

// The Debian package that brings a language's data: "deu" gives "tesseract-ocr-deu".
std::string ocr_language_package(std::string_view language);

// Where a user gets a language's data, in the words of a note: "Debian package
// tesseract-ocr-deu" on Linux; on Windows, where the data is beside the program, "file
// deu.traineddata in the tessdata folder beside the program".
std::string ocr_language_source(std::string_view language);

// The languages of the list whose data is not installed.
std::vector<std::string> missing_ocr_languages(const std::string& languages);

// Which languages OCR reads when the user names none: the user's own, as the locale says it, and
// English, among the language data installed. A French desktop then reads its French scans with
// their accents, in the window as on the command line.

// Looks up an environment variable: its value, or null when it is not set.
using environment_lookup = std::function<const char*(const char*)>;

// The locale that names the language of messages, as the C library takes it: LC_ALL, then
// LC_MESSAGES, then LANG, the first one set and not empty; "" when none is.
std::string user_locale(const environment_lookup& environment);

// Tesseract's name for the language of a locale ("fr_CA.UTF-8" gives "fra", "zh_TW" "chi_tra",
// "sr_RS@latin" "srp_latn"), or "" for a locale of no language ("C", "POSIX", "") and for a
// language Debian has no OCR data for.
std::string ocr_language_of_locale(std::string_view locale);

// Whether a language's data is installed, by its Tesseract name.
using installed_lookup = std::function<bool(const std::string&)>;

// The languages OCR reads by default for a user of that locale, in Tesseract's "fra+eng" form:
// the locale's language first (Tesseract's first language decides the page's layout), then
// English, each only when installed; "eng" when neither is, so that a page needing OCR fails
// naming the package English comes in.
std::string default_ocr_languages_for(std::string_view locale, const installed_lookup& installed);

// The same for this process's user and the language data installed here (which, for a locale of
// another language than English, takes a start of the OCR engine: about a tenth of a second).
std::string default_ocr_languages();

// What a note on pages read with low confidence adds when the user's own language is among
// neither the languages read with nor the data installed: "the OCR language data for this
// system's language, 'fra', is not installed (Debian package tesseract-ocr-fra)"; "" otherwise.
std::string missing_locale_language_advice(std::string_view languages, std::string_view locale,
                                           const installed_lookup& installed);

// The same for this process's user and the language data installed here.
std::string missing_locale_language_advice(std::string_view languages);

// Tesseract's script detection names the writing on a page ("Cyrillic", "Han", "Arabic"). A page
// in a script that none of the languages read comes out as nonsense: these say which data would
// read it.

// Whether one of the languages (Tesseract's "eng+deu" form) reads the script. Latin counts as read
// by any language, and so does a script these tables do not know, since nothing better can be
// said about it.
bool script_read_by(std::string_view script, std::string_view languages);

// The language whose data reads the script best known to readers ("Cyrillic" gives "rus"), or ""
// for a script these tables do not know.
std::string language_for_script(std::string_view script);

// The note's advice for pages whose script none of the languages read, given as (page number,
// script) in page order: "page 2 looks like Cyrillic writing, which none of the OCR languages
// reads (language 'rus', Debian package tesseract-ocr-rus)"; "" when there are none.
std::string unread_script_advice(const std::vector<std::pair<int, std::string>>& pages);

} // namespace folivane::convert
