#pragma once

#include "convert/batch/batch.h"
#include "worker/worker_extractor.h"

#include <iosfwd>
#include <memory>
#include <string>

class QWidget;

namespace folivane::app {

class desktop;

// The limits and settings the window reads PDFs with: the pages of a document in parallel inside
// the worker, OCR for pages without a text layer, the default time limit and memory ceiling, the
// page being read shown in the progress dialog, and Cancel through cancel.
worker::worker_options extraction_options(std::shared_ptr<worker::cancel_switch> cancel);

// How the window gets the text of one PDF: in a worker process of its own (found beside the
// program), so a PDF that crashes or hangs the reader fails alone and Cancel can end it at once.
convert::extractor make_extractor(std::shared_ptr<worker::cancel_switch> cancel);

// The "Done" box's text after the user cancelled a batch of total files.
std::string cancelled_message(int converted, int total);

// Runs the batch for the window: its messages as boxes modal to root, its console lines on
// console, the busy cursor while files are being converted (lifted while a box is shown). The
// window takes no input while the batch runs, but keeps painting; once the batch has run for a
// second a progress dialog, modal to root and centred on it, names the file being converted (and,
// once a file has taken a second, the page its worker is reading), moves its bar with the files
// done and the share of the current file's pages read, and offers Cancel,
// which throws cancel: the file being read is dropped, the rest are skipped and the "Done" box
// says how many files were converted. cancel is reset when the batch ends.
void convert_pdfs_to_text(desktop& ui, QWidget* root, const convert::selection& chosen,
                          std::ostream& console, const convert::extractor& extract,
                          worker::cancel_switch& cancel);

} // namespace folivane::app
