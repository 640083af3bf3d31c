// OCR reads in the user's own language, as the locale names it, and English, among the language
// data installed.

#include "convert/ocr/languages.h"

#include "convert/ocr/engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace folivane::convert {
namespace {

// The test hands user_locale a lookup of its own in place of the real environment, so the outcome
// doesn't depend on the machine and nothing has to be restored.
TEST(ocr_languages, take_the_locale_from_lc_all_then_lc_messages_then_lang) {
    struct case_ {
        std::map<std::string, std::string> environment;
        std::string locale;
    };
    const case_ cases[] = {
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "it_IT.UTF-8"}},
         "de_DE.UTF-8"},
        {{{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "it_IT.UTF-8"}}, "fr_FR.UTF-8"},
        {{{"LANG", "it_IT.UTF-8"}}, "it_IT.UTF-8"},
        // A variable set to nothing counts as not set.
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "pt_BR.UTF-8"}}, "pt_BR.UTF-8"},
        // Only the language of messages counts, not that of numbers or dates.
        {{{"LC_NUMERIC", "de_DE.UTF-8"}, {"LC_TIME", "fr_FR"}, {"LANG", "C.UTF-8"}}, "C.UTF-8"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // As with getenv, a name that is not in the map gives a null pointer, while one set to
        // nothing gives an empty string, so the table covers both. The pointer returned belongs to
        // the string in the case, which outlives the call.
        const std::string locale = user_locale([&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(locale, c.locale);
    }
}

TEST(ocr_languages, name_the_language_of_a_locale_as_tesseract_does) {
    struct case_ {
        const char* locale;
        // Empty where the locale leads to no OCR language.
        const char* language;
    };
    // The part before the underscore mostly settles the answer, in either letter case. The
    // territory matters for Chinese: CN and SG give chi_sim, TW and HK give chi_tra. A modifier
    // matters where it names another script: sr_RS gives srp but sr_RS@latin gives srp_latn, while
    // @euro changes nothing. The character set after the dot has no effect.
    const case_ cases[] = {
        {"fr_CA.UTF-8", "fra"},
        {"fr_FR", "fra"},
        {"de_DE", "deu"},
        {"de_AT.UTF-8@euro", "deu"},
        {"en_GB.UTF-8", "eng"},
        {"en", "eng"},
        {"es_MX.UTF-8", "spa"},
        {"pt_BR.UTF-8", "por"},
        {"it_IT.ISO-8859-1", "ita"},
        {"nl_BE", "nld"},
        {"sv_SE.UTF-8", "swe"},
        {"nb_NO.UTF-8", "nor"},
        {"nn_NO", "nor"},
        {"pl_PL", "pol"},
        {"cs_CZ.UTF-8", "ces"},
        {"el_GR", "ell"},
        {"ru_RU.KOI8-R", "rus"},
        {"uk_UA", "ukr"},
        {"ja_JP.EUC-JP", "jpn"},
        {"ko_KR.UTF-8", "kor"},
        {"he_IL", "heb"},
        {"ar_EG.UTF-8", "ara"},
        {"fa_IR", "fas"},
        {"hi_IN", "hin"},
        {"zh_CN.UTF-8", "chi_sim"},
        {"zh_SG", "chi_sim"},
        {"zh_TW.UTF-8", "chi_tra"},
        {"zh_HK", "chi_tra"},
        {"sr_RS", "srp"},
        {"sr_RS@latin", "srp_latn"},
        {"uz_UZ", "uzb"},
        {"uz_UZ@cyrillic", "uzb_cyrl"},
        {"fil_PH", "fil"},
        {"tl_PH", "fil"},
        {"ku_TR.UTF-8", "kmr"},
        {"FR_fr", "fra"},
        // No language, or none that Debian has OCR data for.
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
        {"xx_YY", ""},
        {"wa_BE", ""},
        {"../eng", ""},
    };
    for (const auto& c : cases) {
        const std::string language = ocr_language_of_locale(c.locale);
        EXPECT_EQ(language, c.language) << c.locale;
        // An empty answer means there is no language to pass on, so only a name that was found is
        // checked as an option.
        if (!language.empty()) {
            // The OCR options take it as it is.
            EXPECT_TRUE(valid_ocr_languages(language)) << c.locale;
        }
    }
}

TEST(ocr_languages, default_to_the_locale_language_and_english_among_those_installed) {
    struct case_ {
        const char* locale;
        std::set<std::string> installed;
        const char* languages;
    };
    // The locale's language comes first and English second, and English is not repeated when it is
    // the locale's own: en_US gives "eng", not "eng+eng". Other installed data stays out: "osd" in
    // the first row and "fra" in the second are not picked.
    const case_ cases[] = {
        {"fr_CA.UTF-8", {"eng", "fra", "osd"}, "fra+eng"},
        {"de_DE.UTF-8", {"eng", "fra", "deu"}, "deu+eng"},
        {"zh_TW.UTF-8", {"eng", "chi_sim", "chi_tra"}, "chi_tra+eng"},
        // The locale's language missing: English alone, as without a locale.
        {"fr_CA.UTF-8", {"eng", "deu"}, "eng"},
        {"en_US.UTF-8", {"eng", "fra"}, "eng"},
        {"C.UTF-8", {"eng", "fra"}, "eng"},
        {"", {"eng"}, "eng"},
        // English missing: the locale's language alone; both missing, English, whose missing
        // data a page needing OCR then names.
        {"fr_FR", {"fra"}, "fra"},
        {"fr_FR", {}, "eng"},
        {"C", {}, "eng"},
    };
    for (const auto& c : cases) {
        // The installed data is asked about through a function, so each row can stand for a
        // different machine.
        const std::string languages = default_ocr_languages_for(
            c.locale, [&](const std::string& name) { return c.installed.count(name) > 0; });
        EXPECT_EQ(languages, c.languages) << c.locale;
        // Unlike the language of a locale, the default is never empty in these rows, not even with
        // nothing installed, so it is checked in each of them.
        EXPECT_TRUE(valid_ocr_languages(languages)) << c.locale;
    }
}

TEST(ocr_languages, advise_the_package_of_the_locale_language_when_it_is_missing) {
    struct case_ {
        const char* languages;
        const char* locale;
        std::set<std::string> installed;
        // Empty when there is nothing to advise. The part in brackets is built with
        // ocr_language_source, so this test fixes the sentence around it and not the wording of
        // the source.
        std::string advice;
    };
    const case_ cases[] = {
        {"eng",
         "fr_CA.UTF-8",
         {"eng"},
         "the OCR language data for this system's language, 'fra', is not installed (" +
             ocr_language_source("fra") + ")"},
        {"eng",
         "zh_TW",
         {"eng"},
         "the OCR language data for this system's language, 'chi_tra', is not installed (" +
             ocr_language_source("chi_tra") + ")"},
        // Installed but not chosen (--ocr-lang eng): the user chose; nothing to install.
        {"eng", "fr_FR", {"eng", "fra"}, ""},
        {"fra+eng", "fr_FR", {"eng", "fra"}, ""},
        {"deu", "fr_FR", {"deu", "fra"}, ""},
        {"eng", "en_GB", {"eng"}, ""},
        {"eng", "C", {"eng"}, ""},
        {"eng", "xx_YY", {"eng"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(missing_locale_language_advice(
                      c.languages, c.locale,
                      [&](const std::string& name) { return c.installed.count(name) > 0; }),
                  c.advice)
            << c.languages << " " << c.locale;
    }
}

#ifdef _WIN32
// An empty value removes a variable on Windows, as unsetenv does elsewhere.
int setenv(const char* name, const char* value, int /*overwrite*/) {
    // _putenv_s replaces a value already there, so the overwrite flag is not needed; the calls
    // below pass 1 in any case.
    return _putenv_s(name, value);
}
int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
#endif

// The environment variable set for the scope of a test, and put back after it.
class environment_variable {
public:
    environment_variable(const char* name, const char* value) : name_(name) {
        // The old value has to be copied before setenv runs, because the pointer from getenv may
        // no longer hold once the variable changes.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~environment_variable() {
        // No old value means the variable was not set before, so it is removed again rather than
        // left behind as an empty one.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, possibly in the middle of another test.
    environment_variable(const environment_variable&) = delete;
    environment_variable& operator=(const environment_variable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ocr_languages, tell_which_languages_read_a_script) {
    struct case_ {
        const char* script;
        const char* languages;
        bool read;
    };
    // One language of the list that reads the script is enough: "eng+rus" reads Cyrillic through
    // rus. The relation is not symmetrical: jpn reads Han, but chi_sim does not read Japanese.
    const case_ cases[] = {
        {"Cyrillic", "eng", false},
        {"Cyrillic", "eng+rus", true},
        {"Cyrillic", "ukr", true},
        {"Han", "eng+deu", false},
        {"Han", "chi_tra", true},
        {"Han", "jpn", true},
        {"Japanese", "chi_sim", false},
        {"Arabic", "fas+eng", true},
        {"Greek", "grc", true},
        // Every language data reads Latin letters, if poorly; of an unknown script nothing
        // better can be said.
        {"Latin", "rus", true},
        {"Fraktur", "eng", true},
        // A name is matched whole: "rus" is not among "rusx".
        {"Cyrillic", "rusx+eng", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(script_read_by(c.script, c.languages), c.read) << c.script << " " << c.languages;
    }
    // Several languages may read a script, as rus and ukr both read Cyrillic, but a single one is
    // named for the advice. Latin gets none, since there is nothing to install for it.
    EXPECT_EQ(language_for_script("Cyrillic"), "rus");
    EXPECT_EQ(language_for_script("Han"), "chi_sim");
    EXPECT_EQ(language_for_script("Latin"), "");
}

TEST(ocr_languages, advise_the_package_for_pages_in_a_script_not_read) {
    EXPECT_EQ(unread_script_advice({}), "");
    EXPECT_EQ(unread_script_advice({{2, "Cyrillic"}}),
              "page 2 looks like Cyrillic writing, which none of the OCR languages reads "
              "(language 'rus', " +
                  ocr_language_source("rus") + ")");
    // Pages are gathered by script: 1, 3 and 4 share one clause with the plural "look", page 7
    // gets its own with "looks", and a semicolon joins the two.
    EXPECT_EQ(unread_script_advice({{1, "Greek"}, {3, "Greek"}, {4, "Greek"}, {7, "Han"}}),
              "pages 1, 3 and 4 look like Greek writing, which none of the OCR languages reads "
              "(language 'ell', " +
                  ocr_language_source("ell") +
                  "); page 7 looks like Han "
                  "writing, which none of the OCR languages reads (language 'chi_sim', " +
                  ocr_language_source("chi_sim") + ")");
}

TEST(ocr_languages, default_here_follows_this_process_locale_and_installed_data) {
    // Whether French data is installed differs between machines, so the expected values are worked
    // out from it. The first row also counts on English being there: with fra alone, the default
    // would be "fra".
    const bool french_here = missing_ocr_languages("fra").empty();
    struct case_ {
        const char* locale;
        std::string languages;
    };
    const case_ cases[] = {
        {"fr_CA.UTF-8", french_here ? "fra+eng" : "eng"},
        {"en_US.UTF-8", "eng"},
        {"C.UTF-8", "eng"},
        // Data that no machine has: never asked for.
        {"wa_BE.UTF-8", "eng"},
    };
    for (const auto& c : cases) {
        // LC_ALL outranks LC_MESSAGES and LANG, so setting it alone decides the locale whatever
        // the machine has. The object needs a name: an unnamed temporary would put the old value
        // back before the checks below run.
        const environment_variable locale("LC_ALL", c.locale);
        EXPECT_EQ(default_ocr_languages(), c.languages) << c.locale;
        // Only the French row can call for advice, and it does so exactly when fra is missing.
        // English is already in use, and the other two locales lead to no OCR language.
        EXPECT_EQ(missing_locale_language_advice("eng").empty(),
                  std::string_view(c.locale).starts_with("fr") ? french_here : true)
            << c.locale;
    }
}

} // namespace
} // namespace folivane::convert
