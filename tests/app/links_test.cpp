// The maker and sponsor links: how they look and what opens them.

#include "app/links.h"
#include "app/main_window.h"
#include "scripted_desktop.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

#include <functional>
#include <sstream>
#include <string>

// Something done to a link label.
using link_action = std::function<void(QWidget*)>;
// Checks how the window's two link labels look and which input makes them open their page. Pages
// asked for are read from the scripted desktop's opened list, in order. Table rows name a label by
// a string, and link_named turns it into the widget once a window exists; for the negative cases a
// row also carries the action to perform as a std::function. Registering that type here lets it be
// a column, as columns are stored as QVariant.
Q_DECLARE_METATYPE(link_action)

using folivane::app::link_label;
using folivane::app::main_window;
using folivane::app::testing::scripted_desktop;

namespace {

std::string no_text(const std::string&) {
    return {};
}

// Any name but "lbl_tovali" gives the sponsor label, so a further link would need a branch of its
// own here.
link_label* link_named(main_window& root, const QString& name) {
    return name == "lbl_tovali" ? root.lbl_tovali : root.lbl_sponsored;
}

} // namespace

class links_test : public QObject {
    Q_OBJECT

private slots:
    void links_look_like_links();
    void a_primary_press_opens_the_page_data();
    void a_primary_press_opens_the_page();
    void other_buttons_and_keys_do_nothing_data();
    void other_buttons_and_keys_do_nothing();
};

// The names and urls come from macros set by the build and must be string literals, since they are
// pasted into QStringLiteral.
void links_test::links_look_like_links() {
    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);

    QCOMPARE(root.lbl_tovali->text(), QStringLiteral(FOLIVANE_MAKER_NAME));
    QCOMPARE(root.lbl_sponsored->text(), QStringLiteral("Sponsored by " FOLIVANE_SPONSOR_NAME));
    QCOMPARE(root.lbl_tovali->address(), QStringLiteral(FOLIVANE_MAKER_URL));
    QCOMPARE(root.lbl_sponsored->address(), QStringLiteral(FOLIVANE_SPONSOR_URL));
    // Both are cast to QLabel* so that the list has one element type. The cast back to link_label*
    // further down is valid because both objects are of that class.
    for (QLabel* link :
         {static_cast<QLabel*>(root.lbl_tovali), static_cast<QLabel*>(root.lbl_sponsored)}) {
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xFF));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        // The font must be the one a label gets by default, so colour and pointer alone mark the
        // link.
        QCOMPARE(link->font(), QApplication::font(link));
        QVERIFY(!link->font().underline());
        // Home pages: a host and nothing after it.
        const QUrl url(static_cast<link_label*>(link)->address());
        QVERIFY2(url.isValid() && !url.host().isEmpty(), qPrintable(url.toString()));
        // Without a slash after the host the path is empty, with one it is "/"; both count as a
        // home page, and anything longer fails.
        QVERIFY(url.path().isEmpty() || url.path() == "/");
        QVERIFY(!url.hasQuery() && !url.hasFragment());
    }
    // The plain labels keep the default colour and cursor.
    for (QLabel* plain : {root.lbl_selected_pdfs, root.lbl_save_directory}) {
        // The expected colour is taken from the window, not written out, so the check holds under
        // any colour scheme.
        QCOMPARE(plain->palette().color(QPalette::WindowText),
                 root.palette().color(QPalette::WindowText));
        QCOMPARE(plain->cursor().shape(), Qt::ArrowCursor);
    }
}

void links_test::a_primary_press_opens_the_page_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("url");
    QTest::newRow("maker") << "lbl_tovali" << QStringLiteral(FOLIVANE_MAKER_URL);
    QTest::newRow("sponsor") << "lbl_sponsored" << QStringLiteral(FOLIVANE_SPONSOR_URL);
}

// Press and release are sent apart to pin down when the page opens: one entry after the press,
// still one after the release, and two after the second press.
void links_test::a_primary_press_opens_the_page() {
    QFETCH(QString, link);
    QFETCH(QString, url);

    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);
    root.show();
    // The window must be on screen before mouse events are sent to its labels; the wait gives up
    // after a timeout and then fails the test.
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    link_label* label = link_named(root, link);

    // The press opens the page, before any release; nothing needs choosing first.
    QTest::mousePress(label, Qt::LeftButton);
    QCOMPARE(ui.opened, std::vector<QUrl>{QUrl(url)});
    QTest::mouseRelease(label, Qt::LeftButton);
    QCOMPARE(ui.opened.size(), size_t(1));

    // Every press asks again.
    QTest::mousePress(label, Qt::LeftButton);
    QTest::mouseRelease(label, Qt::LeftButton);
    QCOMPARE(ui.opened, (std::vector<QUrl>{QUrl(url), QUrl(url)}));
    // No file or directory was chosen in this window, and still no warning comes up.
    QVERIFY(ui.messages.empty());
}

// Five actions for each of the two labels make ten rows, with the label's name in front to keep
// the row names distinct.
void links_test::other_buttons_and_keys_do_nothing_data() {
    using action = link_action;
    QTest::addColumn<QString>("link");
    QTest::addColumn<action>("act");

    for (const QString link : {"lbl_tovali", "lbl_sponsored"}) {
        const QByteArray name = link.toUtf8();
        QTest::newRow(name + ": secondary button")
            << link << action([](QWidget* w) { QTest::mousePress(w, Qt::RightButton); });
        QTest::newRow(name + ": middle button")
            << link << action([](QWidget* w) { QTest::mousePress(w, Qt::MiddleButton); });
        // No press comes before this release, so a label that opened its page on release would be
        // caught here.
        QTest::newRow(name + ": release alone")
            << link << action([](QWidget* w) { QTest::mouseRelease(w, Qt::LeftButton); });
        QTest::newRow(name + ": pointer passing over")
            << link << action([](QWidget* w) { QTest::mouseMove(w); });
        QTest::newRow(name + ": keys") << link << action([](QWidget* w) {
            // The keys are the ones that commonly activate a focused control. keyClick sends them
            // to the label itself, so the test does not rest on the label accepting focus.
            w->setFocus();
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
                QTest::keyClick(w, key);
            }
        });
    }
}

void links_test::other_buttons_and_keys_do_nothing() {
    using action = link_action;
    QFETCH(QString, link);
    QFETCH(action, act);

    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // The list can be checked straight after the action, because a primary press has already
    // filled it by the time mousePress returns, as the test above shows.
    act(link_named(root, link));
    QVERIFY(ui.opened.empty());
}

QTEST_MAIN(links_test)
#include "links_test.moc"
