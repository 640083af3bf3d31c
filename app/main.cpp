#include "conversion.h"
#include "desktop.h"
#include "main_window.h"

#include <QApplication>

#include <iostream>

int main(int argc, char* argv[]) {
    // The program takes no arguments of its own; the toolkit may read its standard ones.
    QApplication app(argc, argv);
    folivane::app::qt_desktop desktop;
    folivane::app::main_window root(desktop, std::cout, folivane::app::make_extractor());
    root.show();
    app.exec();
    return 0;
}
