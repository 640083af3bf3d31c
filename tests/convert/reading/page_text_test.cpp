#include "convert/reading/page_text.h"

#include "convert/failure.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace folivane::convert {
namespace {

const std::string fixtures = FOLIVANE_FIXTURES;

std::string fixture(const std::string& name) {
    return fixtures + "/" + name;
}

std::string failure_message(const std::string& path) {
    try {
        pdf_to_text(path);
    } catch (const failure& e) {
        return e.what();
    }
    ADD_FAILURE() << "no failure for " << path;
    return {};
}

TEST(pdf_to_text, gives_exact_markers_and_page_text) {
    struct case_ {
        const char* file;
        std::string text;
    };
    const case_ cases[] = {
        // Empty pages: a marker each, nothing else.
        {"two-empty-pages.pdf", "\n--- Page 1 ---\n\n--- Page 2 ---\n"},
        // The reader ends each text block with a line feed, so an empty line ends the page.
        {"hello.pdf", "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n"},
        {"zero-pages.pdf", ""},
        // A font the PDF does not embed, known only by its character collection: its text comes
        // from the reader's own tables of that collection (Debian's poppler-data).
        {"japanese-unembedded-font.pdf", "\n--- Page 1 ---\n日本語\nテスト\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdf_to_text(fixture(c.file)), c.text) << c.file;
    }
}

TEST(pdf_to_text, numbers_pages_from_one_without_leading_zeros) {
    const std::string text = pdf_to_text(fixture("twelve-pages.pdf"));
    EXPECT_EQ(text.rfind("\n--- Page 1 ---\nThis is page 1.\n\n\n--- Page 2 ---\n", 0), 0u);
    EXPECT_NE(text.find("\n\n\n--- Page 10 ---\nThis is page 10.\n\n\n--- Page 11 ---\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Page 010"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n--- Page 12 ---\nThis is page 12.\n\n"));
}

TEST(pdf_to_text, lets_no_carriage_return_or_form_feed_through) {
    for (const char* file : {"twelve-pages.pdf", "two-columns.pdf", "owner-password-only.pdf"}) {
        const std::string text = pdf_to_text(fixture(file));
        EXPECT_EQ(text.find('\f'), std::string::npos) << file;
        EXPECT_EQ(text.find('\r'), std::string::npos) << file;
    }
}

TEST(pdf_to_text, expands_ligatures_to_their_letters) {
    EXPECT_EQ(pdf_to_text(fixture("ligatures.pdf")),
              "\n--- Page 1 ---\neffect fine flow office baffle st stop\n\n");
}

TEST(pdf_to_text, reads_columns_one_after_the_other) {
    const std::string text = pdf_to_text(fixture("two-columns.pdf"));
    // Three lines that stand one under the other in the left column; the physical layout would
    // put the right column's words between them.
    EXPECT_NE(text.find("Two-Column Document with Lorem Ipsum\nYour Name\nJanuary 3, 2024\n"),
              std::string::npos)
        << text.substr(0, 400);
}

TEST(pdf_to_text, opens_a_document_with_only_an_owner_password) {
    const std::string text = pdf_to_text(fixture("owner-password-only.pdf"));
    EXPECT_EQ(text.rfind("\n--- Page 1 ---\nPotato 0\n", 0), 0u);
    EXPECT_NE(text.find("\n--- Page 30 ---\nPotato 29\n"), std::string::npos);
}

// The user's password and the owner's both open a locked document, on every thread reading its
// pages; a missing or wrong one is a locked_document that says which. A password for a document
// that needs none changes nothing, and one longer than any that counts is cut, not fatal.
TEST(pdf_to_text_with_jobs, opens_a_locked_document_with_its_password) {
    const std::string locked = fixture("user-password.pdf"); // user "baz", owner "foo"
    for (const int jobs : {1, 3}) {
        EXPECT_EQ(pdf_to_text_with_jobs(locked, jobs, "baz"), "\n--- Page 1 ---\nSecret!\n\n");
        EXPECT_EQ(pdf_to_text_with_jobs(locked, jobs, "foo"), "\n--- Page 1 ---\nSecret!\n\n");
        EXPECT_EQ(pdf_to_text_with_jobs(fixture("forty-pages.pdf"), jobs, "baz"),
                  pdf_to_text_with_jobs(fixture("forty-pages.pdf"), jobs));
    }
    const std::pair<std::optional<std::string>, bool> refused[] = {
        {std::nullopt, false}, {"bar", true}, {"", true}, {std::string(300, 'b'), true}};
    for (const auto& [password, given] : refused) {
        try {
            pdf_to_text_with_jobs(locked, 1, password);
            ADD_FAILURE() << "opened without its password";
        } catch (const locked_document& e) {
            EXPECT_EQ(e.password_given(), given);
            EXPECT_EQ(std::string(e.what()).find("bbb"), std::string::npos);
        }
    }
    const std::string aes256 = fixtures + "/hostile/pdfminer-aes-256-r6.pdf";
    EXPECT_THROW(pdf_to_text_with_jobs(aes256, 1, std::string(300, 'b')), locked_document);
}

// The encryption of PDF 1.4 takes a password's bytes as they are, in practice Latin-1; a user
// types UTF-8. Both forms open it, on every thread (and for the renderer); other passwords not.
TEST(pdf_to_text_with_jobs, opens_an_older_encryption_with_a_non_ascii_password_in_latin1) {
    const std::string locked = fixture("latin1-password.pdf"); // user "p\u00e4ssw\u00f6rd"
    const std::string text = "\n--- Page 1 ---\nOpened with the Latin-1 password.\n\n";
    for (const int jobs : {1, 3}) {
        EXPECT_EQ(pdf_to_text_with_jobs(locked, jobs, "p\xc3\xa4ssw\xc3\xb6rd"), text);
        EXPECT_EQ(pdf_to_text_with_jobs(locked, jobs, "p\xe4ssw\xf6rd"), text);
    }
    for (const char* wrong : {"passwort", "p\xc3\xa4ssw\xc3\xb6rt", "p\xe2\x82\xacssw"}) {
        EXPECT_THROW(pdf_to_text_with_jobs(locked, 1, std::string(wrong)), locked_document)
            << wrong;
    }
}

TEST(pdf_to_text, fails_with_a_message_that_says_why) {
    struct case_ {
        std::string path;
        std::string says;
    };
    const case_ cases[] = {
        {fixture("not-a-pdf.pdf"), "xref"},
        {fixture("user-password.pdf"), "password"},
        {fixture("missing.pdf"), fixture("missing.pdf")},
#ifdef _WIN32
        // The system's own words, which differ between versions of Windows (and Wine).
        {fixture("missing.pdf"), "cannot open"},
        {fixtures, "cannot open"},
#else
        {fixture("missing.pdf"), "No such file or directory"},
        {fixtures, "Is a directory"},
#endif
    };
    for (const auto& c : cases) {
        const std::string message = failure_message(c.path);
        EXPECT_NE(message.find(c.says), std::string::npos) << c.path << ": " << message;
    }
}

TEST(pdf_data_to_text, fails_on_data_too_short_for_the_reader) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "the file is empty"},
        {"oops\n", "the file is too short to be a PDF (5 bytes)"},
    };
    for (const auto& [data, message] : cases) {
        try {
            pdf_data_to_text(data);
            ADD_FAILURE() << "no failure";
        } catch (const failure& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST(append_page_text, normalises_line_breaks_and_ligatures) {
    struct case_ {
        std::string reader_text;
        std::string expected;
    };
    const case_ cases[] = {
        {"", ""},
        {"\f", ""},
        {"line\n\f", "line\n"},
        {"a\r\nb\rc\n", "a\nb\nc\n"},
        {"a\fb", "ab"},
        {"\xEF\xAC\x80\xEF\xAC\x81\xEF\xAC\x82\xEF\xAC\x83\xEF\xAC\x84\xEF\xAC\x85\xEF\xAC\x86",
         "fffiflffifflstst"},
        // Neighbours of the ligature block and cut sequences stay as they are; U+FB40 is a
        // Hebrew presentation form and becomes its letters.
        {"\xEF\xAC\x87 \xEF\xAC\xBF \xEF\xAD\x80", "\xEF\xAC\x87 \xEF\xAC\xBF \xD7\xA0\xD6\xBC"},
        {"end\xEF\xAC", "end\xEF\xAC"},
        {"\xEF", "\xEF"},
        {"  spaces \t kept  ", "  spaces \t kept  "},
    };
    for (const auto& c : cases) {
        std::string out = "prefix";
        append_page_text(out, c.reader_text);
        EXPECT_EQ(out, "prefix" + c.expected);
    }
}

TEST(append_page_marker, formats_the_number_without_the_locale) {
    std::string out;
    append_page_marker(out, 1);
    append_page_marker(out, 10);
    append_page_marker(out, 1234567);
    EXPECT_EQ(out, "\n--- Page 1 ---\n\n--- Page 10 ---\n\n--- Page 1234567 ---\n");
}

} // namespace
} // namespace folivane::convert

namespace folivane::convert {
namespace {

TEST(threads_for, keeps_short_documents_on_one_thread) {
    struct case_ {
        int pages, jobs, threads;
    };
    const case_ cases[] = {
        {0, 4, 1},  {1, 4, 1},  {15, 4, 1},   {16, 4, 2},   {24, 4, 3},
        {40, 2, 2}, {40, 3, 3}, {1000, 1, 1}, {1000, 0, 1}, {1000, 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(threads_for(c.pages, c.jobs), c.threads) << c.pages << " pages, " << c.jobs;
    }
}

TEST(pdf_to_text_with_jobs, gives_the_same_text_whatever_the_number_of_threads) {
    for (const char* file : {"forty-pages.pdf", "owner-password-only.pdf", "two-columns.pdf"}) {
        const std::string one = pdf_to_text_with_jobs(fixture(file), 1);
        ASSERT_FALSE(one.empty()) << file;
        for (int jobs : {2, 3, 5}) {
            EXPECT_EQ(pdf_to_text_with_jobs(fixture(file), jobs), one) << file << ", " << jobs;
        }
    }
}

TEST(pdf_to_text_with_jobs, fails_with_the_same_message_whatever_the_number_of_threads) {
    for (int jobs : {1, 2, 3, 5}) {
        try {
            pdf_to_text_with_jobs(fixture("page-tree-loop.pdf"), jobs);
            ADD_FAILURE() << "no failure with " << jobs << " jobs";
        } catch (const failure& e) {
            EXPECT_STREQ(e.what(), "cannot read page 40: Loop in Pages tree") << jobs;
        }
    }
}

// Lends cores as it is told to and counts what it was asked and lent.
class counting_gate final : public core_gate {
public:
    explicit counting_gate(bool lend) : lend_(lend) {}
    bool try_take() override {
        ++asked;
        if (lend_) {
            ++lent;
        }
        return lend_;
    }
    void give_back() override { ++returned; }

    std::atomic<int> asked{0};
    std::atomic<int> lent{0};
    std::atomic<int> returned{0};

private:
    const bool lend_;
};

// Extra threads read only on cores lent to them, give every one back, and change no text and no
// failure.
TEST(read_pdf_data, reads_on_extra_threads_only_with_cores_lent_to_them) {
    const std::string forty = folivane::testing::slurp(fixture("forty-pages.pdf"));
    const std::string expected = pdf_to_text(fixture("forty-pages.pdf"));
    const std::string loop = folivane::testing::slurp(fixture("page-tree-loop.pdf"));
    for (const bool lend : {false, true}) {
        SCOPED_TRACE(lend ? "cores lent" : "no core lent");
        counting_gate gate(lend);
        reading_options options;
        options.jobs = 4;
        options.spare_cores = &gate;
        std::set<std::thread::id> readers; // on_page comes one call at a time
        options.on_page = [&](int, int) { readers.insert(std::this_thread::get_id()); };
        EXPECT_EQ(read_pdf_data(forty, options).text, expected);
        const int extra_threads = threads_for(40, options.jobs) - 1;
        ASSERT_GT(extra_threads, 0);
        // Each extra thread asks before it reads anything.
        EXPECT_GE(gate.asked.load(), extra_threads);
        EXPECT_EQ(gate.returned.load(), gate.lent.load());
        if (lend) {
            EXPECT_GE(gate.lent.load(), extra_threads);
        } else {
            EXPECT_EQ(gate.lent.load(), 0);
            EXPECT_EQ(readers.size(), 1u);
        }

        counting_gate failing(lend);
        options.spare_cores = &failing;
        options.on_page = nullptr;
        try {
            read_pdf_data(loop, options);
            ADD_FAILURE() << "no failure";
        } catch (const failure& e) {
            EXPECT_STREQ(e.what(), "cannot read page 40: Loop in Pages tree");
        }
        EXPECT_EQ(failing.returned.load(), failing.lent.load());
    }
}

} // namespace
} // namespace folivane::convert
