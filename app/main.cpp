#include "app/console.h"
#include "app/conversion.h"
#include "app/desktop.h"
#include "app/main_window.h"
#include "worker/front_end.h"

#include <QApplication>

#include <iostream>
#include <memory>

int main(int argc, char* argv[]) {
    folivane::worker::keep_out_of_core_dumps();
    // The program takes no arguments of its own; the toolkit may read its standard ones.
    QApplication app(argc, argv);
    folivane::app::write_to_starting_console();
    folivane::app::qt_desktop desktop;
    // The switch the progress dialog's Cancel throws, watched by every worker of a batch.
    const auto cancel = std::make_shared<folivane::worker::cancel_switch>();
    folivane::app::main_window root(desktop, std::cout, folivane::app::make_extractor(cancel),
                                    cancel);
    root.show();
    app.exec();
    return 0;
}
