#include "convert/files/output_path.h"

namespace folivane::convert {

bool is_separator(char c, path_style style) {
    return c == '/' || (style == path_style::windows && c == '\\');
}

std::string_view file_name_of(std::string_view path, path_style style) {
    for (auto i = path.size(); i > 0; --i) {
        if (is_separator(path[i - 1], style)) {
            return path.substr(i);
        }
    }
    return path;
}

std::string base_name(std::string_view pdf_path, path_style style) {
    const auto name = file_name_of(pdf_path, style);
    return std::string(name.substr(0, name.rfind('.')));
}

std::string txt_file_path(std::string_view save_dir, std::string_view pdf_path, path_style style) {
    std::string path(save_dir);
    if (!path.empty() && !is_separator(path.back(), style)) {
        path += style == path_style::windows ? '\\' : '/';
    }
    path += base_name(pdf_path, style);
    path += ".txt";
    return path;
}

} // namespace folivane::convert
