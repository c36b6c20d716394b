/*
 * Drives NodeSearchMenu offscreen with real key, input-method and mouse events, and checks what it
 * shows, highlights and announces through node_selected. Cases open a fresh menu through open(),
 * which loads a catalogue, shows it and waits until the window is exposed. The guarded QPointer
 * member lets cleanup() delete whatever is still alive, and lets cases see when a closed menu has
 * deleted itself. Helpers read state back from the menu's own members: the visible rows, the
 * keyboard-selected index, the sections in layout order and the rows reporting the keyboard
 * highlight. Catalogues come from the built-in library or from small ones built in place with null
 * node entries.
 */
#include "core/nodes/node_library.h"
#include "test_support.h"
#include "ui/widgets/node_search_menu.h"
#include "ui/widgets/node_search_sections.h"
#include "utils/theme_manager.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QVBoxLayout>

using namespace orvane;

namespace {

// Keeps the rows' order, so a comparison with an expected list checks order as well as content.
QStringList names_of(const QList<NodeItem*>& items) {
    QStringList names;
    for (const NodeItem* item : items)
        names << item->node_name;
    return names;
}

// A catalogue of `count` categories holding `per_category` nodes each.
OrderedMap<CategoryNodes> big_catalogue(int count, int per_category) {
    // Indices are zero-padded, the category to 2 digits and the node to 3, so code-point order of
    // the names matches numeric order. For example, category 3, node 29 gives "节点 3-029" under "分类
    // 03", the name highlight_scrolls_into_view searches for.
    OrderedMap<CategoryNodes> categories;
    for (int c = 0; c < count; ++c) {
        CategoryNodes nodes;
        for (int n = 0; n < per_category; ++n)
            nodes.insert(QStringLiteral("节点 %1-%2").arg(c).arg(n, 3, 10, QLatin1Char('0')),
                         nullptr);
        categories.insert(QStringLiteral("分类 %1").arg(c, 2, 10, QLatin1Char('0')), nodes);
    }
    return categories;
}

} // namespace

// The pop-up with the built-in catalogue, shown offscreen and driven by real key and mouse
// events.
class TestNodeSearchMenu : public QObject {
    Q_OBJECT

    QPointer<NodeSearchMenu> menu;

    NodeSearchMenu* open(const OrderedMap<CategoryNodes>& categories) {
        // Any earlier menu is not deleted here, which is why a case that opens a second menu
        // deletes the first one itself.
        menu = new NodeSearchMenu();
        menu->load_categories(categories);
        menu->show_at(QPoint(40, 40));
        // The wait makes the later key, mouse and grab calls act on a mapped window; a null return
        // becomes a QVERIFY failure in the caller.
        if (!QTest::qWaitForWindowExposed(menu))
            return nullptr;
        return menu;
    }
    // Reads the shared built-in library, which initTestCase resets so that every expected list
    // below matches it.
    NodeSearchMenu* open_builtin() { return open(node_catalogue().NODE_LIBRARY_CATEGORIZED); }

    // Letters as key presses, Chinese as an input method's commit.
    void type(const QString& text) {
        // Clearing first makes each call replace the search rather than append to it, so
        // type(QString()) just empties the field.
        menu->search_edit->clear();
        for (QChar c : text) {
            // ASCII goes through keyClick as its Latin-1 key. Any other character cannot be typed
            // as a key here, so it is committed one character at a time through an input method
            // event, as a Chinese input method would do.
            if (c.unicode() < 128) {
                QTest::keyClick(menu->search_edit, c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(c);
                QApplication::sendEvent(menu->search_edit, &commit);
            }
        }
    }
    // Returns an empty string when the index is -1 or out of range, which matches first.value(0)
    // when no row should be highlighted.
    QString highlighted() const {
        const QList<NodeItem*> items = menu->visible_node_items();
        const int index = menu->keyboard_selected_index();
        return index >= 0 && index < items.size() ? items.at(index)->node_name : QString();
    }
    // The shown sections from top to bottom.
    QStringList shown_sections() const {
        QStringList names;
        // Walks the layout rather than category_sections, so the order checked is the on-screen
        // order; non-section items and hidden sections are skipped.
        for (int i = 0; i < menu->content_layout->count(); ++i)
            if (auto* section =
                    qobject_cast<CategorySection*>(menu->content_layout->itemAt(i)->widget());
                section && !section->isHidden())
                names << section->category_name;
        return names;
    }
    QStringList carrying_highlight() const {
        // Asks every section's rows, including hidden ones, so a highlight left on a row that is
        // no longer visible still shows up in the result.
        QStringList names;
        for (const CategorySection* section : std::as_const(menu->category_sections))
            for (const NodeItem* item : section->node_items)
                if (item->keyboard_selected())
                    names << item->node_name;
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        orvane::testing::enter_temporary_working_dir();
        // Restores the built-in catalogue that open_builtin and the expected names rely on;
        // survives_changes_and_closing calls it again after adding a category.
        reset_node_library();
    }
    void cleanup() {
        // A pick or a close deletes the menu by itself and nulls the QPointer, so only a live menu
        // is deleted here.
        if (menu)
            delete menu.data();
    }

    void sections_and_rows_in_code_point_order() {
        QVERIFY(open_builtin());
        // In code-point order the ASCII "Debug" comes before every Chinese name.
        QCOMPARE(shown_sections(),
                 QStringList({"Debug", "内置功能", "常量", "提取", "输出", "选择器"}));
        QCOMPARE(menu->category_sections.value("内置功能")->node_names,
                 QStringList({"List 循环", "区间循环", "多线程处理"}));
        // No row is highlighted until a key is pressed.
        QCOMPARE(menu->keyboard_selected_index(), -1);

        // Past U+FFFF: code-point order puts U+FF21 before U+20000, UTF-16 order does not.
        OrderedMap<CategoryNodes> wide;
        // The same two nodes go under two categories, and an empty category is added; the expected
        // list shows that the empty category gets no section.
        CategoryNodes nodes;
        nodes.insert(QString::fromUtf8("𠀀"), nullptr);
        nodes.insert(QString::fromUtf8("Ａ"), nullptr);
        wide.insert(QString::fromUtf8("𠀀类"), nodes);
        wide.insert(QString::fromUtf8("Ａ类"), nodes);
        wide.insert(QStringLiteral("空"), CategoryNodes());
        // Deleted by hand because open() replaces the pointer without deleting the first menu.
        delete menu.data();
        QVERIFY(open(wide));
        QCOMPARE(shown_sections(), QStringList({"Ａ类", "𠀀类"}));
        // Rows are sorted within each section too, giving Ａ before 𠀀 in both sections.
        QCOMPARE(names_of(menu->visible_node_items()), QStringList({"Ａ", "𠀀", "Ａ", "𠀀"}));
    }

    void filtering_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("sections");
        const QStringList all{"数据类型检测", "List 循环",    "区间循环",  "多线程处理",
                              "列表",         "字典",         "字符串",    "布尔",
                              "整数",         "浮点数",       "数据提取",  "正则提取",
                              "打印节点",     "文件夹选择器", "文件选择器"};
        // The built-in catalogue has 15 nodes in 6 sections, listed in on-screen order. A lone
        // blank counts as no search, while a leading blank before "fds" matches nothing.
        QTest::newRow("empty") << "" << all << 6;
        QTest::newRow("single blank") << " " << all << 6;
        // "fds" matches one row through pinyin initials, and "shu" matches four rows spread over
        // three sections.
        QTest::newRow("initials") << "fds" << QStringList{"浮点数"} << 1;
        QTest::newRow("full pinyin")
            << "shu" << QStringList{"数据类型检测", "整数", "浮点数", "数据提取"} << 3;
        QTest::newRow("untrimmed text") << " fds" << QStringList{} << 0;
        QTest::newRow("no match") << "#$%" << QStringList{} << 0;
    }
    // Typing shows the matching rows and highlights the first of them.
    void filtering() {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QVERIFY(open_builtin());
        type(search);
        QCOMPARE(names_of(menu->visible_node_items()), shown);
        // With an empty search nothing should be highlighted, so the expected list is empty.
        // Otherwise the first shown row is expected, for example "浮点数" for "fds". With "no match"
        // the list is empty, and so is mid(0, 1).
        const QStringList first = shown.mid(0, search.isEmpty() ? 0 : 1);
        QCOMPARE(carrying_highlight(), first);
        QCOMPARE(highlighted(), first.value(0));
        QTEST(int(shown_sections().size()), "sections");
    }

    // What Return, Enter and Escape pick after typing and moving the highlight; an empty pick
    // with `open` means the pop-up waits for more.
    void picking_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("open");
        using K = QList<int>;
        // With nothing highlighted, Return picks the first visible row.
        QTest::newRow("return at once") << "" << K{Qt::Key_Return} << "数据类型检测" << false;
        QTest::newRow("enter after fds") << "fds" << K{Qt::Key_Enter} << "浮点数" << false;
        QTest::newRow("return after fds") << "fds" << K{Qt::Key_Return} << "浮点数" << false;
        // The first Down selects index 0 and the second selects index 1, "List 循环".
        QTest::newRow("down down return")
            << "" << K{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << "List 循环" << false;
        // Up with no highlight wraps to the last row.
        QTest::newRow("up picks the last")
            << "" << K{Qt::Key_Up, Qt::Key_Return} << "文件选择器" << false;
        // The first Return picks and closes the menu; the second must not announce a second pick.
        QTest::newRow("return twice")
            << "fds" << K{Qt::Key_Return, Qt::Key_Return} << "浮点数" << false;
        // With no rows, Return and Down pick nothing and the pop-up stays open waiting for more
        // input.
        QTest::newRow("no match") << "#$%" << K{Qt::Key_Return, Qt::Key_Down} << "" << true;
        // Escape closes the menu without a pick, and the Return after it announces nothing.
        QTest::newRow("escape") << "fds" << K{Qt::Key_Escape, Qt::Key_Return} << "" << false;
    }
    void picking() {
        QFETCH(QString, search);
        QFETCH(QList<int>, keys);
        QFETCH(QString, picked);
        QVERIFY(open_builtin());
        // The spy is attached before typing, so any announcement caused by a key is counted.
        QSignalSpy spy(menu.data(), &NodeSearchMenu::node_selected);
        type(search);
        QLineEdit* edit = menu->search_edit;
        for (int key : keys)
            QTest::keyClick(edit, Qt::Key(key));
        // Each row expects at most one announcement, and none when picked is empty.
        QCOMPARE(spy.size(), picked.isEmpty() ? 0 : 1);
        if (!picked.isEmpty())
            QCOMPARE(spy.at(0).at(0).toString(), picked);
        QFETCH(bool, open);
        if (open)
            QVERIFY(menu->isVisible());
        else // a closed pop-up deletes itself
            QTRY_VERIFY(menu.isNull());
    }

    void highlight_wraps_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("keys");
        // Counted from the end when negative.
        QTest::addColumn<int>("index");
        using K = QList<int>;
        QTest::newRow("down from none") << "" << K{Qt::Key_Down} << 0;
        // -1 names the last visible row.
        QTest::newRow("up from none") << "" << K{Qt::Key_Up} << -1;
        QTest::newRow("down after the last") << "" << K{Qt::Key_Up, Qt::Key_Down} << 0;
        QTest::newRow("up from the first") << "" << K{Qt::Key_Down, Qt::Key_Up} << -1;
        // Typing already highlights index 0, so one Up wraps to the last row and two Downs reach
        // index 2.
        QTest::newRow("up after typing") << "shu" << K{Qt::Key_Up} << -1;
        QTest::newRow("down after typing") << "shu" << K{Qt::Key_Down, Qt::Key_Down} << 2;
    }
    void highlight_wraps() {
        QFETCH(QString, search);
        QFETCH(QList<int>, keys);
        QFETCH(int, index);
        QVERIFY(open_builtin());
        type(search);
        for (int key : keys)
            QTest::keyClick(menu->search_edit, Qt::Key(key));
        const QList<NodeItem*> items = menu->visible_node_items();
        // With more than three rows, index 2 and the wrapped last row are distinct rows.
        QVERIFY(items.size() > 3);
        // For example, -1 with 15 rows gives 14.
        const int expected = index < 0 ? int(items.size()) + index : index;
        QCOMPARE(menu->keyboard_selected_index(), expected);
        QCOMPARE(carrying_highlight(), QStringList{items.at(expected)->node_name});
    }

    void hover_clears_the_highlight() {
        QVERIFY(open_builtin());
        QSignalSpy spy(menu.data(), &NodeSearchMenu::node_selected);
        type(QStringLiteral("shu"));
        // Typing highlighted row 0, and Down moves the highlight to row 1.
        QTest::keyClick(menu->search_edit, Qt::Key_Down);
        const QList<NodeItem*> items = menu->visible_node_items();
        QCOMPARE(carrying_highlight(), QStringList{items.at(1)->node_name});
        // Row rectangles are in the coordinates of rows(), so the move lands inside row 2.
        QTest::mouseMove(items.at(2)->rows(), items.at(2)->rect().topLeft() + QPoint(30, 10));
        // Hovering a row drops the keyboard highlight entirely instead of moving it.
        QTRY_COMPARE(menu->keyboard_selected_index(), -1);
        QCOMPARE(carrying_highlight(), QStringList{});
        // With no highlight, Return falls back to the first visible row rather than the hovered
        // row.
        QTest::keyClick(menu->search_edit, Qt::Key_Return);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), items.at(0)->node_name);
    }

    // Rows scrolled under a resting pointer take the hover colour without dropping the
    // keyboard highlight; a row scrolled out of the list's view loses it.
    void scrolling_under_a_resting_pointer() {
        // One section of 40 rows, enough to make the scroll area scroll.
        QVERIFY(open(big_catalogue(1, 40)));
        NodeRowList* rows = menu->category_sections.first()->nodes_container;
        NodeItem* third = rows->items().at(2);
        QTest::mouseMove(rows, third->rect().center());
        QTRY_COMPARE(rows->hovered_item(), third);
        // Hovering does not count as a highlight, so the first Down selects index 0.
        QTest::keyClick(menu->search_edit, Qt::Key_Down);
        QCOMPARE(menu->keyboard_selected_index(), 0);

        QScrollBar* bar = menu->scroll_area->verticalScrollBar();
        // Scrolling by exactly one row pitch moves the fourth row under the resting pointer, and
        // no mouse event is sent for it.
        bar->setValue(bar->value() + NodeRowList::ROW_HEIGHT + NodeRowList::ROW_SPACING);
        QCOMPARE(rows->hovered_item(), rows->items().at(3));
        QCOMPARE(menu->keyboard_selected_index(), 0);
        QCOMPARE(carrying_highlight(), QStringList{rows->items().at(0)->node_name});

        // The pointer now rests over the search field, above the rows scrolled out of view.
        QTest::mouseMove(menu->search_edit, QPoint(20, 10));
        QTRY_COMPARE(rows->hovered_item(), nullptr);
        // Rows passing under a point outside the list must not take the hover.
        bar->setValue(bar->value() + 200);
        QCOMPARE(rows->hovered_item(), nullptr);
    }

    // A name cut short in its row shows whole in a tool tip; a name that fits shows none.
    void long_names_show_whole_in_a_tool_tip() {
        const QString long_name =
            QStringLiteral("把很长很长的列表逐项转换成带格式的文本并写入文件的节点");
        OrderedMap<CategoryNodes> categories;
        CategoryNodes nodes;
        nodes.insert(long_name, nullptr);
        nodes.insert(QStringLiteral("短"), nullptr);
        categories.insert(QStringLiteral("分类"), nodes);
        QVERIFY(open(categories));
        NodeRowList* rows = menu->category_sections.first()->nodes_container;
        // Sends the ToolTip help event a hover would produce, at the row's centre, straight to the
        // row list.
        auto ask_tip = [rows](const NodeItem* item) {
            const QPoint at = item->rect().center();
            QHelpEvent help(QEvent::ToolTip, at, rows->mapToGlobal(at));
            QApplication::sendEvent(rows, &help);
        };
        QCOMPARE(rows->items().at(0)->node_name, long_name);
        ask_tip(rows->items().at(0));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), long_name);
        ask_tip(rows->items().at(1));
        // Asking over the short name hides the tip that was shown for the long name.
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void clicks_pick_and_collapse() {
        QVERIFY(open_builtin());
        QSignalSpy spy(menu.data(), &NodeSearchMenu::node_selected);
        CategorySection* constants = menu->category_sections.value("常量");
        CategorySection* loops = menu->category_sections.value("内置功能");
        // Both sections are collapsed, then loops is clicked again to expand it.
        QTest::mouseClick(constants->header, Qt::LeftButton);
        QTest::mouseClick(loops->header, Qt::LeftButton);
        QCOMPARE(constants->header->arrow_label->text(), QStringLiteral("▶"));
        // "浮点数" is in the collapsed 常量 section, so it drops out of the visible rows.
        QVERIFY(!names_of(menu->visible_node_items()).contains("浮点数"));
        QTest::mouseClick(loops->header, Qt::LeftButton);
        QCOMPARE(loops->header->arrow_label->text(), QStringLiteral("▼"));
        // The keyboard stays with the search field after clicks in the list.
        QCOMPARE(QApplication::focusWidget(), menu->search_edit);

        // A match opens the collapsed section; clearing the search leaves it open.
        type(QStringLiteral("fds"));
        QVERIFY(constants->is_expanded());
        QCOMPARE(names_of(menu->visible_node_items()), QStringList{"浮点数"});
        // The section is collapsed by hand while the match keeps it open. Clearing the search
        // returns it to that collapsed state, so its 6 rows drop out of the 15.
        QTest::mouseClick(constants->header, Qt::LeftButton);
        type(QString());
        QVERIFY(!constants->is_expanded());
        QCOMPARE(menu->visible_node_items().size(), 15 - 6);
        // A new match inside the collapsed section opens it again, and clearing afterwards shows
        // all 15 rows.
        type(QStringLiteral("ds"));
        QVERIFY(constants->is_expanded());
        type(QString());
        QCOMPARE(menu->visible_node_items().size(), 15);

        // Row 1 of 常量 is "字典", as the pick below confirms.
        const QPoint dict = constants->node_items.at(1)->rect().center();
        // A right click on a row picks nothing.
        QTest::mouseClick(constants->nodes_container, Qt::RightButton, {}, dict);
        QCOMPARE(spy.size(), 0);
        // The pixel between two rows belongs to neither.
        const QPoint gap(dict.x(), constants->node_items.at(1)->rect().bottom() + 1);
        QTest::mouseClick(constants->nodes_container, Qt::LeftButton, {}, gap);
        QCOMPARE(spy.size(), 0);
        // A left click picks the row, which closes the menu and deletes it.
        QTest::mouseClick(constants->nodes_container, Qt::LeftButton, {}, dict);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("字典"));
        QTRY_VERIFY(menu.isNull());
    }

    // The highlighted row is scrolled into view with 10 pixels to spare.
    void highlight_scrolls_into_view() {
        // Four sections of 30 rows each, far taller than the viewport.
        QVERIFY(open(big_catalogue(4, 30)));
        QScrollArea* area = menu->scroll_area;
        // Up wraps to the last row and Down wraps back to the first; the final two Ups reach the
        // last row and the row above it. Every step is checked against the margin.
        for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}) {
            QTest::keyClick(menu->search_edit, Qt::Key(key));
            NodeItem* item = menu->visible_node_items().at(menu->keyboard_selected_index());
            // Maps the row's top-left corner from its row list into viewport coordinates.
            const QRect shown(item->rows()->mapTo(area->viewport(), item->rect().topLeft()),
                              item->rect().size());
            // 10 pixels to spare, unless the list ends first.
            const int height = area->viewport()->height();
            const QScrollBar* bar = area->verticalScrollBar();
            QVERIFY2(shown.top() >= 10 || (shown.top() >= 0 && bar->value() == 0),
                     qPrintable(item->node_name));
            QVERIFY2(shown.bottom() < height - 10 ||
                         (shown.bottom() < height && bar->value() == bar->maximum()),
                     qPrintable(item->node_name));
        }
        // The highlight near the end of the list has driven the bar to its maximum.
        QCOMPARE(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
        // A search leaving a single row must bring the bar back to the top.
        type(QStringLiteral("3-029"));
        QCOMPARE(names_of(menu->visible_node_items()), QStringList{"节点 3-029"});
        QCOMPARE(area->verticalScrollBar()->value(), 0);
    }

    // The pop-up copies the names it shows, and a pick while it is being taken apart or after
    // it closed announces nothing more.
    void survives_changes_and_closing() {
        CategoryNodes extra;
        extra.insert(QStringLiteral("临时节点"), nullptr);
        // The category is added to the shared library before opening. The reset right after
        // opening removes it, so finding "临时节点" below shows the menu kept its own copy.
        node_catalogue().NODE_LIBRARY_CATEGORIZED.insert(QStringLiteral("临时"), extra);
        QVERIFY(open_builtin());
        reset_node_library();
        QSignalSpy spy(menu.data(), &NodeSearchMenu::node_selected);
        type(QStringLiteral("临时"));
        QCOMPARE(names_of(menu->visible_node_items()), QStringList{"临时节点"});

        // A receiver that reloads and deletes the pop-up from inside the announcement.
        connect(menu.data(), &NodeSearchMenu::node_selected, menu.data(), [this] {
            // The reload and the delete both run while node_selected is still being emitted.
            menu->load_categories(node_catalogue().NODE_LIBRARY_CATEGORIZED);
            delete menu.data();
        });
        QTest::keyClick(menu->search_edit, Qt::Key_Return);
        // The handler's delete nulls the QPointer at once.
        QVERIFY(menu.isNull());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("临时节点"));

        // A click elsewhere closes it without a pick.
        QWidget elsewhere;
        // Placed away from the menu, which opens at (40, 40), so the click lands outside the
        // pop-up.
        elsewhere.setGeometry(500, 500, 100, 100);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        QVERIFY(open_builtin());
        QSignalSpy outside_spy(menu.data(), &NodeSearchMenu::node_selected);
        // Sent to the other window's QWindow, the way the platform delivers a click.
        QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
        QTRY_VERIFY(menu.isNull());
        QCOMPARE(outside_spy.size(), 0);

        // A Return that arrives after the close, before the pop-up is gone, picks nothing.
        QVERIFY(open_builtin());
        QSignalSpy late_spy(menu.data(), &NodeSearchMenu::node_selected);
        // After close() the object still exists, since the QPointer is not null yet, so the Return
        // below reaches a live search field.
        menu->close();
        QTest::keyClick(menu->search_edit, Qt::Key_Return);
        QCOMPARE(late_spy.size(), 0);
        QTRY_VERIFY(menu.isNull());
    }

    void colours_follow_the_theme_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void colours_follow_the_theme() {
        QFETCH(QString, theme);
        // Set before opening, so the menu is built under the chosen theme.
        theme_manager().set_theme(theme);
        QVERIFY(open_builtin());
        type(QStringLiteral("fds"));
        NodeItem* item = menu->visible_node_items().at(0);
        // Only the highlighted row is grabbed. A pixel 4 pixels in from its left edge, at half its
        // height, is expected in the theme's "primary" colour.
        const QImage image = item->rows()->grab(item->rect()).toImage();
        QCOMPARE(image.pixelColor(4, item->rect().height() / 2),
                 theme_manager().get_qcolor(QStringLiteral("primary")));
        const QImage whole = menu->grab().toImage();
        // Three pixels above the bottom edge of the whole pop-up, the theme's "menu_bg" colour
        // shows.
        QCOMPARE(whole.pixelColor(menu->width() / 2, menu->height() - 3),
                 theme_manager().get_qcolor(QStringLiteral("menu_bg")));
        // Returns the shared theme manager to dark for whatever runs next, whichever theme the row
        // used.
        theme_manager().set_theme(QStringLiteral("dark"));
    }
};

QTEST_MAIN(TestNodeSearchMenu)
#include "test_node_search_menu.moc"
