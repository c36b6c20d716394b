// The preview widgets offscreen: an image fitted, zoomed and shown 1:1; a drawing; a table of a
// hundred thousand rows over the lazy model, sorted, copied and saved; pages; broken data; the
// strip of several previews; and the property panel's "预览" section.

#include "core/graphics/canvas_node.h"
#include "core/graphics/simple_node_item.h"
#include "storage/graph_file.h"
#include "test_support.h"
#include "ui/main_window/property_panel.h"
#include "ui/widgets/preview_image_view.h"
#include "ui/widgets/preview_table_model.h"
#include "ui/widgets/preview_view.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QWheelEvent>

using namespace orvane;

// Feeds the preview widgets generated data: in-memory images, a small SVG, HTML and Markdown text,
// broken bytes, and a CSV of a hundred thousand rows. Each test builds its own PreviewView, passes
// previews through set_previews and checks the current stack page, the note and empty labels, the
// copy and save buttons, and the clipboard or saved file. The last tests attach previews to scene
// nodes. They check that the property panel follows the selection and that the node thumbnail
// follows its per-node switch, which graph documents save and reload. Registering the metatype
// lets NodePreview serve as a data-driven test column.
Q_DECLARE_METATYPE(orvane::NodePreview)

namespace {

// Produces a blue image with its upper-left quarter yellow, encoded in whatever format is passed,
// so JPEG data can be made too.
QByteArray png_of(const QSize& size, const char* format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QPainter(&image).fillRect(QRect(QPoint(0, 0), size / 2), Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Builds a preview from the four fields these tests vary; format and note default to empty.
NodePreview make(PreviewKind kind, const QByteArray& data, const QString& format = QString(),
                 const QString& note = QString()) {
    NodePreview preview;
    preview.kind = kind;
    preview.data = data;
    preview.format = format;
    preview.note = note;
    return preview;
}

// "n,平方,名称" and `rows` rows; the names hold commas, quotes and line breaks.
QByteArray big_csv(int rows) {
    QByteArray csv = "n,平方,名称\n";
    for (int i = 0; i < rows; ++i) {
        // 7919 shares no factor with 100000, so for the size used below n visits every value from
        // 0 to 99999 exactly once in scrambled order. Row 0 has n 0 and row 1 has n 7919.
        const int n = (i * 7919) % rows;
        // The square is computed in 64 bits because 99999² = 9999800001 does not fit in an int.
        csv += QByteArray::number(n) + ',' + QByteArray::number(qint64(n) * n) + ',';
        // Every third row, starting with row 0, gets a quoted field holding a comma, doubled
        // quotes and a line break; row 99998 has i % 3 = 2 and so a plain name.
        csv += (i % 3 == 0) ? QByteArray("\"甲, \"\"乙\"\"\n丙\"")
                            : QByteArray("名") + QByteArray::number(n);
        csv += '\n';
    }
    return csv;
}

void wheel(QWidget* target, int delta) {
    // Sends a vertical delta at the widget's centre; 120 is one standard wheel notch, and a
    // positive value zooms in below.
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestPreviewView : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private Q_SLOTS:
    void initTestCase() { orvane::testing::enter_temporary_working_dir(); }

    void image_fits_zooms_and_shows_actual_size() {
        PreviewView view;
        view.resize(420, 360);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.set_previews({make(PreviewKind::Image, png_of(QSize(1600, 800)), "png")});
        QCOMPARE(view.stack->currentWidget(), view.image_view);
        PreviewImageView* image = view.image_view;
        QVERIFY(image->is_fitted());
        // A picture 1600 wide fitted into a view 420 wide gives a zoom of roughly 0.26, well under
        // 0.5.
        QVERIFY(image->zoom() < 0.5);
        // The whole picture is in the view.
        const QRect shown = image->mapFromScene(image->sceneRect()).boundingRect();
        // Two pixels of slack allow for rounding in the mapped rectangle.
        QVERIFY(image->viewport()->rect().adjusted(-2, -2, 2, 2).contains(shown));

        // A double click toggles between fitted and 1:1, where the zoom is exactly 1.
        QTest::mouseDClick(image->viewport(), Qt::LeftButton);
        QVERIFY(!image->is_fitted());
        QCOMPARE(image->zoom(), 1.0);
        const qreal before = image->zoom();
        wheel(image->viewport(), 120);
        QVERIFY(image->zoom() > before);
        QTest::mouseDClick(image->viewport(), Qt::LeftButton);
        QVERIFY(image->is_fitted());

        // The clipboard receives the full-size picture, not the zoomed rendering.
        QVERIFY(view.copy_to_clipboard());
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(1600, 800));
    }

    void drawings_pages_and_broken_data_data() {
        QTest::addColumn<NodePreview>("preview");
        QTest::addColumn<QString>("page"); // "image", "text" or "empty"
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("text"); // the page's plain text
        QTest::addColumn<bool>("can_copy");

        const QByteArray svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" "
            "height=\"20\"><rect width=\"40\" height=\"20\" fill=\"red\"/></svg>";
        QTest::newRow("svg") << make(PreviewKind::Svg, svg) << "image" << QString() << QString()
                             << true;
        // Invalid content switches to the empty page, shows the reason in both labels, and
        // disables copy and save.
        QTest::newRow("broken svg") << make(PreviewKind::Svg, "<svg") << "empty"
                                    << "无法显示 SVG：内容无效" << QString() << false;
        QTest::newRow("broken image")
            << make(PreviewKind::Image, "\x89PNG\r\n\x1a\nbroken", "png") << "empty"
            << "无法显示图像：数据已损坏或格式不受支持" << QString() << false;
        // Rich text is rendered, so the plain text keeps the words without any markup.
        QTest::newRow("html") << make(PreviewKind::Html, "<h1>标题</h1><p>正文</p>") << "text"
                              << QString() << "标题\n正文" << true;
        QTest::newRow("markdown") << make(PreviewKind::Markdown, "# 标题\n\n*正文*") << "text"
                                  << QString() << "标题\n正文" << true;
        // A preview holding only a note shows it like an error, on the empty page.
        QTest::newRow("note only")
            << make(PreviewKind::Note, {}, {}, "预览出错：_repr_png_ 抛出 ValueError: x") << "empty"
            << "预览出错：_repr_png_ 抛出 ValueError: x" << QString() << false;
        // A note can accompany a good image; the image page stays current and copying still works.
        QTest::newRow("cut image keeps its note")
            << make(PreviewKind::Image, png_of(QSize(30, 20)), "png", "图像过大（25.0 MB），已缩小")
            << "image"
            << "图像过大（25.0 MB），已缩小" << QString() << true;
    }

    void drawings_pages_and_broken_data() {
        QFETCH(NodePreview, preview);
        QFETCH(QString, page);
        QFETCH(QString, note);
        QFETCH(QString, text);
        QFETCH(bool, can_copy);
        PreviewView view;
        view.resize(400, 320);
        view.set_previews({preview});
        // The page column picks which stack widget should be current.
        QWidget* expected = page == QLatin1String("image")  ? static_cast<QWidget*>(view.image_view)
                            : page == QLatin1String("text") ? static_cast<QWidget*>(view.text_view)
                                                            : view.empty_label;
        QCOMPARE(view.stack->currentWidget(), expected);
        QCOMPARE(view.note_label->text(), note);
        if (page == QLatin1String("empty"))
            QCOMPARE(view.empty_label->text(), note);
        // An empty expected text skips the check for pages that are not text.
        if (!text.isEmpty())
            QCOMPARE(view.text_view->toPlainText(), text);
        QCOMPARE(view.copy_button->isEnabled(), can_copy);
        QCOMPARE(view.save_button->isEnabled(), can_copy);
        QCOMPARE(view.copy_to_clipboard(), can_copy);
    }

    void big_table_reads_lazily_sorts_copies_and_saves() {
        const int rows = 100000;
        const QByteArray csv = big_csv(rows);
        PreviewView view;
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.set_previews({make(PreviewKind::Table, csv)}, QStringLiteral("表"));
        QCOMPARE(view.stack->currentWidget(), view.table_view);
        PreviewTableModel* model = view.table_model();
        // All rows are counted at once even though the model reads its cells lazily.
        QCOMPARE(model->rowCount(), rows);
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->header(), (QStringList{"n", "平方", "名称"}));
        // Row 0 has its quoting removed: doubled quotes become single ones, and the line break
        // stays.
        QCOMPARE(model->cell(0, 2), QStringLiteral("甲, \"乙\"\n丙"));
        QCOMPARE(model->cell(1, 0), QString::number(7919));
        // Row 99998 has a plain name built from its own n, so the name and the n cell must agree.
        QCOMPARE(model->cell(rows - 2, 2), QStringLiteral("名%1").arg(model->cell(rows - 2, 0)));

        // The header sorts: numbers as numbers, both ways.
        view.table_view->sortByColumn(1, Qt::DescendingOrder);
        // With a numeric sort the largest square, 9999800001 for n 99999, comes first.
        QCOMPARE(model->cell(0, 0), QString::number(rows - 1));
        QCOMPARE(model->cell(0, 1), QString::number(qint64(rows - 1) * (rows - 1)));
        view.table_view->sortByColumn(0, Qt::AscendingOrder);
        for (int row = 0; row < 5; ++row)
            QCOMPARE(model->cell(row, 0), QString::number(row));
        // Scrolling to the end makes the view fetch the last rows, which still read correctly
        // after sorting.
        view.table_view->scrollToBottom();
        QCOMPARE(model->data(model->index(rows - 1, 0)).toString(), QString::number(rows - 1));

        QVERIFY(view.copy_to_clipboard());
        const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("n\t平方\t名称"));
        // Copied text is tab-separated, with the embedded line break turned into a space so each
        // row stays on one line; after the ascending sort, row 0 is n 0.
        QCOMPARE(lines.at(1), QStringLiteral("0\t0\t甲, \"乙\" 丙"));
        QCOMPARE(lines.size(), rows + 2); // the header, the rows, the empty end

        QCOMPARE(view.save_suffix(), QStringLiteral("csv"));
        const QString path = _dir.filePath(QStringLiteral("表.csv"));
        // Saving writes back the original CSV bytes, unchanged by the sort.
        QVERIFY(view.save_to(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), csv);
    }

    void images_save_as_png_and_strip_picks() {
        PreviewView view;
        view.resize(400, 320);
        // The first image is JPEG data, yet saving it to a .png path must produce a file that
        // loads as PNG.
        view.set_previews({make(PreviewKind::Image, png_of(QSize(30, 20), "JPEG"), "jpeg"),
                           make(PreviewKind::Image, png_of(QSize(50, 40)), "png"),
                           make(PreviewKind::Table, "a,b\n1,2\n")});
        // The strip appears when more than one preview is given and starts on the first one.
        QVERIFY(!view.strip->isHidden());
        QCOMPARE(view.strip->count(), 3);
        QCOMPARE(view.current_index(), 0);
        const QString path = _dir.filePath(QStringLiteral("图.png"));
        QVERIFY(view.save_to(path));
        QImage saved;
        QVERIFY(saved.load(path, "PNG"));
        QCOMPARE(saved.size(), QSize(30, 20));

        view.strip->setCurrentRow(1);
        QCOMPARE(view.current_index(), 1);
        QCOMPARE(view.image_view->picture().size(), QSize(50, 40));
        // Picking the table entry switches the stack to the table page.
        view.strip->setCurrentRow(2);
        QCOMPARE(view.stack->currentWidget(), view.table_view);
        QCOMPARE(view.table_model()->cell(0, 1), QStringLiteral("2"));

        // A single preview hides the strip again.
        view.set_previews({make(PreviewKind::Image, png_of(QSize(30, 20)), "png")});
        QVERIFY(view.strip->isHidden());
    }

    void property_panel_shows_previews_of_the_selected_node() {
        QGraphicsScene scene;
        PropertyPanel panel(&scene, nullptr);
        panel.show();
        auto* with = new SimpleNodeItem(QStringLiteral("图"), nullptr);
        auto* without = new SimpleNodeItem(QStringLiteral("数"), nullptr, 300, 0);
        scene.addItem(with);
        scene.addItem(without);
        // Selection changes reach the panel only through this connection, made by hand here.
        QObject::connect(&scene, &QGraphicsScene::selectionChanged, &panel,
                         &PropertyPanel::on_selection_changed);

        // Previews are set before selecting, so the panel finds them when the selection changes.
        with->set_previews({make(PreviewKind::Image, png_of(QSize(64, 48)), "png")});
        with->setSelected(true);
        QVERIFY(panel.preview_view->isVisible());
        QCOMPARE(panel.preview_title_label->text(), QStringLiteral("🖼 预览:"));
        QCOMPARE(panel.preview_view->image_view->picture().size(), QSize(64, 48));

        scene.clearSelection();
        without->setSelected(true);
        // A node without previews hides both the view and its title.
        QVERIFY(!panel.preview_view->isVisible());
        QVERIFY(!panel.preview_title_label->isVisible());

        // A run gives the shown node previews: the panel follows when asked to refresh.
        without->set_previews({make(PreviewKind::Table, "x\n1\n")});
        panel.refresh_previews();
        QVERIFY(panel.preview_view->isVisible());
        QCOMPARE(panel.preview_view->table_model()->cell(0, 0), QStringLiteral("1"));
    }

    // The thumbnail under a node follows its per-node switch and its image preview.
    void node_thumbnail() {
        QGraphicsScene scene;
        auto* node = new SimpleNodeItem(QStringLiteral("图"), nullptr);
        scene.addItem(node);
        const QRectF plain = node->boundingRect();
        node->set_previews({make(PreviewKind::Image, png_of(QSize(400, 200)), "png")});
        // Previews alone give no thumbnail, because the per-node switch starts off.
        QVERIFY(node->thumbnail().isNull());
        node->set_shows_thumbnail(true);
        QVERIFY(!node->thumbnail().isNull());
        // The thumbnail fits within the node's width, and the bounding rect grows by more than the
        // thumbnail's height.
        QVERIFY(node->thumbnail().width() <= int(node->rect().width()));
        QVERIFY(node->boundingRect().height() > plain.height() + node->thumbnail().height());
        // Clearing the previews drops the thumbnail and restores the exact earlier bounds, even
        // though the switch stays on.
        node->set_previews({});
        QVERIFY(node->thumbnail().isNull());
        QCOMPARE(node->boundingRect(), plain);

        // Graph files keep the switch, only where it is on; anything but true leaves it off.
        auto* other = new SimpleNodeItem(QStringLiteral("数"), nullptr, 300, 0);
        scene.addItem(other);
        // The first node keeps its switch on after losing its previews, so it is the only node
        // that saves the key.
        const ParamValue document = build_graph_document(&scene);
        int with_key = 0;
        for (const ParamValue& entry : document.at("nodes"))
            if (entry.contains("show_thumbnail")) {
                QCOMPARE(entry.at("show_thumbnail"), ParamValue(true));
                QCOMPARE(entry.at("type"), ParamValue("图"));
                ++with_key;
            }
        QCOMPARE(with_key, 1);
        ParamValue odd = document;
        for (ParamValue& entry : odd["nodes"])
            entry["show_thumbnail"] =
                entry.contains("show_thumbnail") ? ParamValue(true) : ParamValue("yes");
        QGraphicsScene loaded;
        load_graph_document(&loaded, odd, GraphLoadMode::Overwrite);
        QStringList shown;
        for (const SimpleNodeItem* item : get_function_nodes(&loaded))
            if (item->shows_thumbnail())
                shown << item->name;
        QCOMPARE(shown, QStringList{QStringLiteral("图")});
    }
};

QTEST_MAIN(TestPreviewView)
#include "test_preview_view.moc"
