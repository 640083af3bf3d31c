/*
 * Supplies the maker's and sponsor's names and addresses from build-time macros, and a label that
 * hands its address to a callback when pressed, so the label's owner decides how the page opens.
 */
#include "app/links.h"

#include "app/desktop.h"

#include <QMouseEvent>
#include <QPalette>
#include <QUrl>

#include <utility>

namespace folivane::app {

QString maker_name() {
    // The build must define the macro with its quotes, as QStringLiteral accepts only a string
    // literal.
    return QStringLiteral(FOLIVANE_MAKER_NAME);
}
QString maker_url() {
    return QStringLiteral(FOLIVANE_MAKER_URL);
}
QString sponsor_name() {
    return QStringLiteral(FOLIVANE_SPONSOR_NAME);
}
QString sponsor_url() {
    return QStringLiteral(FOLIVANE_SPONSOR_URL);
}

void open_link(desktop& ui, const QString& url) {
    ui.open_url(QUrl(url));
}

link_label::link_label(const QString& text, QString address,
                       std::function<void(const QString&)> on_press, QWidget* parent)
    : QLabel(text, parent), address_(std::move(address)), on_press_(std::move(on_press)) {
    setTextFormat(Qt::PlainText);
    // palette() gives a read-only reference, so a copy is changed and set back.
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
    setPalette(blue);
    setCursor(Qt::PointingHandCursor);
}

void link_label::mousePressEvent(QMouseEvent* event) {
    // The press itself opens the page; the release is not waited for.
    if (event->button() == Qt::LeftButton) {
        // on_press must hold a function: calling an empty std::function throws.
        on_press_(address_);
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

} // namespace folivane::app
