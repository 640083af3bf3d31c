#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace folivane::convert {

// What the user chose: the PDFs in the order the dialog returned them, and the output folder.
// Empty means nothing chosen. Paths are UTF-8 and used exactly as given.
struct selection {
    std::vector<std::string> pdf_files;
    std::string save_dir;
};

// Where the batch tells the user things. The window shows each call as a modal message box
// and returns once it is dismissed; other front ends print or record them.
class reporter {
public:
    virtual ~reporter() = default;
    virtual void warning(std::string_view title, std::string_view message) = 0;
    virtual void error(std::string_view title, std::string_view message) = 0;
    virtual void information(std::string_view title, std::string_view message) = 0;
};

// Gives the document text of one PDF or throws with a message; pdf_to_text in process, or a
// front end's own way of running it.
using extractor = std::function<std::string(const std::string& pdf_path)>;

// The texts the batch shows.
namespace texts {
inline constexpr std::string_view no_file_title = "No file selected";
inline constexpr std::string_view no_file_message = "Please select at least one PDF file.";
inline constexpr std::string_view no_directory_title = "No directory selected";
inline constexpr std::string_view no_directory_message =
    "Please select a directory to save the text files.";
inline constexpr std::string_view error_title = "Error";
inline constexpr std::string_view done_title = "Done";
inline constexpr std::string_view done_message = "PDF to Text conversion completed.";
inline constexpr std::string_view console_failed_message =
    "Cannot write to standard output: the text files are written, but not listed there.";
} // namespace texts

// A console line's text as a terminal may show it: each control character (a line feed or an
// escape in a file name, C1 controls too) written as \xHH, so that a name can neither start a
// line of its own (and forge a "Converted" line) nor send the terminal commands. Anything else,
// a name in any script included, stays byte for byte.
std::string printable(std::string_view text);

// What became of one file of a batch.
enum class file_status { converted, failed, skipped };

struct file_outcome {
    const std::string& input;
    const std::string& output; // its text file
    file_status status;
    int pages = 0;           // pages converted
    std::uint64_t bytes = 0; // bytes written
    std::string message;     // why it failed
};

// Told about each file of a batch as the batch goes, in the batch's order; for a front end that
// keeps account of every file (a report, a progress line). Called on the thread running the batch.
class file_observer {
public:
    virtual ~file_observer() = default;
    // The batch turns to this file.
    virtual void starting(const std::string& /*pdf_path*/) {}
    // The file is done with, after its console line or its error.
    virtual void finished(const file_outcome& outcome) = 0;
};

// One file of a batch as planned before anything is read: its text file, the folder below the
// output folder to create for it ("" for none) and whether it is skipped. A PDF given again (the
// same file, however its path is spelt) is skipped. A PDF whose text file is also an earlier
// PDF's (a/x.pdf and b/x.pdf into one folder) names that PDF in same_text_as: it fails without
// being read, unless the earlier one fails first, since it would replace the earlier one's text.
// When that PDF is another shard's (see plan_options), same_text_shard names that shard ("K/N"),
// and this one fails whatever becomes of it: another task converts it.
struct planned_file {
    std::string pdf;
    std::string txt;
    std::string folder;
    bool skipped = false;
    bool repeat = false; // skipped as a PDF given before
    std::string same_text_as;
    std::string same_text_shard; // "" when same_text_as is this batch's own
};

struct plan_options {
    // For each chosen PDF, in order, the folder relative to save_dir its text goes to ("" for
    // save_dir itself, as for every file when this is empty), so equal names from different
    // folders of a tree keep apart.
    std::vector<std::string> subfolders;
    // Skip a PDF whose text file exists and is not older than the PDF (as cp -u): a killed run
    // run again does only what is missing. Text files are written whole or not at all, so one
    // that exists is complete.
    bool update = false;
    // This batch's share of a list that shard_count tasks convert into the same folders: every
    // shard_count-th PDF from the shard_index-th on (1-based), so that the tasks take each PDF
    // once. The names of the whole list are planned all the same, so that a PDF given again and
    // a PDF whose text file is an earlier one's are found in whichever shard they fall.
    int shard_index = 1;
    int shard_count = 1;
};

// The text file of every chosen PDF (of this shard's), in order, decided once before the batch
// starts so that a front end knows which files will be read (to read them ahead).
std::vector<planned_file> plan_batch(const selection& chosen, const plan_options& options = {});

// The number of pages of a document text as pdf_to_text writes it (the last page marker's
// number).
int page_count(std::string_view document_text);

// Converts every chosen PDF into a .txt file in save_dir, in order. A missing choice gives a
// warning and nothing else. Each failed file gives one error ("Error converting PATH: MESSAGE")
// and the batch goes on; each converted file one "Converted PATH to TXT" line on console. The
// batch always ends with the "Done" information. An output file is touched only once its whole
// text is at hand, and replaced only when the new one is complete.
void convert_pdfs_to_text(const selection& chosen, reporter& report, std::ostream& console,
                          const extractor& extract);

// The same for a batch planned with plan_batch from chosen: a skipped file is neither read nor
// written and has no console line; observer, when given, hears of every file.
void convert_pdfs_to_text(const selection& chosen, const std::vector<planned_file>& plan,
                          reporter& report, std::ostream& console, const extractor& extract,
                          file_observer* observer = nullptr);

} // namespace folivane::convert
