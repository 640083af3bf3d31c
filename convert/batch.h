#pragma once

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
} // namespace texts

// Converts every chosen PDF into a .txt file in save_dir, in order. A missing choice gives a
// warning and nothing else. Each failed file gives one error ("Error converting PATH: MESSAGE")
// and the batch goes on; each converted file one "Converted PATH to TXT" line on console. The
// batch always ends with the "Done" information. An output file is touched only once its whole
// text is at hand, and replaced only when the new one is complete.
void convert_pdfs_to_text(const selection& chosen, reporter& report, std::ostream& console,
                          const extractor& extract);

} // namespace folivane::convert
