#pragma once

#include <QLabel>
#include <QString>

#include <functional>

class QMouseEvent;

namespace folivane::app {

class desktop;

// The maker's and the sponsor's site names (bare domain names) and home-page addresses, fixed
// when the program is built.
QString maker_name();
QString maker_url();
QString sponsor_name();
QString sponsor_url();

// Asks the user's web browser to open url. Nothing is reported if no browser starts.
void open_link(desktop& ui, const QString& url);

// A label that looks like a web link (blue, pointing hand) and calls on_press with its address
// when the primary mouse button goes down on it. Other buttons and the keyboard do nothing.
class link_label final : public QLabel {
public:
    link_label(const QString& text, QString address, std::function<void(const QString&)> on_press,
               QWidget* parent = nullptr);

    const QString& address() const { return address_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString address_;
    std::function<void(const QString&)> on_press_;
};

} // namespace folivane::app
