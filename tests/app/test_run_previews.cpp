// `orvane run GRAPH --previews DIR`: the real binary runs a saved graph whose custom nodes
// return a matplotlib figure, a PIL image, a pandas table and plain data in the system's Python,
// writes every preview into DIR and prints a line per file; the run's temporary folder is left
// empty.

#include "test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Six stored nodes. The figure is 3×2 inches at 40 dpi, which gives 120×80 pixels as checked
// below. The PIL image is 16×8 RGBA with alpha 128. The table is a DataFrame indexed by x, and the
// list holds dicts. The int has no preview. The last object raises from _repr_svg_ while its
// __str__ still returns 'bad'.
const char* STORED = R"([
  {"name": "图", "category": "测试",
   "source_code": "import matplotlib\nmatplotlib.use('Agg')\nimport matplotlib.pyplot as plt\n\ndef plot() -> object:\n    fig, ax = plt.subplots(figsize=(3, 2), dpi=40)\n    ax.bar(['a', 'b'], [3, 5])\n    return fig\n"},
  {"name": "照片", "category": "测试",
   "source_code": "from PIL import Image\n\ndef photo() -> object:\n    return Image.new('RGBA', (16, 8), (255, 0, 0, 128))\n"},
  {"name": "表格", "category": "测试",
   "source_code": "import pandas\n\ndef table() -> object:\n    return pandas.DataFrame({'x': [1, 2, 3], 'y': ['a', 'b', 'c']}).set_index('x')\n"},
  {"name": "记录", "category": "测试",
   "source_code": "def records() -> list:\n    return [{'名': '甲', '值': 1}, {'名': '乙', '值': 2}]\n"},
  {"name": "数", "category": "测试", "source_code": "def number() -> int:\n    return 7\n"},
  {"name": "坏", "category": "测试",
   "source_code": "class Bad:\n    def _repr_svg_(self):\n        raise RuntimeError('no')\n    def __str__(self):\n        return 'bad'\n\ndef bad() -> object:\n    return Bad()\n"}
])";

// Six unconnected nodes with ids 1 to 6. Each preview file name starts with the node id, so node 1
// of type 图 becomes "1-图.png".
const char* GRAPH = R"({"nodes": [
  {"id": 1, "type": "图", "x": 0, "y": 0},
  {"id": 2, "type": "照片", "x": 200, "y": 0},
  {"id": 3, "type": "表格", "x": 400, "y": 0},
  {"id": 4, "type": "记录", "x": 600, "y": 0},
  {"id": 5, "type": "数", "x": 800, "y": 0},
  {"id": 6, "type": "坏", "x": 1000, "y": 0}
], "connections": []})";

} // namespace

class TestRunPreviews : public QObject {
    Q_OBJECT
    QTemporaryDir work_dir;

    // exit_code stays -1 when the child timed out or did not exit normally.
    struct Outcome {
        int exit_code = -1;
        QString out;
    };

    QString path(const QString& relative) const { return work_dir.filePath(relative); }

    // Comparing the count of written bytes with the size catches a short write of the large store
    // built in the long-name test.
    void write(const QString& relative, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), qint64(text.size()));
    }

    // TMPDIR is pointed at work_dir/tmp so the run's temporary files land where the test can list
    // them afterwards. PYTHONIOENCODING makes Python print the Chinese names as UTF-8. On a 180 s
    // timeout the child is killed and the default Outcome is returned. Standard output and
    // standard error are joined in that order, so lines from the two streams are not interleaved.
    Outcome run(const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), QStringLiteral("/usr/bin/python3"));
        env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"), arguments);
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
    }

    // Lists files recursively, relative to the folder and sorted, so the comparison with an
    // expected list does not depend on directory order.
    QStringList files_in(const QString& relative) const {
        QStringList names;
        QDirIterator it(path(relative), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(path(relative)).relativeFilePath(it.next());
        names.sort();
        return names;
    }

private Q_SLOTS:
    // Runs once, so every test shares these files; the tmp folder has to exist before any run, as
    // TMPDIR points into it.
    void initTestCase() {
        QVERIFY(work_dir.isValid());
        write(QStringLiteral(".tavrin/custom_nodes.json"), STORED);
        write(QStringLiteral("g.json"), GRAPH);
        QVERIFY(QDir().mkpath(path(QStringLiteral("tmp"))));
    }

    // The nested, non-ASCII output folder does not exist beforehand. Only four files are expected:
    // the int node and the node whose _repr_svg_ raises produce none.
    void previews_written_one_line_each() {
        const QString out_dir = path(QStringLiteral("out/预览"));
        const Outcome outcome = run({QStringLiteral("run"), path(QStringLiteral("g.json")),
                                     QStringLiteral("--previews"), out_dir});
        QVERIFY2(outcome.exit_code == 0, qPrintable(outcome.out));
        const QStringList expected = {"1-图.png", "2-照片.png", "3-表格.csv", "4-记录.csv"};
        QCOMPARE(files_in(QStringLiteral("out/预览")), expected);
        for (const QString& name : expected)
            QVERIFY2(outcome.out.contains(QStringLiteral("预览：") + QDir(out_dir).filePath(name) +
                                          QLatin1Char('\n')),
                     qPrintable(outcome.out));
        // Counting lines that start with the prefix shows there is exactly one line per file and
        // no extra preview line.
        const QStringList lines = outcome.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^预览："))).size(),
                 expected.size());
        // The failing _repr_svg_ is reported for its node by exception type and message, and the
        // run still exits 0.
        QVERIFY2(outcome.out.contains(QStringLiteral(
                     "节点 '坏' 没有预览：预览出错：_repr_svg_ 抛出 RuntimeError: no")),
                 qPrintable(outcome.out));
        // Results print as they always did.
        QVERIFY(outcome.out.contains(QStringLiteral("节点 '图' 结果：Figure(120x80)")));
        QVERIFY(outcome.out.contains(QStringLiteral("节点 '坏' 结果：bad")));

        QImage plot;
        QVERIFY(plot.load(QDir(out_dir).filePath(QStringLiteral("1-图.png")), "PNG"));
        // 3×2 inches at 40 dpi gives 120×80 pixels.
        QCOMPARE(plot.size(), QSize(120, 80));
        QImage photo;
        QVERIFY(photo.load(QDir(out_dir).filePath(QStringLiteral("2-照片.png")), "PNG"));
        QCOMPARE(photo.size(), QSize(16, 8));
        // The alpha channel of the RGBA source must survive into the PNG.
        QVERIFY(photo.hasAlphaChannel());
        QFile table(QDir(out_dir).filePath(QStringLiteral("3-表格.csv")));
        QVERIFY(table.open(QIODevice::ReadOnly));
        // The DataFrame's index x becomes the first CSV column.
        QCOMPARE(table.readAll(), QByteArray("x,y\n1,a\n2,b\n3,c\n"));
        QFile records(QDir(out_dir).filePath(QStringLiteral("4-记录.csv")));
        QVERIFY(records.open(QIODevice::ReadOnly));
        // The keys of the dicts become the header row, in their insertion order.
        QCOMPARE(QString::fromUtf8(records.readAll()), QStringLiteral("名,值\n甲,1\n乙,2\n"));

        // Every preview file of the run was removed after it was read.
        QCOMPARE(files_in(QStringLiteral("tmp")), QStringList());
    }

    // A node name far longer than a file name may be is cut in the preview's file name; the
    // run and its other previews are not affected.
    void a_long_node_name_is_cut_in_the_file_name() {
        // 200,000 copies of U+957F.
        const QString name(200000, QChar(0x957F)); // "长" ×200,000
        QByteArray stored(STORED);
        // Cuts STORED from its last ']' onwards, so one more record can be appended and the array
        // closed again.
        stored.chop(stored.size() - stored.lastIndexOf(']'));
        // The extra record returns a list of lists, which is expected to be previewed as CSV.
        stored += QStringLiteral(",\n  {\"name\": \"%1\", \"category\": \"测试\", "
                                 "\"source_code\": \"def rows() -> list:\\n    return "
                                 "[[1, 2], [3, 4]]\\n\"}\n]")
                      .arg(name)
                      .toUtf8();
        write(QStringLiteral(".tavrin/custom_nodes.json"), stored);
        write(QStringLiteral("long.json"),
              QStringLiteral(R"({"nodes": [{"id": 1, "type": "%1", "x": 0, "y": 0}]})")
                  .arg(name)
                  .toUtf8());
        const Outcome outcome = run({QStringLiteral("run"), path(QStringLiteral("long.json")),
                                     QStringLiteral("--previews"), path(QStringLiteral("long"))});
        // The six-record store is written back before any check can return early, so later tests
        // read it even if this one fails.
        write(QStringLiteral(".tavrin/custom_nodes.json"), STORED);
        QVERIFY2(outcome.exit_code == 0, qPrintable(outcome.out.left(2000)));
        // The expected file name keeps only the first 60 characters of the name: "1-" plus 60
        // characters plus ".csv".
        const QStringList expected = {QStringLiteral("1-") + name.left(60) +
                                      QStringLiteral(".csv")};
        QCOMPARE(files_in(QStringLiteral("long")), expected);
    }

    // Without --previews the output must not contain the preview word at all, and the temporary
    // folder stays empty.
    void without_the_option_nothing_is_written() {
        const Outcome outcome = run({QStringLiteral("run"), path(QStringLiteral("g.json"))});
        QCOMPARE(outcome.exit_code, 0);
        QVERIFY(!outcome.out.contains(QStringLiteral("预览")));
        QCOMPARE(files_in(QStringLiteral("tmp")), QStringList());
    }

    // Both usages are rejected with exit code 2: --previews given with no graph path, and a
    // surplus positional argument after the graph.
    void usage_errors() {
        QCOMPARE(run({QStringLiteral("run"), QStringLiteral("--previews"), path("x")}).exit_code,
                 2);
        QCOMPARE(
            run({QStringLiteral("run"), path(QStringLiteral("g.json")), QStringLiteral("extra")})
                .exit_code,
            2);
    }
};

// QTEST_MAIN creates a GUI-capable application object; this test process itself loads PNG files
// with QImage.
QTEST_MAIN(TestRunPreviews)
#include "test_run_previews.moc"
