#include "app/main_window.h"

#include "app/conversion.h"
#include "app/desktop.h"
#include "app/links.h"
#include "app/selection.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace folivane::app {

namespace {

bool offers_pdfs(const QMimeData* data) {
    return data != nullptr && data->hasUrls() && !pdfs_among(data->urls()).isEmpty();
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // A path is shown as it is, never read as markup.
    label->setTextFormat(Qt::PlainText);
    // A text wider than the window stays centred; what does not fit is cut off at both ends.
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

main_window::main_window(desktop& ui, std::ostream& console, convert::extractor extract,
                         std::shared_ptr<worker::cancel_switch> cancel, QWidget* parent)
    : QWidget(parent), ui_(ui), console_(console), extract_(std::move(extract)),
      cancel_(cancel ? std::move(cancel) : std::make_shared<worker::cancel_switch>()) {
    setObjectName("root");
    setWindowTitle("Folivane");
    // The icon the desktop entry names, built into the program (drawn by Qt's SVG image plugin;
    // on Windows a drawing of it).
    setWindowIcon(QIcon(QStringLiteral(":/folivane-icon")));
    resize(400, 300);
    setAcceptDrops(true);

    btn_select_pdfs = new QPushButton("Select PDF Files", this);
    lbl_selected_pdfs = plain_label(selection_texts::no_file, this);
    btn_select_directory = new QPushButton("Select Save Directory", this);
    lbl_save_directory = plain_label(selection_texts::no_directory, this);
    btn_convert = new QPushButton("Convert to Text", this);
    lbl_tovali = new link_label(
        maker_name(), maker_url(), [this](const QString& url) { open_link(url); }, this);
    lbl_sponsored = new link_label(
        "Sponsored by " + sponsor_name(), sponsor_url(),
        [this](const QString& url) { open_link(url); }, this);

    btn_select_pdfs->setObjectName("btn_select_pdfs");
    lbl_selected_pdfs->setObjectName("lbl_selected_pdfs");
    btn_select_directory->setObjectName("btn_select_directory");
    lbl_save_directory->setObjectName("lbl_save_directory");
    btn_convert->setObjectName("btn_convert");
    lbl_tovali->setObjectName("lbl_tovali");
    lbl_sponsored->setObjectName("lbl_sponsored");

    connect(btn_select_pdfs, &QPushButton::clicked, this, [this] { select_pdfs(); });
    connect(btn_select_directory, &QPushButton::clicked, this, [this] { select_save_directory(); });
    connect(btn_convert, &QPushButton::clicked, this, [this] { convert_pdfs_to_text(); });

    // Each widget owns a space above and below it; a neighbour's spaces add to its own. The
    // toolkit adds no spacing or margins of its own, and the stretch at the end keeps spare
    // height below the column. No size constraint: the user may make the window any size, and a
    // long label text does not widen it.
    struct row {
        QWidget* widget;
        int above;
        int below;
    };
    const row rows[] = {
        {btn_select_pdfs, 10, 10},  {lbl_selected_pdfs, 0, 0}, {btn_select_directory, 10, 10},
        {lbl_save_directory, 0, 0}, {btn_convert, 20, 20},     {lbl_tovali, 10, 5},
        {lbl_sponsored, 0, 20},
    };
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSizeConstraint(QLayout::SetNoConstraint);
    int space = 0;
    for (const row& r : rows) {
        space += r.above;
        if (space > 0) {
            column->addSpacing(space);
        }
        column->addWidget(r.widget, 0, Qt::AlignHCenter);
        space = r.below;
    }
    column->addSpacing(space);
    column->addStretch(1);
}

void main_window::select_pdfs() {
    app::select_pdfs(ui_, this, chosen_, *lbl_selected_pdfs);
}

void main_window::select_save_directory() {
    app::select_save_directory(ui_, this, chosen_, *lbl_save_directory);
}

void main_window::convert_pdfs_to_text() {
    // The batch keeps the window from input while it runs; this is the last line of defence
    // against a second batch inside the first.
    if (converting_) {
        return;
    }
    converting_ = true;
    const struct done {
        bool& flag;
        ~done() { flag = false; }
    } clear{converting_};
    // The batch works on the choice as it stood at the click, whatever happens to the window
    // while it runs.
    const convert::selection chosen = chosen_;
    app::convert_pdfs_to_text(ui_, this, chosen, console_, extract_, *cancel_);
}

void main_window::open_link(const QString& url) {
    app::open_link(ui_, url);
}

void main_window::dragEnterEvent(QDragEnterEvent* event) {
    if (offers_pdfs(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void main_window::dragMoveEvent(QDragMoveEvent* event) {
    if (offers_pdfs(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void main_window::dropEvent(QDropEvent* event) {
    if (!offers_pdfs(event->mimeData())) {
        return;
    }
    choose_pdfs(pdfs_among(event->mimeData()->urls()), chosen_, *lbl_selected_pdfs);
    event->acceptProposedAction();
}

} // namespace folivane::app
