#pragma once

#include "convert/batch/batch.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <string>

class QLabel;
class QWidget;

namespace folivane::app {

class desktop;

namespace selection_texts {
inline const char pdf_dialog_title[] = "Select PDF Files";
inline const char pdf_filter[] = "PDF files (*.pdf)";
inline const char directory_dialog_title[] = "Select Directory to Save Text Files";
inline const char no_file[] = "No file selected";
inline const char no_directory[] = "No directory selected";
} // namespace selection_texts

// What lbl_selected_pdfs says for a choice of count files.
QString selected_pdfs_text(std::size_t count);
// What lbl_save_directory says for save_dir, shown whole.
QString save_directory_text(const std::string& save_dir);

// Asks for PDF files; the answer replaces chosen.pdf_files (a cancel clears it) and the label
// shows the new choice.
void select_pdfs(desktop& ui, QWidget* root, convert::selection& chosen, QLabel& lbl_selected_pdfs);

// Asks for the output directory; the answer replaces chosen.save_dir (a cancel clears it) and
// the label shows the new choice.
void select_save_directory(desktop& ui, QWidget* root, convert::selection& chosen,
                           QLabel& lbl_save_directory);

// Makes files the file choice, exactly as if the file dialog had returned them.
void choose_pdfs(const QStringList& files, convert::selection& chosen, QLabel& lbl_selected_pdfs);

// The PDFs among dropped items, in their order: local files (not folders) whose name ends in
// ".pdf" in any letter case, as full paths in the form the file dialog gives.
QStringList pdfs_among(const QList<QUrl>& urls);

} // namespace folivane::app
