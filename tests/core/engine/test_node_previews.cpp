// Previews of results made in a real node interpreter (the system's Python, with Debian's
// matplotlib, PIL, numpy and pandas): what each kind of result gives, what a limit cuts, what a
// failing display method leaves, and that the preview files are gone after the run.

#include "config/settings.h"
#include "core/engine/batch_executor.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/loop_node_sets.h"
#include "core/graphics/range_loop_node_item.h"
#include "engine_fixtures.h"
#include "graph_fixtures.h"
#include "item_runs.h"
#include "loop_test_fixture.h"
#include "test_support.h"
#include "ui/widgets/preview_table_model.h"

#include <QImage>
#include <QTemporaryDir>

using namespace orvane;
using namespace orvane::testing;

// Registers PreviewKind with Qt's meta-type system, so it can be a column type in QTest::addColumn
// and be read back with QFETCH.
Q_DECLARE_METATYPE(orvane::PreviewKind)

namespace {

// A figure of 4 × 3 inches at 50 dpi, which kinds_of_results expects as a 200 × 150 image (4 × 50
// by 3 × 50). The Agg backend is chosen before pyplot is imported, so no display is needed.
const QString FIGURE =
    QStringLiteral("import matplotlib\nmatplotlib.use('Agg')\nimport matplotlib.pyplot as plt\n\n"
                   "def figure():\n    fig, ax = plt.subplots(figsize=(4, 3), dpi=50)\n"
                   "    ax.plot([1, 3, 2])\n    return fig\n");
const QString PIL_IMAGE = QStringLiteral(
    "from PIL import Image\n\ndef picture():\n    return Image.new('RGB', (40, 30), 'red')\n");
// A numpy array of shape (20, 30, 3) is rows by columns by channels, so the expected image is 30
// wide and 20 high.
const QString PIXELS = QStringLiteral(
    "import numpy\n\ndef pixels():\n    return numpy.zeros((20, 30, 3), dtype=numpy.uint8)\n");
// arange(12.0).reshape(3, 4) gives three rows of four floats, expected as a table whose header
// holds the column indexes 0 to 3.
const QString MATRIX =
    QStringLiteral("import numpy\n\ndef matrix():\n    return numpy.arange(12.0).reshape(3, 4)\n");
// Non-ASCII text and a cell holding a comma check that cells come through unsplit and unchanged.
// The expected header starts with an empty cell above the frame's index column.
const QString FRAME =
    QStringLiteral("import pandas\n\ndef frame():\n"
                   "    return pandas.DataFrame({'名称': ['甲', '乙, 丙'], 'n': [1, 2]})\n");
// Maps with different keys: the expected table has one column per key seen (a, b, c), with empty
// cells both for a missing key and for None.
const QString RECORDS =
    QStringLiteral("def records():\n    return [{'a': 1, 'b': 'x'}, {'a': 2, 'c': None}]\n");
const QString ROWS = QStringLiteral("def rows():\n    return [[1, 2], [3, 4], [5, 6]]\n");
const QString DRAWING = QStringLiteral(
    "class Drawing:\n    def _repr_svg_(self):\n"
    "        return '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
    "<rect width=\"20\" height=\"10\" fill=\"blue\"/></svg>'\n\n"
    "def drawing():\n    return Drawing()\n");
const QString PAGE =
    QStringLiteral("class Page:\n    def _repr_html_(self):\n        return '<b>粗</b>'\n"
                   "    def __str__(self):\n        return 'page'\n\n"
                   "def page():\n    return Page()\n");
// The display method raises, so the row expects a Note preview that carries the exception, while
// the node itself still succeeds and prints its str().
const QString RAISING = QStringLiteral(
    "class Broken:\n    def _repr_png_(self):\n        raise ValueError('画不出来')\n"
    "    def __str__(self):\n        return 'broken'\n\n"
    "def broken():\n    return Broken()\n");
// Returns bytes that are not a PNG, which the row expects as a Note saying the image data is
// invalid.
const QString NOT_PNG =
    QStringLiteral("class Liar:\n    def _repr_png_(self):\n        return b'not a png'\n\n"
                   "def liar():\n    return Liar()\n");
// A plain number has no preview at all, so its row expects a count of 0.
const QString NUMBER = QStringLiteral("def number():\n    return 5\n");

// The cells of a table preview, row by row, header first.
QList<QStringList> table_of(const NodePreview& preview) {
    // Builds the same model a table view would use, so the cells compared are the ones the UI
    // shows. Entry 0 of the returned list is the header, followed by one list per model row.
    PreviewTableModel model(preview.data);
    QList<QStringList> rows{model.header()};
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.cell(row, column);
        rows << cells;
    }
    return rows;
}

} // namespace

class TestNodePreviews : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    QString _interpreter;

private Q_SLOTS:
    // TMPDIR is pointed at a folder inside _work before any run, so the temporary files that
    // cleanup checks can only be this test's own.
    void initTestCase() {
        enter_temporary_working_dir();
        QDir().mkpath(_work.filePath(QStringLiteral("tmp")));
        qputenv("TMPDIR", _work.filePath(QStringLiteral("tmp")).toUtf8());
        _interpreter = _work.filePath(QStringLiteral("embedded/bin/python3"));
        QDir().mkpath(QFileInfo(_interpreter).absolutePath());
        // The link places the system interpreter, with its installed matplotlib, PIL, numpy and
        // pandas, at the embedded interpreter path that init puts in TAVRIN_EMBEDDED.
        QVERIFY(QFile::link(SYSTEM_PYTHON, _interpreter));
    }

    // The interpreter variable is set before both executors are reset. The generous limits (20 MB
    // per image, a million table cells) are restored for every test, so kinds_of_results cuts
    // nothing even after limits_cut_with_a_note has lowered them.
    void init() {
        qputenv("TAVRIN_EMBEDDED", _interpreter.toUtf8());
        reset_executor();
        reset_batch_executor();
        settings().set(PREVIEW_IMAGE_MB_KEY, 20);
        settings().set(PREVIEW_TABLE_CELLS_KEY, 1000000);
    }

    // Every preview file is read and removed; nothing of the run stays in the temporary folder.
    void cleanup() { QCOMPARE(temp_files(QStringLiteral("*")), QStringList()); }

    // Each row gives one node's Python source, how many previews it should leave and what the
    // first must hold. An empty image_size or table skips that check, an empty note demands an
    // empty note, and an empty shown skips the console check.
    void kinds_of_results_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("count");
        QTest::addColumn<PreviewKind>("kind");
        QTest::addColumn<QSize>("image_size");         // images: their size; else empty
        QTest::addColumn<QList<QStringList>>("table"); // tables: every cell, header first
        QTest::addColumn<QString>("note");             // a part of the note; "" for none
        QTest::addColumn<QString>("shown");            // the result's text, unchanged

        const QList<QStringList> none;
        QTest::newRow("matplotlib figure") << FIGURE << 1 << PreviewKind::Image << QSize(200, 150)
                                           << none << QString() << "Figure(200x150)";
        QTest::newRow("PIL image") << PIL_IMAGE << 1 << PreviewKind::Image << QSize(40, 30) << none
                                   << QString() << QString();
        QTest::newRow("numpy pixels")
            << PIXELS << 1 << PreviewKind::Image << QSize(30, 20) << none << QString() << QString();
        QTest::newRow("numpy matrix") << MATRIX << 1 << PreviewKind::Table << QSize()
                                      << QList<QStringList>{{"0", "1", "2", "3"},
                                                            {"0.0", "1.0", "2.0", "3.0"},
                                                            {"4.0", "5.0", "6.0", "7.0"},
                                                            {"8.0", "9.0", "10.0", "11.0"}}
                                      << QString() << QString();
        QTest::newRow("pandas frame")
            << FRAME << 1 << PreviewKind::Table << QSize()
            << QList<QStringList>{{"", "名称", "n"}, {"0", "甲", "1"}, {"1", "乙, 丙", "2"}}
            << QString() << QString();
        QTest::newRow("list of maps")
            << RECORDS << 1 << PreviewKind::Table << QSize()
            << QList<QStringList>{{"a", "b", "c"}, {"1", "x", ""}, {"2", "", ""}} << QString()
            << "[{'a': 1, 'b': 'x'}, {'a': 2, 'c': None}]";
        // A list of lists gets the column indexes 0 and 1 as its header and one row per inner
        // list.
        QTest::newRow("list of rows")
            << ROWS << 1 << PreviewKind::Table << QSize()
            << QList<QStringList>{{"0", "1"}, {"1", "2"}, {"3", "4"}, {"5", "6"}} << QString()
            << "[[1, 2], [3, 4], [5, 6]]";
        QTest::newRow("_repr_svg_")
            << DRAWING << 1 << PreviewKind::Svg << QSize() << none << QString() << QString();
        QTest::newRow("_repr_html_")
            << PAGE << 1 << PreviewKind::Html << QSize() << none << QString() << "page";
        QTest::newRow("display method raises")
            << RAISING << 1 << PreviewKind::Note << QSize() << none
            << "预览出错：_repr_png_ 抛出 ValueError: 画不出来"
            << "broken";
        QTest::newRow("display method lies") << NOT_PNG << 1 << PreviewKind::Note << QSize() << none
                                             << "图像数据无效：不是 PNG 图像" << QString();
        QTest::newRow("plain number")
            << NUMBER << 0 << PreviewKind::Note << QSize() << none << QString() << "5";
    }

    void kinds_of_results() {
        QFETCH(QString, source);
        QFETCH(int, count);
        QFETCH(PreviewKind, kind);
        QFETCH(QSize, image_size);
        QFETCH(QList<QStringList>, table);
        QFETCH(QString, note);
        QFETCH(QString, shown);

        GraphFixture graph;
        SimpleNodeItem* node = graph.add(QStringLiteral("节点"), source);
        PrintRecorder recorder;
        QVERIFY(testing::run_graph(&graph.scene));
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        // The result line is looked for only when the row gives one; for the other rows the
        // printed text is not checked.
        if (!shown.isEmpty())
            QVERIFY2(recorder.all_text().contains(QStringLiteral("节点 '节点' 结果：") + shown),
                     qPrintable(recorder.all_text()));
        // A preview adds nothing to the console.
        QVERIFY(!recorder.all_text().contains(QStringLiteral("预览")));
        QCOMPARE(node->previews.size(), count);
        // Rows with a count of 0 have no preview to inspect.
        if (count == 0)
            return;
        const NodePreview& preview = node->previews.first();
        QCOMPARE(preview.kind, kind);
        if (note.isEmpty())
            QCOMPARE(preview.note, QString());
        else
            QVERIFY2(preview.note.contains(note), qPrintable(preview.note));
        // Images are checked by decoding the preview bytes, which must load in QImage and have the
        // row's size.
        if (image_size.isValid()) {
            QImage image;
            QVERIFY(image.loadFromData(preview.data));
            QCOMPARE(image.size(), image_size);
        }
        if (!table.isEmpty())
            QCOMPARE(table_of(preview), table);
        if (kind == PreviewKind::Svg)
            QVERIFY(preview.data.startsWith("<svg"));
    }

    // Limits cut with a note saying what was left out; the node and its result stay as they are.
    void limits_cut_with_a_note() {
        // 0.05 MB is 52,428.8 bytes, well under the 360,000 raw bytes of the 400 × 300 RGB noise
        // image. 10 cells is fewer than the 200 of the 100-row, 2-column table, so both previews
        // must be cut.
        settings().set(PREVIEW_IMAGE_MB_KEY, 0.05);
        settings().set(PREVIEW_TABLE_CELLS_KEY, 10);
        GraphFixture graph;
        // Random pixels from a fixed seed keep the image hard to compress and the same on every
        // run.
        SimpleNodeItem* noise = graph.add(
            QStringLiteral("噪声"),
            QStringLiteral("import numpy\n\ndef noise():\n"
                           "    return numpy.random.default_rng(1).integers(0, 255, (300, 400, 3),"
                           " dtype=numpy.uint8)\n"));
        SimpleNodeItem* long_table = graph.add(
            QStringLiteral("长表"),
            QStringLiteral("def long_table():\n    return [[i, i * i] for i in range(100)]\n"));
        QVERIFY(testing::run_graph(&graph.scene));

        QCOMPARE(noise->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        QCOMPARE(noise->previews.size(), 1);
        const NodePreview& image = noise->previews.first();
        QCOMPARE(image.kind, PreviewKind::Image);
        QVERIFY2(image.note.startsWith(QStringLiteral("图像过大（")), qPrintable(image.note));
        QVERIFY2(image.note.contains(QStringLiteral("400×300），已缩小为")),
                 qPrintable(image.note));
        // The preview bytes themselves stay within the limit, counted as 0.05 × 1024 × 1024 bytes.
        QVERIFY(image.data.size() <= qint64(0.05 * 1024 * 1024));
        QImage shrunk;
        QVERIFY(shrunk.loadFromData(image.data));
        QVERIFY(shrunk.width() < 400);

        QCOMPARE(long_table->previews.size(), 1);
        const NodePreview& table = long_table->previews.first();
        // At 2 columns, 10 cells allow 5 rows, which is what the note reports.
        QCOMPARE(table.note, QStringLiteral("表格共 100 行 × 2 列，超过预览上限 10 个单元格，"
                                            "只显示前 5 行"));
        const QList<QStringList> cells = table_of(table);
        // The header plus the five kept rows make 6. The last kept row is i = 4, giving 4 and 4 ×
        // 4 = 16.
        QCOMPARE(cells.size(), 6);
        QCOMPARE(cells.last(), (QStringList{"4", "16"}));
        // The cut applies to the preview only; the node's result still has all 100 rows.
        QCOMPARE(long_table->result.size(), size_t(100));
    }

    // Each of the first iterations of a loop adds its preview to the node's strip; the loop's
    // collected results read as a table of one row per iteration.
    void loop_iterations_and_collected_results() {
        GraphFixture graph;
        auto* loop = new RangeLoopNodeItem();
        graph.scene.addItem(loop);
        // Start 0, end 60 and step 1 give 60 iterations, with x running from 0 to 59.
        loop->set_range_start(0);
        loop->set_range_end(60);
        loop->set_range_step(1);
        SimpleNodeItem* node = graph.add(QStringLiteral("画"),
                                         QStringLiteral("from PIL import Image\n\ndef draw(x):\n"
                                                        "    return Image.new('L', (x + 1, 4))\n"),
                                         {QStringLiteral("x")});
        testing::wire(loop, ITERATION_PORT, node, QStringLiteral("x"));
        QVERIFY(testing::run_graph(&graph.scene));
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_SUCCESS);
        // Only the first PREVIEWED_ITERATIONS iterations leave a preview. Iteration i passes x =
        // i, so its image is i + 1 pixels wide; the first and last stored previews are checked.
        QCOMPARE(node->previews.size(), PREVIEWED_ITERATIONS);
        for (int i : {0, PREVIEWED_ITERATIONS - 1}) {
            QImage image;
            QVERIFY(image.loadFromData(node->previews[i].data));
            QCOMPARE(image.size(), QSize(i + 1, 4));
        }

        // The whole result list is read with a limit of a million cells, so nothing is cut. 60
        // rows plus the header make 61, and the last iteration, with x = 59, reports size=60x4.
        const NodePreviews table = collected_results_previews(loop->loop_results(), 1000000);
        QCOMPARE(table.size(), 1);
        const QList<QStringList> cells = table_of(table.first());
        QCOMPARE(cells.size(), 61);
        QCOMPARE(cells.first(), (QStringList{"序号", "结果"}));
        QVERIFY(cells.last().at(1).contains(QStringLiteral("size=60x4")));

        // Maps give a column per key; a limit cuts with a note.
        const NodePreviews maps = collected_results_previews(
            ParamValue::parse(R"([{"a": 1}, {"a": 2, "b": "x"}, {"b": null}])"), 6);
        QCOMPARE(table_of(maps.first()),
                 (QList<QStringList>{{"序号", "a", "b"}, {"1", "1", ""}, {"2", "2", "x"}}));
        QCOMPARE(maps.first().note,
                 QStringLiteral("表格共 3 行 × 3 列，超过预览上限 6 个单元格，只显示前 2 行"));
    }

    // A failed node has no preview; nodes run again lose the previews of their older result.
    void failure_and_rerun_clear_previews() {
        GraphFixture graph;
        SimpleNodeItem* node = graph.add(QStringLiteral("表"), ROWS);
        QVERIFY(testing::run_graph(&graph.scene));
        QCOMPARE(node->previews.size(), 1);
        // Replacing the source with one that raises makes the second run fail, and the previews of
        // the first run must not survive it.
        node->source_code = QStringLiteral("def rows():\n    raise ValueError('坏了')\n");
        QVERIFY(!testing::run_graph(&graph.scene));
        QCOMPARE(node->get_status(), SimpleNodeItem::STATUS_ERROR);
        QVERIFY(node->previews.isEmpty());
    }
};

QTEST_MAIN(TestNodePreviews)
#include "test_node_previews.moc"
