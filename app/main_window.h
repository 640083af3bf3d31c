#pragma once

#include "convert/batch/batch.h"
#include "worker/worker_extractor.h"

#include <QWidget>

#include <iosfwd>
#include <memory>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QPushButton;

namespace folivane::app {

class desktop;
class link_label;

// The program's only window, `root`: the column of buttons and labels, the selection state it
// keeps for the whole run, and the handlers its widgets call.
class main_window final : public QWidget {
public:
    // ui serves the dialogs, boxes and browser; console gets the batch's lines; extract gives
    // the text of one PDF. The progress dialog's Cancel throws cancel, which extract should
    // watch (make_extractor's does); without one the window makes its own, and Cancel then skips
    // the files after the one being read.
    main_window(desktop& ui, std::ostream& console, convert::extractor extract,
                std::shared_ptr<worker::cancel_switch> cancel = nullptr, QWidget* parent = nullptr);

    // The widgets from top to bottom.
    QPushButton* btn_select_pdfs;
    QLabel* lbl_selected_pdfs;
    QPushButton* btn_select_directory;
    QLabel* lbl_save_directory;
    QPushButton* btn_convert;
    link_label* lbl_tovali;
    link_label* lbl_sponsored;

    void select_pdfs();
    void select_save_directory();
    void convert_pdfs_to_text();
    void open_link(const QString& url);

    const convert::selection& chosen() const { return chosen_; }

protected:
    // PDF files dropped on the window replace the file choice as the file dialog would.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    desktop& ui_;
    std::ostream& console_;
    convert::extractor extract_;
    std::shared_ptr<worker::cancel_switch> cancel_;
    convert::selection chosen_;
    bool converting_ = false;
};

} // namespace folivane::app
