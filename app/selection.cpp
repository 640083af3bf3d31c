/*
 * Stores the user's choice of PDFs and output folder in the batch's selection and words the labels
 * that show it. Label texts are built from the stored values, so the two change together, while
 * pdfs_among only filters dropped URLs and touches no selection.
 */
#include "app/selection.h"

#include "app/desktop.h"

#include <QFileInfo>
#include <QLabel>

namespace folivane::app {

QString selected_pdfs_text(std::size_t count) {
    if (count == 0) {
        return selection_texts::no_file;
    }
    // The same words for one file as for many.
    return QString::number(count) + " file(s) selected";
}

QString save_directory_text(const std::string& save_dir) {
    if (save_dir.empty()) {
        return selection_texts::no_directory;
    }
    return "Save Directory: " + QString::fromStdString(save_dir);
}

void choose_pdfs(const QStringList& files, convert::selection& chosen, QLabel& lbl_selected_pdfs) {
    // Clearing first makes a new choice replace the old one; an empty list therefore leaves
    // nothing chosen and the label reads "No file selected".
    chosen.pdf_files.clear();
    for (const QString& file : files) {
        // toStdString encodes as UTF-8, whatever the system's locale.
        chosen.pdf_files.push_back(file.toStdString());
    }
    lbl_selected_pdfs.setText(selected_pdfs_text(chosen.pdf_files.size()));
}

void select_pdfs(desktop& ui, QWidget* root, convert::selection& chosen,
                 QLabel& lbl_selected_pdfs) {
    const QStringList files =
        ui.open_files(root, selection_texts::pdf_dialog_title, selection_texts::pdf_filter);
    choose_pdfs(files, chosen, lbl_selected_pdfs);
}

void select_save_directory(desktop& ui, QWidget* root, convert::selection& chosen,
                           QLabel& lbl_save_directory) {
    chosen.save_dir =
        ui.choose_directory(root, selection_texts::directory_dialog_title).toStdString();
    lbl_save_directory.setText(save_directory_text(chosen.save_dir));
}

QStringList pdfs_among(const QList<QUrl>& urls) {
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        // "scan.PDF" passes and a folder named "old.pdf" does not; isDir is also false for a
        // missing path, so existence is not checked here.
        if (path.endsWith(".pdf", Qt::CaseInsensitive) && !QFileInfo(path).isDir()) {
            files.push_back(path);
        }
    }
    return files;
}

} // namespace folivane::app
