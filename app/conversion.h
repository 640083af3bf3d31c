#pragma once

#include "convert/batch.h"

#include <iosfwd>

class QWidget;

namespace folivane::app {

class desktop;

// How the window gets the text of one PDF. One place to change should extraction move out of
// the window's process.
convert::extractor make_extractor();

// Runs the batch for the window: its messages as boxes modal to root, its console lines on
// console, the busy cursor while files are being converted (lifted while a box is shown).
void convert_pdfs_to_text(desktop& ui, QWidget* root, const convert::selection& chosen,
                          std::ostream& console, const convert::extractor& extract);

} // namespace folivane::app
