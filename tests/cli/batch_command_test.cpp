// folivane-convert over big batches: folders, file lists, output trees, --update, --shard, the
// per-file report and the progress line.

#include "cli/command.h"
#include "test_support.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace folivane::cli {
namespace {

using folivane::testing::lines_of;

namespace fs = std::filesystem;
using folivane::testing::slurp;
using folivane::testing::spit;
using folivane::testing::temp_dir;

const std::string fixtures = FOLIVANE_FIXTURES;
const std::string hello_text = "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n";

struct command_run {
    int status = -1;
    std::string out;
    std::string err;
};

command_run run(const std::vector<std::string>& args, int terminal_columns = 0) {
    std::ostringstream out;
    std::ostringstream err;
    command_run result;
    result.status = run_convert_command(args, out, err, terminal_columns);
    result.out = out.str();
    result.err = err.str();
    return result;
}

void copy_fixture(const std::string& name, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(fixtures + "/" + name, to, fs::copy_options::overwrite_existing);
}

// The files below folder, as sorted paths relative to it.
std::vector<std::string> files_below(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            found.push_back(entry.path().lexically_relative(folder).string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A tree with equal names in different folders, a PDF in upper case, a file that is no PDF and
// a link back up to the top (which must not be followed).
struct pdf_tree {
    temp_dir dir;
    std::string in = dir / "in";

    pdf_tree() {
        copy_fixture("hello.pdf", in + "/a/x.pdf");
        copy_fixture("twelve-pages.pdf", in + "/b/x.PDF");
        copy_fixture("two-empty-pages.pdf", in + "/b/deeper/y.pdf");
        copy_fixture("ligatures.pdf", in + "/top.pdf");
        spit(in + "/b/notes.txt", "not a PDF");
        fs::create_directory_symlink("..", in + "/b/up");
    }
};

TEST(folivane_convert_batches, mirrors_a_folder_tree_so_equal_names_stay_apart) {
    pdf_tree tree;
    const std::string out = tree.dir / "new/out"; // created with its parent
    const auto result = run({"-r", tree.in, "-o", out});
    EXPECT_EQ(result.status, all_converted) << result.err;
    // Sorted by the path below the folder, byte by byte.
    EXPECT_EQ(lines_of(result.out),
              (std::vector<std::string>{
                  "Converted " + tree.in + "/a/x.pdf to " + out + "/a/x.txt",
                  "Converted " + tree.in + "/b/deeper/y.pdf to " + out + "/b/deeper/y.txt",
                  "Converted " + tree.in + "/b/x.PDF to " + out + "/b/x.txt",
                  "Converted " + tree.in + "/top.pdf to " + out + "/top.txt",
              }));
    EXPECT_EQ(files_below(out),
              (std::vector<std::string>{"a/x.txt", "b/deeper/y.txt", "b/x.txt", "top.txt"}));
    EXPECT_EQ(slurp(out + "/a/x.txt"), hello_text);
    EXPECT_NE(slurp(out + "/b/x.txt").find("--- Page 12 ---"), std::string::npos);

    // A file named directly keeps the flat rule; without -r a folder is a file that fails.
    temp_dir flat;
    const auto direct = run({"-o", flat.str(), tree.in + "/a/x.pdf", tree.in});
    EXPECT_EQ(direct.status, some_failed);
    EXPECT_EQ(files_below(flat.str()), std::vector<std::string>{"x.txt"});
    EXPECT_NE(direct.err.find("Error converting " + tree.in + ": "), std::string::npos);
}

TEST(folivane_convert_batches, never_writes_a_tree_output_over_an_input) {
    // Converting a tree into itself: a PDF named "x.txt" beside "x.pdf" must stay.
    temp_dir dir;
    copy_fixture("hello.pdf", dir / "in/sub/x.pdf");
    copy_fixture("hello.pdf", dir / "in/sub/x.txt.pdf");
    copy_fixture("hello.pdf", dir / "in/sub/x.txt");
    const auto result = run({"-r", dir / "in", "-o", dir / "in", dir / "in/sub/x.txt"});
    EXPECT_EQ(result.status, some_failed);
    EXPECT_NE(result.err.find("Error converting " + (dir / "in/sub/x.pdf") + ": its text file"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(slurp(dir / "in/sub/x.txt"), slurp(fixtures + "/hello.pdf"));
}

TEST(folivane_convert_batches, reads_paths_from_lists_and_the_command_line) {
    temp_dir dir;
    copy_fixture("hello.pdf", dir / "a b.pdf");
    copy_fixture("two-empty-pages.pdf", dir / "c.pdf");
    copy_fixture("ligatures.pdf", dir / "d\nnewline.pdf");
    copy_fixture("zero-pages.pdf", dir / "e.pdf");
    spit(dir / "list.txt", dir / "a b.pdf" + "\n\n" + dir / "c.pdf" + "\n");
    spit(dir / "list0", dir / "d\nnewline.pdf" + '\0' + dir / "e.pdf" + '\0');
    const std::string out = dir / "out";

    const auto lines = run({"--files-from", dir / "list.txt", "-o", out, dir / "e.pdf"});
    EXPECT_EQ(lines.status, all_converted) << lines.err;
    // The command line first, then the list in its order; the empty line is no path.
    EXPECT_EQ(lines_of(lines.out),
              (std::vector<std::string>{"Converted " + dir / "e.pdf" + " to " + out + "/e.txt",
                                        "Converted " + dir / "a b.pdf" + " to " + out + "/a b.txt",
                                        "Converted " + dir / "c.pdf" + " to " + out + "/c.txt"}));

    const auto nul = run({"-0", "--files-from=" + dir / "list0", "-o", out});
    EXPECT_EQ(nul.status, all_converted) << nul.err;
    EXPECT_EQ(files_below(out),
              (std::vector<std::string>{"a b.txt", "c.txt", "d\nnewline.txt", "e.txt"}));

    // As a Windows editor saves a list: a byte-order mark first, and line ends of CR LF, or
    // CR CR LF once saved twice in text mode. A path of the longest is taken, a longer one not.
    const std::string windows_out = dir / "windows-out";
    spit(dir / "windows.txt", "\xEF\xBB\xBF" + dir / "a b.pdf" + "\r\n" + dir / "c.pdf" + "\r\r\n");
    const auto windows = run({"--files-from", dir / "windows.txt", "-o", windows_out});
    EXPECT_EQ(windows.status, all_converted) << windows.err;
    EXPECT_EQ(files_below(windows_out), (std::vector<std::string>{"a b.txt", "c.txt"}));
    for (const size_t length : {size_t{4096}, size_t{4097}}) {
        spit(dir / "long.txt", std::string(length, 'x') + "\n");
        const auto long_path = run({"--files-from", dir / "long.txt", "-o", dir / "long-out"});
        EXPECT_EQ(long_path.status, length == 4096 ? some_failed : could_not_start)
            << long_path.err;
    }
}

TEST(folivane_convert_batches, shards_take_each_file_exactly_once) {
    pdf_tree tree;
    std::multiset<std::string> converted;
    for (int k = 1; k <= 3; ++k) {
        const auto shard =
            run({"-r", tree.in, "-o", tree.dir / "out", "--shard", std::to_string(k) + "/3"});
        EXPECT_EQ(shard.status, all_converted) << shard.err;
        for (const auto& line : lines_of(shard.out)) {
            converted.insert(line);
        }
    }
    EXPECT_EQ(converted.size(), 4u);
    EXPECT_EQ(std::set<std::string>(converted.begin(), converted.end()).size(), 4u);

    // Every 3rd file from the 2nd on, of the whole sorted list.
    const auto second = run({"-r", tree.in, "-o", tree.dir / "out", "--shard", "2/3"});
    EXPECT_EQ(lines_of(second.out),
              std::vector<std::string>{"Converted " + tree.in + "/b/deeper/y.pdf to " +
                                       tree.dir / "out" + "/b/deeper/y.txt"});

    // More shards than files: an empty shard is no error and writes nothing.
    temp_dir empty;
    const auto none = run({"-o", empty / "out", "--shard", "2/2", fixtures + "/hello.pdf"});
    EXPECT_EQ(none.status, all_converted);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
}

TEST(folivane_convert_batches, shards_writing_one_folder_fail_the_later_pdf_of_a_name) {
    // The cluster recipe: one list, N tasks, one output folder. a/hello.pdf and b/hello.pdf fall
    // into different shards; b's text would replace a's.
    temp_dir dir;
    for (const char* folder : {"a", "b"}) {
        std::filesystem::create_directory(dir.path() / folder);
        std::filesystem::copy_file(fixtures + "/hello.pdf", dir.path() / folder / "hello.pdf");
    }
    const std::string first = dir / "a/hello.pdf";
    const std::string later = dir / "b/hello.pdf";
    const std::string out = dir / "out";
    const auto one = run({"-o", out, "--shard", "1/2", first, later});
    EXPECT_EQ(one.status, all_converted) << one.err;
    EXPECT_EQ(one.out, "Converted " + first + " to " + out + "/hello.txt\n");
    const auto two = run({"-o", out, "--shard", "2/2", first, later});
    EXPECT_EQ(two.status, some_failed);
    EXPECT_EQ(two.out, "");
    EXPECT_EQ(two.err, "Error converting " + later + ": its text file " + out +
                           "/hello.txt is also the text of " + first +
                           ", which --shard 1/2 converts; nothing was written (choose another "
                           "folder or rename the PDF)\n");
    EXPECT_NE(slurp(out + "/hello.txt").find("Hello, world."), std::string::npos);
}

TEST(folivane_convert_batches, update_converts_only_what_is_missing_or_older) {
    pdf_tree tree;
    const std::string out = tree.dir / "out";
    ASSERT_EQ(run({"-r", tree.in, "-o", out}).status, all_converted);
    // One text lost, one PDF changed after its text was written, one text edited since.
    fs::remove(out + "/top.txt");
    const auto later = fs::last_write_time(out + "/a/x.txt") + std::chrono::seconds(10);
    fs::last_write_time(tree.in + "/a/x.pdf", later);
    spit(out + "/b/x.txt", "kept");
    fs::last_write_time(out + "/b/x.txt", later);
    // An empty text is no finished text, however new.
    spit(out + "/b/deeper/y.txt", "");
    fs::last_write_time(out + "/b/deeper/y.txt", later);

    const auto update = run({"-r", tree.in, "-o", out, "--update"});
    EXPECT_EQ(update.status, all_converted) << update.err;
    EXPECT_EQ(lines_of(update.out),
              (std::vector<std::string>{
                  "Converted " + tree.in + "/a/x.pdf to " + out + "/a/x.txt",
                  "Converted " + tree.in + "/b/deeper/y.pdf to " + out + "/b/deeper/y.txt",
                  "Converted " + tree.in + "/top.pdf to " + out + "/top.txt",
              }));
    EXPECT_NE(slurp(out + "/b/deeper/y.txt"), "");
    EXPECT_EQ(slurp(out + "/b/x.txt"), "kept");
    EXPECT_EQ(slurp(out + "/a/x.txt"), hello_text);

    // Without --update everything is converted again.
    const auto again = run({"-r", tree.in, "-o", out});
    EXPECT_EQ(lines_of(again.out).size(), 4u);
    EXPECT_NE(slurp(out + "/b/x.txt"), "kept");
}

QJsonObject parse_line(const std::string& line) {
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(
        QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    return document.object();
}

std::string base64_of(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// The report takes the place of no file of the batch: not of a PDF (the shell makes
// "--report *.pdf" "--report a.pdf b.pdf"), also one with bytes before its header, nor of a file
// the batch reads, nor of a text file that would be renamed over it, also through a link.
// Refused before anything is converted or created, and the file named is left as it was.
TEST(folivane_convert_batches, the_report_never_replaces_a_file_of_the_batch) {
    struct case_ {
        std::string name;
        std::string report;          // relative to the scratch folder
        std::string existing;        // its content before, if any ("" for none)
        std::vector<std::string> in; // the PDFs, relative to the scratch folder
        std::string says;
        std::string option = {}; // the report given to this option too
    };
    const case_ cases[] = {
        {"a PDF outside the batch", "a.pdf", "PDF", {"b.pdf", "c.pdf"}, "would replace a PDF file"},
        {"a PDF of the batch",
         "b.pdf",
         "PDF",
         {"a.pdf", "b.pdf"},
         "would replace " + std::string("{dir}/b.pdf") + ", a PDF of this batch"},
        {"a PDF of the batch by a link",
         "link.json",
         "link",
         {"a.pdf", "b.pdf"},
         "a PDF of this batch"},
        {"a text file still to be written",
         "out/b.txt",
         "",
         {"a.pdf", "b.pdf"},
         "is the text file of {dir}/b.pdf"},
        {"a text file already there",
         "out/./b.txt",
         "old text",
         {"a.pdf", "b.pdf"},
         "is the text file of {dir}/b.pdf"},
        {"a PDF outside the batch with a byte-order mark before its header",
         "a.pdf",
         "marked PDF",
         {"b.pdf", "c.pdf"},
         "would replace a PDF file"},
        {"a link to a text file still to be written",
         "link.json",
         "link to out/b.txt",
         {"a.pdf", "b.pdf"},
         "is the text file of {dir}/b.pdf"},
        {"a link to a text file already there",
         "link.json",
         "link to out/b.txt, old text",
         {"a.pdf", "b.pdf"},
         "is the text file of {dir}/b.pdf"},
        {"the list of files",
         "list.txt",
         "{dir}/b.pdf\n",
         {"a.pdf"},
         "would replace the list of files",
         "--files-from"},
        {"the password file",
         "password.txt",
         "secret\n",
         {"a.pdf"},
         "would replace the password file",
         "--password-file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            copy_fixture("hello.pdf", dir / name);
        }
        fs::create_directory(dir / "out");
        const std::string report = dir / c.report;
        std::string before;
        std::string existing = c.existing;
        if (const size_t at = existing.find("{dir}"); at != std::string::npos) {
            existing.replace(at, 5, dir.str());
        }
        if (existing == "link") {
            fs::create_symlink(dir / "b.pdf", report);
            before = slurp(report);
        } else if (existing == "PDF") {
            before = slurp(report);
        } else if (existing == "marked PDF") {
            spit(report, "\xEF\xBB\xBF" + slurp(report));
            before = slurp(report);
        } else if (existing.starts_with("link to out/b.txt")) {
            fs::create_symlink(dir / "out/b.txt", report);
            if (existing.ends_with("old text")) {
                spit(dir / "out/b.txt", "old text");
                before = "old text";
            }
        } else if (!existing.empty()) {
            spit(report, existing);
            before = existing;
        }
        std::vector<std::string> args{"-o", dir / "out", "--report", report};
        if (!c.option.empty()) {
            args.insert(args.end(), {c.option, report});
        }
        for (const auto& name : c.in) {
            args.push_back(dir / name);
        }
        const auto result = run(args);
        EXPECT_EQ(result.status, usage_error);
        std::string says = c.says;
        if (const size_t at = says.find("{dir}"); at != std::string::npos) {
            says.replace(at, 5, dir.str());
        }
        EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        if (before.empty()) {
            EXPECT_FALSE(fs::exists(report));
        } else {
            EXPECT_EQ(slurp(report), before);
        }
        EXPECT_EQ(slurp(dir / "b.pdf"), slurp(fixtures + "/hello.pdf"));
        EXPECT_FALSE(fs::exists(dir / "out/a.txt"));
        // A link stays as it was made, whatever it leads to.
        if (existing.starts_with("link")) {
            EXPECT_TRUE(fs::is_symlink(report));
        }
    }
}

// PDFs from different folders whose texts have one name: the later one fails naming the earlier,
// in every run, --update or not, and the earlier one's text stays.
TEST(folivane_convert_batches, two_pdfs_never_share_a_text_file) {
    temp_dir dir;
    copy_fixture("hello.pdf", dir / "a/x.pdf");
    copy_fixture("twelve-pages.pdf", dir / "b/x.pdf");
    copy_fixture("two-empty-pages.pdf", dir / "tree/y.pdf");
    copy_fixture("ligatures.pdf", dir / "tree/y.PDF");
    const std::string out = dir / "out";
    const std::string report = dir / "report.jsonl";
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "--update" : "first run");
        std::vector<std::string> args{"-o",           out, "--report", report, dir / "a/x.pdf",
                                      dir / "b/x.pdf"};
        if (update) {
            args.push_back("--update");
        }
        const auto result = run(args);
        EXPECT_EQ(result.status, some_failed);
        EXPECT_EQ(result.err,
                  "Error converting " + (dir / "b/x.pdf") + ": its text file " + out + "/x.txt " +
                      (update ? "is the text of " + (dir / "a/x.pdf") +
                                    ", which this batch kept as up to date"
                              : "was already written for " + (dir / "a/x.pdf") + " in this batch") +
                      "; nothing was written\n");
        EXPECT_EQ(slurp(out + "/x.txt"), hello_text);
        const auto lines = lines_of(slurp(report));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(parse_line(lines[0])["status"].toString(), update ? "skipped" : "converted");
        EXPECT_EQ(parse_line(lines[1])["status"].toString(), "failed");
    }
    // Names that differ only in the letter case of ".pdf", below a folder.
    const auto tree = run({"-r", "-o", dir / "tree-out", dir / "tree"});
    EXPECT_EQ(tree.status, some_failed);
    EXPECT_EQ(lines_of(tree.err).size(), 1u) << tree.err;
    EXPECT_EQ(lines_of(tree.out).size(), 1u) << tree.out;
}

TEST(folivane_convert_batches, reports_each_file_as_one_json_line) {
    temp_dir dir;
    // A folder name that is not valid UTF-8 for the text file, and a PDF name that is not either.
    const std::string odd_folder = dir / "out-\xff\xfe";
    const std::string odd_pdf = dir / "n\xe9"
                                      "e.pdf"; // Latin-1 "née"
    copy_fixture("hello.pdf", dir / "good.pdf");
    copy_fixture("twelve-pages.pdf", dir / "kept.pdf");
    copy_fixture("not-a-pdf.pdf", dir / "bad.pdf");
    fs::copy_file(fixtures + "/hello.pdf", odd_pdf);
    ASSERT_EQ(run({"-o", odd_folder, dir / "kept.pdf"}).status, all_converted);

    const std::string report = dir / "report.jsonl";
    const auto result = run({"--update", "--report", report, "-o", odd_folder, dir / "good.pdf",
                             dir / "kept.pdf", dir / "bad.pdf", odd_pdf});
    EXPECT_EQ(result.status, some_failed);
    const auto lines = lines_of(slurp(report));
    ASSERT_EQ(lines.size(), 4u) << slurp(report);

    const QJsonObject good = parse_line(lines[0]);
    EXPECT_EQ(good["input"].toString().toStdString(), dir / "good.pdf");
    EXPECT_EQ(good["status"].toString(), "converted");
    EXPECT_EQ(good["pages"].toInt(), 1);
    EXPECT_EQ(good["bytes"].toInteger(), static_cast<qint64>(hello_text.size()));
    EXPECT_GE(good["seconds"].toDouble(), 0.0);
    EXPECT_FALSE(good.contains("message"));
    // The text file's folder is not UTF-8: readable with U+FFFD, exact in base64.
    EXPECT_EQ(good["output"].toString().toStdString(),
              dir / "out-\xef\xbf\xbd\xef\xbf\xbd/good.txt");
    EXPECT_EQ(good["output_base64"].toString().toStdString(), base64_of(odd_folder + "/good.txt"));
    EXPECT_FALSE(good.contains("input_base64"));

    const QJsonObject kept = parse_line(lines[1]);
    EXPECT_EQ(kept["status"].toString(), "skipped");
    EXPECT_EQ(kept["bytes"].toInteger(), 0);

    const QJsonObject bad = parse_line(lines[2]);
    EXPECT_EQ(bad["status"].toString(), "failed");
    EXPECT_EQ(bad["input"].toString().toStdString(), dir / "bad.pdf");
    EXPECT_FALSE(bad["message"].toString().isEmpty());
    EXPECT_NE(result.err.find(bad["message"].toString().toStdString()), std::string::npos);

    const QJsonObject odd = parse_line(lines[3]);
    // Such a name is still the file's name: it is read and converted.
    EXPECT_EQ(odd["status"].toString(), "converted") << odd["message"].toString().toStdString();
    EXPECT_EQ(slurp(odd_folder + "/n\xe9"
                                 "e.txt"),
              hello_text);
    EXPECT_EQ(odd["input_base64"].toString().toStdString(), base64_of(odd_pdf));
    EXPECT_EQ(odd["input"].toString().toStdString(), dir / "n\xef\xbf\xbd"
                                                           "e.pdf");

    // "-": the report alone on standard output.
    const auto on_stdout =
        run({"--report", "-", "-o", dir / "out", dir / "good.pdf", dir / "bad.pdf"});
    const auto out_lines = lines_of(on_stdout.out);
    ASSERT_EQ(out_lines.size(), 2u) << on_stdout.out;
    EXPECT_EQ(parse_line(out_lines[0])["status"].toString(), "converted");
    EXPECT_EQ(parse_line(out_lines[1])["status"].toString(), "failed");
    EXPECT_EQ(slurp(dir / "out/good.txt"), hello_text);
}

TEST(folivane_convert_batches, shows_progress_on_a_terminal_and_a_summary) {
    temp_dir dir;
    copy_fixture("hello.pdf", dir / "in/a.pdf");
    copy_fixture("not-a-pdf.pdf", dir / "in/b.pdf");
    copy_fixture("twelve-pages.pdf", dir / "in/" + std::string(60, 'c') + ".pdf");
    const std::vector<std::string> args = {"-r", dir / "in", "-o", dir / "out"};

    // A terminal 50 columns wide: the line is redrawn in place, never wider than 49.
    const auto terminal = run(args, 50);
    EXPECT_EQ(terminal.status, some_failed);
    EXPECT_NE(terminal.err.find("\r\033[K0/3 files, 0 pages: "), std::string::npos) << terminal.err;
    std::string last_line;
    for (const auto& piece : lines_of(terminal.err)) {
        for (size_t start = 0, end = 0; start < piece.size(); start = end + 1) {
            end = piece.find('\r', start);
            end = end == std::string::npos ? piece.size() : end;
            std::string shown = piece.substr(start, end - start);
            if (shown.starts_with("\033[K")) {
                shown.erase(0, 3);
            }
            if (shown.find(" files, ") != std::string::npos) {
                EXPECT_LE(QString::fromStdString(shown).size(), 49) << shown;
            }
            last_line = shown;
        }
    }
    // Cut from the left, so the end of the file's name shows.
    EXPECT_NE(terminal.err.find(": …ccc"), std::string::npos) << terminal.err;
    // Each error on a clean line, and the summary last.
    EXPECT_NE(terminal.err.find("\r\033[KError converting " + dir / "in/b.pdf"), std::string::npos);
    // The line erased for good before the summary.
    EXPECT_TRUE(terminal.err.ends_with("\r\033[K" + last_line + "\n"));
    EXPECT_TRUE(last_line.starts_with("2 converted, 1 failed, 0 skipped in ")) << last_line;
    EXPECT_TRUE(last_line.ends_with(" s")) << last_line;

    // --quiet: no summary. Not a terminal: nothing but the errors; --progress asks for it.
    const auto quiet = run({"--quiet", "-r", dir / "in", "-o", dir / "out"}, 50);
    EXPECT_EQ(quiet.err.find("converted, "), std::string::npos) << quiet.err;
    const auto log = run(args);
    EXPECT_EQ(lines_of(log.err).size(), 1u) << log.err;
    std::vector<std::string> with_progress = args;
    with_progress.push_back("--progress");
    const auto logged = lines_of(run(with_progress).err);
    ASSERT_GE(logged.size(), 3u);
    EXPECT_EQ(logged.front(), "0/3 files, 0 pages: " + dir / "in/a.pdf");
    EXPECT_TRUE(logged.back().starts_with("2 converted, 1 failed, 0 skipped in ")) << logged.back();
    EXPECT_EQ(logged.back().find('\r'), std::string::npos);
}

TEST(folivane_convert_batches, option_combinations) {
    temp_dir dir;
    const std::string pdf = fixtures + "/hello.pdf";
    spit(dir / "a-file", "");
    spit(dir / "list0", pdf + '\0');
    const std::string out = dir / "out";
    struct case_ {
        std::vector<std::string> args;
        int status;
        std::string says; // in standard error ("" for nothing there)
        std::vector<std::string> written;
    };
    const case_ cases[] = {
        // Values attached, flags clustered, lists with and without -0.
        {{"-r0", "--files-from", dir / "list0", "-o" + out}, all_converted, "", {"hello.txt"}},
        {{"--files-from=" + dir / "list0", "--null", "--update", "--shard=1/1", "--quiet",
          "--report=" + dir / "r", "--output-dir=" + out},
         all_converted,
         "",
         {"hello.txt"}},
        {{"--shard", "1/2", "--progress", "-j1", "-o", out, pdf},
         all_converted,
         "1 converted, 0 failed, 0 skipped in ",
         {"hello.txt"}},
        {{"--shard", "2/2", "-o", out, pdf}, all_converted, "", {}},
        // Usage errors.
        {{"--shard", "0/2", pdf}, usage_error, "option '--shard' needs K/N with 1 <= K <= N", {}},
        {{"--shard=3/2", pdf}, usage_error, "option '--shard' needs K/N with 1 <= K <= N", {}},
        {{"--shard", "2", pdf}, usage_error, "option '--shard' needs K/N with 1 <= K <= N", {}},
        {{pdf, "--shard"}, usage_error, "option '--shard' needs K/N with 1 <= K <= N", {}},
        {{pdf, "--files-from"}, usage_error, "option '--files-from' needs a file name", {}},
        {{"--files-from=", pdf}, usage_error, "option '--files-from' needs a file name", {}},
        {{"--report", "", pdf}, usage_error, "option '--report' needs a file name", {}},
        {{"-rq", pdf}, usage_error, "unknown option '-q'", {}},
        {{"--recursive=yes", pdf}, usage_error, "Unexpected value after '--recursive'", {}},
        {{"--update", "-o", out}, usage_error, "Please select at least one PDF file.", {}},
        // Could not start: nothing converted, nothing written.
        {{"--files-from", dir / "missing", "-o", out, pdf},
         could_not_start,
         "folivane-convert: cannot open the file list '" + dir / "missing" +
             "': No such file or directory",
         {}},
        {{"--files-from", dir.str(), "-o", out, pdf},
         could_not_start,
         "folivane-convert: cannot read the file list '" + dir.str() + "': Is a directory",
         {}},
        // A list without end is refused, not read until the memory runs out.
        {{"--files-from", "/dev/zero", "-o", out, pdf},
         could_not_start,
         "folivane-convert: cannot take the file list '/dev/zero': a path in it is longer than "
         "4096 bytes (entry 1)",
         {}},
        {{"-0", "--files-from", "/dev/zero", "-o", out, pdf},
         could_not_start,
         "folivane-convert: cannot take the file list '/dev/zero': it is larger than 1 GiB",
         {}},
        {{"-o", dir / "a-file/out", pdf},
         could_not_start,
         "folivane-convert: cannot create the folder '" + dir / "a-file/out" + "': Not a directory",
         {}},
        {{"--report", dir / "missing/r", "-o", out, pdf},
         could_not_start,
         "folivane-convert: cannot open the report '" + dir / "missing/r" +
             "': No such file or directory",
         {}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) {
            shown += " " + arg;
        }
        SCOPED_TRACE(shown);
        fs::remove_all(out);
        const auto result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        if (c.says.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        }
        if (c.written.empty()) {
            EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
        } else {
            EXPECT_EQ(files_below(out), c.written);
        }
    }
}

} // namespace
} // namespace folivane::cli
