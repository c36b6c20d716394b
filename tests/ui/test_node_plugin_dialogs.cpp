// The node plugin export and import dialogs with real files, the real node interpreter for the
// dependency check, and stand-in interpreters that show what would reach pip.

#include "core/engine/embedded_executor.h"
#include "core/nodes/node_library.h"
#include "python/python_runtime.h"
#include "storage/custom_node_storage.h"
#include "storage/node_plugin.h"
#include "storage/plugin_dependencies.h"
#include "test_support.h"
#include "ui/dialogs/node_plugin_export_dialog.h"
#include "ui/dialogs/node_plugin_import_dialog.h"
#include "ui/dialogs/package_install_thread.h"
#include "ui/main_window/orvane_window.h"
#include "ui/modal_answerer.h"
#include "ui/widgets/draggable_node_tree.h"
#include "utils/printing.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

using namespace orvane;
using orvane::testing::ModalAnswerer;

namespace {

// ORVANE_TEST_DATA_DIR is pasted next to the "/plugins/" literal, so the two join into one path
// prefix at compile time; the file name is then appended as UTF-8.
QString data_file(const char* name) {
    return QStringLiteral(ORVANE_TEST_DATA_DIR "/plugins/") + QString::fromUtf8(name);
}

// Missing parent folders are created first, so a deep path such as a dist-info METADATA file
// inside a fresh site-packages can be written in one call; a failed open fails the current test
// and returns before anything is written.
void write_file(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Builds a plugin with no nodes and replaces its dependency list with the given names in their
// given order, so a test controls exactly what the import dialog checks and what can reach pip.
QString plugin_with_dependencies(const QString& path, const QStringList& dependencies) {
    Json plugin = build_node_plugin({}, 0, QStringLiteral("2026-01-01T00:00:00"));
    plugin["dependencies"] = Json::array();
    for (const QString& name : dependencies)
        plugin["dependencies"].push_back(name.toStdString());
    QString error;
    // QVERIFY2 returns void on failure, which this QString function cannot do, so it is wrapped in
    // a lambda; on a failed write the test is marked failed and the path is still returned.
    [&] { QVERIFY2(write_node_plugin(path, plugin, &error), qPrintable(error)); }();
    return path;
}

// Only top-level items are read, which are the categories in the node trees and the requirements
// in the dependency tree; children are ignored.
QStringList column(const QTreeWidget* tree, int index) {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(index);
    return texts;
}

// Collects everything the program prints, so tests can check console messages without reading
// standard output; each text is trimmed before it is stored.
class LineSink : public PrintSink {
public:
    void write(const QString& text, const QString& type) override {
        // Appends to both lists happen under the mutex, so writes from more than one thread do not
        // interleave; the tests read the lists without locking.
        QMutexLocker lock(&_mutex);
        lines << text.trimmed();
        // Keeping the print type lets tests tell an "error|" report from a "success|" or
        // "warning|" one with identical text.
        typed << type + QLatin1Char('|') + text.trimmed();
    }
    QStringList lines;
    QStringList typed; // "type|text"

private:
    QMutex _mutex;
};

} // namespace

// Each slot drives a real dialog or worker and answers its modal boxes through ModalAnswerer;
// files are written under one temporary folder that lives as long as the test object.
class TestNodePluginDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;
    // Installed as the print sink in initTestCase and again before every test, and cleared in
    // init, so each test sees only its own output.
    LineSink _sink;

    // Every file the tests create goes under the temporary folder, so runs do not touch each other
    // or the working directory.
    QString _path(const QString& relative) const { return _dir.filePath(relative); }

    // A stand-in interpreter: "pip install" records its arguments (and, when `hold`, its pid
    // before sleeping); every other call answers an empty package list.
    EmbeddedExecutorPtr _stand_in(const QString& folder, bool hold) {
        const QString script = _path(folder + QStringLiteral("/python3"));
        // With hold, "echo $$" writes the shell's pid and "exec sleep 300" replaces the shell with
        // sleep under that same pid, so a test can watch /proc for that pid to learn whether the
        // install was ended.
        write_file(script,
                   QStringLiteral("#!/bin/sh\nif [ \"$3\" = install ]; then\n"
                                  "  echo \"$@\" >> '%1'\n%2fi\necho '[]'\n")
                       .arg(_path(folder + QStringLiteral("/pip.log")),
                            hold ? QStringLiteral("  echo $$ > '%1'\n  exec sleep 300\n")
                                       .arg(_path(folder + QStringLiteral("/pip.pid")))
                                 : QString())
                       .toUtf8(),
                   true);
        // The executor wraps only the script path; the dialog and the worker run this script
        // wherever they would run the node interpreter.
        return std::make_shared<const EmbeddedPythonExecutor>(script);
    }

    // A stand-in whose "pip install" of a name starting with "bad" fails as pip does.
    EmbeddedExecutorPtr _failing_stand_in(const QString& folder) {
        const QString script = _path(folder + QStringLiteral("/python3"));
        // Only a fourth argument starting with "bad" exits with status 1 after a pip-like error
        // line; every other install is logged and falls through to print '[]' and exit 0, so it
        // counts as installed.
        write_file(script,
                   QStringLiteral("#!/bin/sh\nif [ \"$3\" = install ]; then\n"
                                  "  echo \"$@\" >> '%1'\n"
                                  "  case \"$4\" in bad*) echo \"ERROR: No matching distribution "
                                  "found for $4\"; exit 1;; esac\nfi\necho '[]'\n")
                       .arg(_path(folder + QStringLiteral("/pip.log")))
                       .toUtf8(),
                   true);
        return std::make_shared<const EmbeddedPythonExecutor>(script);
    }

    // Every message box from now on, as "icon|title|text", answered with `button`.
    static void record_boxes(ModalAnswerer& answerer, QStringList& boxes,
                             QMessageBox::StandardButton button, int count) {
        // One handler is added per expected box; a handler returns false for any modal that is not
        // a QMessageBox, so it takes no part in a file or import dialog.
        for (int i = 0; i < count; ++i)
            answerer.add([&boxes, button](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box)
                    return false;
                // The icon is recorded as its enum number, so tests compare against
                // int(QMessageBox::Critical) and similar values rather than a name.
                boxes << QStringLiteral("%1|%2|%3")
                             .arg(int(box->icon()))
                             .arg(box->windowTitle(), box->text());
                // The click is queued so the handler returns before the box closes; when the box
                // has no such button, accept() closes it instead.
                QMetaObject::invokeMethod(
                    box,
                    [box, button] {
                        if (QAbstractButton* chosen = box->button(button))
                            chosen->click();
                        else
                            box->accept();
                    },
                    Qt::QueuedConnection);
                return true;
            });
    }

    // A file that was never written, such as pip.log when pip was never started, reads as an empty
    // list; blank lines are dropped, so the trailing newline adds no entry.
    static QStringList _lines(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    // The embedded interpreter must start before any node is imported or checked. PIP_NO_INDEX
    // keeps a real pip off any package index, so "nosuchpkg" fails locally and quickly.
    void initTestCase() {
        testing::enter_temporary_working_dir();
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
        qputenv("PIP_NO_INDEX", "1");
        qputenv("PIP_DISABLE_PIP_VERSION_CHECK", "1");
        set_print_sink(&_sink);
    }
    void cleanupTestCase() { set_print_sink(nullptr); }
    void init() {
        set_print_sink(&_sink); // the window hands printing back to standard output when it closes
        // The node catalogue is emptied before each test, so nodes imported by one test neither
        // collide with nor count in the next.
        reset_node_library();
        _sink.lines.clear();
        _sink.typed.clear();
    }

    // The exported name gets ".json" appended unless it already ends in lower-case ".json": "mine"
    // becomes "mine.json", while "mine.JSON" becomes "mine.JSON.json", so the suffix check is
    // case-sensitive.
    void export_writes_ticked_nodes_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "mine"
                                      << "mine.json";
        QTest::newRow("upper-case extension") << "mine.JSON"
                                              << "mine.JSON.json";
        QTest::newRow("json extension") << "plugin.json"
                                        << "plugin.json";
    }
    void export_writes_ticked_nodes() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        // "双倍" imports numpy inside its function and "拼接" imports only json at module level; the
        // dependency column later shows numpy for the first and "无" for the second, so a
        // standard-library import is not listed as a dependency.
        QCOMPARE(import_plugin_node(QStringLiteral("双倍"), QStringLiteral("工具"),
                                    QStringLiteral("def double(x):\n    import numpy\n"
                                                   "    return x * 2\n")),
                 QString());
        QCOMPARE(import_plugin_node(QStringLiteral("三倍"), QStringLiteral("工具"),
                                    QStringLiteral("def triple(x):\n    return x * 3\n")),
                 QString());
        QCOMPARE(
            import_plugin_node(QStringLiteral("拼接"), QStringLiteral("文本"),
                               QStringLiteral("import json\ndef join(a, b):\n    return a + b\n")),
            QString());
        NodePluginExportDialog dialog;
        QCOMPARE(column(dialog.tree, 0), (QStringList{"工具", "文本"}));
        QCOMPARE(dialog.tree->topLevelItem(0)->child(0)->text(2), QStringLiteral("numpy"));
        QCOMPARE(dialog.tree->topLevelItem(1)->child(0)->text(2), QStringLiteral("无"));

        // With nothing ticked, export shows only a hint box and writes nothing.
        ModalAnswerer answerer;
        answerer.box();
        dialog.export_button->click();
        QCOMPARE(answerer.boxes, QStringList{"提示|请至少选择一个节点进行导出。"});

        // Ticking a category ticks both of its nodes, giving 2. Unticking "三倍" and ticking "拼接"
        // keeps the count at 2 but changes which nodes are exported.
        dialog.tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
        QCOMPARE(dialog.count_label->text(), QStringLiteral("已选择 2 个节点"));
        dialog.tree->topLevelItem(0)->child(1)->setCheckState(0, Qt::Unchecked);
        dialog.tree->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
        QCOMPARE(dialog.count_label->text(), QStringLiteral("已选择 2 个节点"));

        const QString target = _path(chosen);
        // The file dialog is filled in by typing the full target path into its "fileNameEdit" line
        // edit, then accepted through a queued call, so this handler returns before the dialog
        // closes.
        answerer.add([target](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            if (!files)
                return false;
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            return true;
        });
        answerer.box();
        // The click is queued because export opens modal dialogs that block; QTRY_VERIFY spins the
        // event loop until every answer has been given.
        QMetaObject::invokeMethod(dialog.export_button, "click", Qt::QueuedConnection);
        QTRY_VERIFY(answerer.done());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QString path = _path(written);
        QCOMPARE(
            answerer.boxes.last(),
            QStringLiteral("导出成功|已成功导出 2 个节点到:\n%1\n\n包含 1 个第三方库依赖：numpy")
                .arg(path));
        // Reading the file back proves that only the ticked nodes were written: one node under
        // "工具" and one under "文本", with numpy as the only dependency.
        const NodePluginReading reading = read_node_plugin(path);
        QVERIFY2(reading.ok(), qPrintable(reading.error));
        const Json& categories = reading.plugin["categories"];
        QCOMPARE(categories["工具"]["nodes"].size(), size_t(1));
        QCOMPARE(categories["工具"]["nodes"][0]["name"], Json("双倍"));
        QCOMPARE(categories["文本"]["nodes"][0]["name"], Json("拼接"));
        QCOMPARE(plugin_node_count(reading.plugin), 2);
        QCOMPARE(plugin_dependencies(reading.plugin), QStringList{"numpy"});
    }

    void loading_refusals_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("box");
        QTest::newRow("not JSON") << data_file("not_json.json")
                                  << "读取失败|文件不是有效的 JSON 格式。";
        QTest::newRow("another file type")
            << data_file("wrong_type.json") << "格式错误|所选文件不是有效的节点插件包。";
        QTest::newRow("wrong structure")
            << data_file("bad_structure.json")
            << "读取失败|读取文件失败:\n分类 '工具' 的 'nodes' 不是列表";
    }
    // Every row starts from a dialog that loaded mixed_nodes.json; a refused file must show
    // exactly one box and leave the earlier info text and node tree as they were.
    void loading_refusals() {
        QFETCH(QString, file);
        QFETCH(QString, box);
        NodePluginImportDialog dialog(nullptr, data_file("mixed_nodes.json"));
        const QString info = dialog.info_label->text();
        QCOMPARE(info,
                 QStringLiteral("📦 插件包信息\n版本: 1.1 | 创建时间: 2026-12-01T10:20:30.123456\n"
                                "包含分类: 2 个 | 节点总数: 5 个"));
        ModalAnswerer answerer;
        answerer.box();
        dialog.load_plugin_file(file);
        QCOMPARE(answerer.boxes, QStringList{box});
        QCOMPARE(dialog.info_label->text(), info);
        QCOMPARE(column(dialog.node_tree, 0), (QStringList{"插件工具", "插件文本"}));
    }

    void import_registers_safe_nodes_and_saves() {
        NodePluginImportDialog dialog(nullptr, data_file("mixed_nodes.json"));
        QCOMPARE(dialog.dependency_status_label->text(),
                 QStringLiteral("✓ 此插件没有第三方库依赖"));
        QVERIFY(!dialog.dependency_check_running());
        // The first category shows "2/3" because one of its three nodes already exists and cannot
        // be ticked; its two others, including the dangerous one, can still be ticked.
        QCOMPARE(column(dialog.node_tree, 1), (QStringList{"2/3", "2/2"}));
        const QTreeWidgetItem* existing = dialog.node_tree->topLevelItem(0)->child(1);
        QCOMPARE(existing->text(1), QStringLiteral("已存在"));
        QVERIFY(!(existing->flags() & Qt::ItemIsUserCheckable));
        // The safety verdict and each node's source are shown before anything is imported.
        QTreeWidgetItem* dangerous = dialog.node_tree->topLevelItem(0)->child(2);
        QCOMPARE(dangerous->text(0), QStringLiteral("危险节点"));
        QCOMPARE(dangerous->text(1), QStringLiteral("未通过安全检查"));
        QVERIFY(dangerous->toolTip(1).contains(QStringLiteral("os")));
        dialog.node_tree->setCurrentItem(dangerous);
        QVERIFY(dialog.source_view->toPlainText().startsWith(QStringLiteral("import os\n")));
        dialog.select_all_button->click();
        // Select all ticks the four tickable nodes, five in total minus the existing one, even
        // though one fails the safety check and another defines two functions.
        QCOMPARE(dialog.count_label->text(), QStringLiteral("已选择 4 个节点进行导入"));

        QSignalSpy completed(&dialog, &NodePluginImportDialog::import_completed);
        ModalAnswerer answerer;
        // The first box, the confirmation, is answered Yes; the second, the summary, gets the
        // default answer.
        answerer.box(QMessageBox::Yes);
        answerer.box();
        dialog.import_button->click();
        QCOMPARE(answerer.boxes,
                 (QStringList{
                     "确认导入|确定要导入 4 个节点吗？\n\n导入后会自动保存到本地节点库。",
                     "导入完成|成功导入 2 个节点\n失败 2 个节点\n\n请查看控制台了解失败详情。"}));
        // import_completed fires once even though only 2 of the 4 ticked nodes were imported, so
        // listeners refresh whenever anything was registered.
        QCOMPARE(completed.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(_sink.lines.contains(
            QStringLiteral("导入节点 '两个函数' 失败: 源代码必须定义且仅定义一个函数")));
        QVERIFY(std::any_of(_sink.lines.begin(), _sink.lines.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("导入节点 '危险节点' 失败: 未通过安全检查: "));
        }));

        // What the storage file holds is what the next start finds.
        reset_node_library();
        // Emptying the catalogue and reloading from storage proves that both successful nodes,
        // including a name with quotes, were saved and that the refused node was not.
        QVERIFY(load_custom_nodes());
        QCOMPARE(get_nodes_in_category(QStringLiteral("插件工具")).keys(),
                 QStringList{"双倍 \"引号\""});
        QCOMPARE(get_nodes_in_category(QStringLiteral("插件文本")).keys(), QStringList{"拼接"});
        QVERIFY(!get_node_function(QStringLiteral("危险节点")));
    }

    void dependency_check_asks_the_node_interpreter() {
        // A real virtual environment with pip gives a node interpreter whose package listing the
        // dialog's check actually queries.
        QProcess venv;
        venv.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("venv"), _path(QStringLiteral("venv"))});
        QVERIFY(venv.waitForFinished(120000));
        QCOMPARE(venv.exitCode(), 0);
        const auto executor = std::make_shared<const EmbeddedPythonExecutor>(
            _path(QStringLiteral("venv/bin/python3")));
        // Installed distributions as pip lists them, spelled unlike the plugin's module names.
        for (const char* dist : {"Foo_Bar", "python_dateutil"})
            write_file(QDir(executor->site_packages())
                           .filePath(QStringLiteral("%1-1.0.dist-info/METADATA").arg(dist)),
                       QByteArray("Metadata-Version: 2.1\nName: ") + dist + "\nVersion: 1.0\n");
        const QString file = plugin_with_dependencies(_path(QStringLiteral("deps.json")),
                                                      {"dateutil", "foo.bar", "yaml"});

        NodePluginImportDialog dialog(nullptr, file, executor);
        QCOMPARE(column(dialog.dependency_tree, 1),
                 (QStringList{"检查中...", "检查中...", "检查中..."}));
        // The check runs asynchronously: every row reads "检查中..." until dependency_status is
        // filled. Afterwards "yaml" is the only missing one, shown with install name PyYAML, so
        // the status counts 2/3 and enables install.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.dependency_status.isEmpty(), 60000);
        QCOMPARE(column(dialog.dependency_tree, 1), (QStringList{"已安装", "已安装", "未安装"}));
        QCOMPARE(column(dialog.dependency_tree, 2),
                 (QStringList{"python-dateutil", "foo.bar", "PyYAML"}));
        QCOMPARE(dialog.dependency_status_label->text(),
                 QStringLiteral("⚠ 缺少 1 个依赖库，是否一键安装？\n已安装: 2/3"));
        QVERIFY(dialog.install_button->isEnabled());
    }

    void install_worker_hands_pip_valid_names_only_data() {
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QStringList>("pip_calls");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("refusal");
        // "cv2" is installed under the name "opencv-python"; the option, the "-e" flag and the
        // path are each refused without starting pip, yet they still count in the 1/4 total and
        // are named as failures.
        QTest::newRow("options and paths refused, the rest installed")
            << QStringList{"--index-url=http://evil.example/simple", "-e", "./setup_dir", "cv2"}
            << QStringList{"-m pip install opencv-python"} << false
            << "安装未完成！成功安装 1/4 个包，3 个失败: "
               "'--index-url=http://evil.example/simple', '-e', './setup_dir'"
            << "✗ --index-url=http://evil.example/simple 已拒绝安装: '--index-url=http://"
               "evil.example/simple' 不是有效的 Python 包名*";
        // When every name is refused pip never starts, so pip.log is never created and reads as an
        // empty list.
        QTest::newRow("only hostile names start no pip")
            << QStringList{"http://evil.example/x.whl", "numpy --pre", "evil.tar.gz"}
            << QStringList{} << false
            << "安装未完成！成功安装 0/3 个包，3 个失败: 'http://evil.example/x.whl', "
               "'numpy --pre', 'evil.tar.gz'"
            << "✗ evil.tar.gz 已拒绝安装: 'evil.tar.gz' 是归档文件名，不是 Python 包名";
        QTest::newRow("pip's own tools never reach pip")
            << QStringList{"pip==0.1", "setuptools<1", "Wheel", "goodpkg"}
            << QStringList{"-m pip install goodpkg"} << false
            << "安装未完成！成功安装 1/4 个包，3 个失败: 'pip==0.1', 'setuptools<1', 'Wheel'"
            << "✗ setuptools<1 已拒绝安装: 'setuptools<1' 是节点解释器自身的安装工具（pip、"
               "setuptools、wheel），插件不能要求安装或更改它";
        // The newline in the requirement is shown as the two characters "\n", so a crafted name
        // cannot put a forged line of its own into the progress or result text.
        QTest::newRow("a line break is shown escaped")
            << QStringList{"numpy\n运行完成！"} << QStringList{} << false
            << "安装未完成！成功安装 0/1 个包，1 个失败: 'numpy\\n运行完成！'"
            << "✗ numpy\\n运行完成！ 已拒绝安装: 'numpy\\n运行完成！' 不是有效的 Python 包名*";
        QTest::newRow("everything installed")
            << QStringList{"cv2", "goodpkg"}
            << QStringList{"-m pip install opencv-python", "-m pip install goodpkg"} << true
            << "完成！成功安装 2/2 个包"
            << "✓ goodpkg 安装成功";
    }
    // Each row gets its own recorder folder through the static counter, so pip.log holds only that
    // row's calls rather than every earlier row's.
    void install_worker_hands_pip_valid_names_only() {
        QFETCH(QStringList, modules);
        QFETCH(QStringList, pip_calls);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, refusal);
        static int run = 0;
        const QString folder = QStringLiteral("recorder_%1").arg(++run);
        PackageInstallThread worker(modules, _stand_in(folder, false));
        QSignalSpy progress(&worker, &PackageInstallThread::progress_signal);
        QSignalSpy finished(&worker, &PackageInstallThread::finished_signal);
        worker.start();
        QVERIFY(worker.wait(60000));
        QCOMPARE(finished.count(), 1);
        // finished_signal carries the overall success flag first and the summary message second.
        QCOMPARE(finished[0][1].toString(), message);
        QCOMPARE(finished[0][0].toBool(), success);
        QCOMPARE(_lines(_path(folder + QStringLiteral("/pip.log"))), pip_calls);
        QStringList reports;
        for (const QList<QVariant>& report : progress)
            reports << report[0].toString();
        // A refusal ending in '*' is matched as a prefix with the '*' removed, because the full
        // reason text is longer; any other is matched exactly against one progress line.
        const bool prefix = refusal.endsWith(QLatin1Char('*'));
        QVERIFY2(std::any_of(reports.begin(), reports.end(),
                             [&](const QString& line) {
                                 return prefix ? line.startsWith(refusal.chopped(1))
                                               : line == refusal;
                             }),
                 qPrintable(reports.join(QLatin1Char('\n'))));
    }

    // An installation in which any package failed is a failure: the error icon, the error colour
    // and the names that failed; only a complete one is reported as done.
    void install_outcome_in_the_dialog_data() {
        QTest::addColumn<QString>("interpreter"); // "venv": a real one without pip
        QTest::addColumn<QStringList>("dependencies");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("console");
        QTest::addColumn<QStringList>("rows_after");
        // Boxes are recorded as "icon|title|text", so the icon's enum number is built here and put
        // at the front of each expected box.
        const QString critical = QString::number(int(QMessageBox::Critical));
        const QString information = QString::number(int(QMessageBox::Information));
        QTest::newRow("nothing installed")
            << "venv" << QStringList{"nosuchpkg"}
            << critical + "|安装失败|安装未完成！成功安装 0/1 个包，1 个失败: 'nosuchpkg'"
            << "error|安装未完成！成功安装 0/1 个包，1 个失败: 'nosuchpkg'"
            << QStringList{"未安装"};
        QTest::newRow("one of two failed")
            << "stand-in" << QStringList{"badpkg", "goodpkg"}
            << critical + "|安装失败|安装未完成！成功安装 1/2 个包，1 个失败: 'badpkg'"
            << "error|安装未完成！成功安装 1/2 个包，1 个失败: 'badpkg'"
            << QStringList{"未安装", "未安装"}; // the stand-in lists nothing afterwards either
        QTest::newRow("all installed")
            << "stand-in" << QStringList{"goodpkg"}
            << information + "|安装完成|完成！成功安装 1/1 个包"
            << "success|完成！成功安装 1/1 个包" << QStringList{"未安装"};
    }
    void install_outcome_in_the_dialog() {
        QFETCH(QString, interpreter);
        QFETCH(QStringList, dependencies);
        QFETCH(QString, box);
        QFETCH(QString, console);
        QFETCH(QStringList, rows_after);
        static int run = 0;
        // The counter gives each row a fresh folder; the venv row puts a pip-less environment
        // there, so "python -m pip install" fails and nothing is installed.
        const QString folder = QStringLiteral("outcome_%1").arg(++run);
        EmbeddedExecutorPtr executor;
        if (interpreter == QLatin1String("venv")) {
            QProcess venv;
            venv.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("venv"),
                        QStringLiteral("--without-pip"), _path(folder)});
            QVERIFY(venv.waitForFinished(120000));
            QCOMPARE(venv.exitCode(), 0);
            executor = std::make_shared<const EmbeddedPythonExecutor>(
                _path(folder + QStringLiteral("/bin/python3")));
        } else {
            executor = _failing_stand_in(folder);
        }
        const QString file =
            plugin_with_dependencies(_path(folder + QStringLiteral(".json")), dependencies);
        NodePluginImportDialog dialog(nullptr, file, executor);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.dependency_status.isEmpty(), 60000);
        QVERIFY(dialog.install_button->isEnabled());

        ModalAnswerer answerer;
        QStringList boxes;
        // Two boxes are expected: the install confirmation, answered Yes, then the outcome box.
        // The confirmation text is checked only up to the first bullet, because the rows list
        // different requirements.
        record_boxes(answerer, boxes, QMessageBox::Yes, 2);
        dialog.install_button->click();
        QTRY_VERIFY_WITH_TIMEOUT(answerer.done(), 60000);
        QTRY_VERIFY(!dialog.install_running());
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[0].contains(QStringLiteral("|确认安装|将安装以下 %1 个依赖库：\n\n• '")
                                       .arg(dependencies.size())),
                 qPrintable(boxes[0]));
        QCOMPARE(boxes[1], box);
        // The same outcome must reach the console with the matching type: "error" when any package
        // failed and "success" only when all of them installed.
        QVERIFY2(_sink.typed.contains(console), qPrintable(_sink.typed.join(QLatin1Char('\n'))));
        // After the outcome box closes the dialog runs the dependency check again; the rows are
        // compared only once that recheck has finished, and install is enabled again.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.dependency_check_running(), 60000);
        QCOMPARE(column(dialog.dependency_tree, 1), rows_after);
        QVERIFY(dialog.install_button->isEnabled());
    }

    // Every requirement is shown escaped, one per row, with characters outside ASCII named;
    // requirements on pip, setuptools and wheel are refused with the reason and never reach pip.
    void requirements_shown_escaped_and_installer_tools_refused() {
        const QString folder = QStringLiteral("escaped");
        const QStringList dependencies{"numpy\n-e", "n\u0430mpy", "pip==0.1", "setuptools<1",
                                       "goodpkg", "cv2"};
        const QString file =
            plugin_with_dependencies(_path(folder + QStringLiteral(".json")), dependencies);
        NodePluginImportDialog dialog(nullptr, file, _failing_stand_in(folder));
        // Rows are filled before the check finishes: the newline shows escaped, and the non-ASCII
        // name gets a "⚠" mark plus a tooltip naming its code point.
        QCOMPARE(column(dialog.dependency_tree, 0),
                 (QStringList{"numpy\\n-e", "n\u0430mpy ⚠", "pip==0.1", "setuptools<1", "goodpkg",
                              "cv2"}));
        QCOMPARE(dialog.dependency_tree->topLevelItem(1)->toolTip(0),
                 QStringLiteral("含非 ASCII 字符: U+0430"));
        const QString tool_refusal = QStringLiteral(
            "是节点解释器自身的安装工具（pip、setuptools、wheel），插件不能要求安装或更改它");
        // The tool refusal is printed as a warning when the plugin is loaded, before any install
        // is offered.
        QVERIFY2(_sink.typed.contains(QStringLiteral("warning|插件依赖 'pip==0.1' 已拒绝，不会安装: ") +
                                      tool_refusal),
                 qPrintable(_sink.typed.join(QLatin1Char('\n'))));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.dependency_status.isEmpty(), 60000);
        QCOMPARE(column(dialog.dependency_tree, 1),
                 (QStringList{"已拒绝", "已拒绝", "已拒绝", "已拒绝", "未安装", "未安装"}));
        // Refused requirements are left out of the installed count, so it reads 0/2 and not 0/6,
        // and they get a separate line pointing to the console.
        QCOMPARE(dialog.dependency_status_label->text(),
                 QStringLiteral("⚠ 缺少 2 个依赖库，是否一键安装？\n已安装: 0/2\n"
                                "已拒绝 4 个依赖，不会安装（原因见控制台）"));

        ModalAnswerer answerer;
        QStringList boxes;
        record_boxes(answerer, boxes, QMessageBox::Yes, 2);
        dialog.install_button->click();
        QTRY_VERIFY_WITH_TIMEOUT(answerer.done(), 60000);
        QTRY_VERIFY(!dialog.install_running());
        // The expected reason comes from dependency_name_error itself, so this test checks where
        // the reason appears, not its wording; the non-ASCII name gets this same reason after its
        // warning.
        const QString invalid = dependency_name_error(QStringLiteral("numpy\n-e"));
        QCOMPARE(boxes.value(0),
                 QStringLiteral("%1|确认安装|将安装以下 2 个依赖库：\n\n"
                                "• 'goodpkg'\n"
                                "• 'cv2'（安装名 'opencv-python'）\n\n"
                                "以下 4 个依赖已拒绝，不会安装：\n"
                                "• 'numpy\\n-e'：%2\n"
                                "• 'n\u0430mpy'  ⚠ 含非 ASCII 字符: U+0430：%2\n"
                                "• 'pip==0.1'：%3\n"
                                "• 'setuptools<1'：%3\n\n"
                                "是否继续？")
                     .arg(int(QMessageBox::Question))
                     .arg(invalid, tool_refusal));
        // pip is called once per allowed requirement, in plugin order, with cv2 under its install
        // name; the refused four never appear.
        QCOMPARE(_lines(_path(folder + QStringLiteral("/pip.log"))),
                 (QStringList{"-m pip install goodpkg", "-m pip install opencv-python"}));
    }

    // Nodes that could not be stored are gone at the next start: the import is reported as
    // failed, with the cause, and not as a success.
    void import_whose_storage_fails_is_a_failure() {
        // The storage file is removed and a folder with a subfolder is made at its path, so saving
        // the imported nodes there fails while registering them in memory still works.
        const QString storage = get_storage_path();
        QFile::remove(storage);
        QVERIFY(QDir().mkpath(storage + QStringLiteral("/occupied"))); // a folder in its place
        NodePluginImportDialog dialog(nullptr, data_file("mixed_nodes.json"));
        dialog.select_all_button->click();
        QSignalSpy completed(&dialog, &NodePluginImportDialog::import_completed);
        ModalAnswerer answerer;
        QStringList boxes;
        record_boxes(answerer, boxes, QMessageBox::Yes, 2);
        dialog.import_button->click();
        QTRY_VERIFY(answerer.done());
        // The folder is removed straight away so later tests can save to the storage path again.
        QVERIFY(QDir(storage).removeRecursively());
        QCOMPARE(boxes.size(), 2);
        const QString prefix =
            QStringLiteral("%1|导入失败|已导入 2 个节点，但保存到本地节点库失败：\n")
                .arg(int(QMessageBox::Critical));
        QVERIFY2(boxes[1].startsWith(prefix), qPrintable(boxes[1]));
        // The outcome box must name the cause between the fixed prefix and this ending, and the
        // ending still reports the 2 nodes that failed for other reasons.
        QVERIFY2(boxes[1].endsWith(QStringLiteral(
                     "\n\n这些节点只在本次运行中可用，下次启动时将不存在。"
                     "请检查存储文件夹的磁盘空间和写入权限。\n\n"
                     "另有 2 个节点导入失败，请查看控制台了解失败详情。")),
                 qPrintable(boxes[1]));
        // More than ten characters beyond the prefix means some cause text sits between the prefix
        // and the fixed ending.
        QVERIFY(boxes[1].size() > prefix.size() + 10); // the cause is named
        // The nodes are in this run's catalogue, so the node tree is refreshed.
        QCOMPARE(completed.count(), 1);
        QVERIFY(get_node_function(QStringLiteral("拼接")));
    }

    void window_imports_into_its_node_tree() {
        // A fresh window has no custom nodes, because init emptied the catalogue, so export stops
        // at a hint box.
        OrvaneWindow window;
        ModalAnswerer answerer;
        answerer.box();
        window._export_node_plugin();
        QCOMPARE(answerer.boxes,
                 QStringList{"提示|当前没有自定义节点可以导出。\n\n请先创建自定义节点。"});

        // The import dialog opened by the window is driven from inside this handler: it loads the
        // plugin, ticks everything and queues the import click so the handler returns first.
        answerer.add([](QWidget* modal) {
            auto* dialog = qobject_cast<NodePluginImportDialog*>(modal);
            if (!dialog)
                return false;
            dialog->load_plugin_file(data_file("mixed_nodes.json"));
            dialog->select_all_button->click();
            QMetaObject::invokeMethod(dialog->import_button, "click", Qt::QueuedConnection);
            return true;
        });
        answerer.box(QMessageBox::Yes);
        answerer.box();
        // _import_node_plugin is queued because it opens modal dialogs that block; QTRY_VERIFY
        // then runs the event loop while the answers are given.
        QMetaObject::invokeMethod(
            &window, [&window] { window._import_node_plugin(); }, Qt::QueuedConnection);
        QTRY_VERIFY(answerer.done());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // The "插件文本" category appearing in the window's own tree shows that the window refreshed
        // its tree after the import.
        const QStringList categories = column(window.node_tree, 0);
        QVERIFY2(categories.contains(QStringLiteral("插件文本")), qPrintable(categories.join(',')));
    }

    void closing_during_install_ends_pip() {
        const QString file =
            plugin_with_dependencies(_path(QStringLiteral("slow.json")), {"slowpkg"});
        NodePluginImportDialog dialog(nullptr, file, _stand_in(QStringLiteral("holder"), true));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.dependency_status.isEmpty(), 30000);
        QVERIFY(dialog.install_button->isEnabled());

        ModalAnswerer answerer;
        answerer.box(QMessageBox::Yes);
        dialog.install_button->click();
        const QString pid_file = _path(QStringLiteral("holder/pip.pid"));
        // The pid file appears only once pip has started; /proc is checked so the test can later
        // see whether that process is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!_lines(pid_file).isEmpty(), 30000);
        const QString pid = _lines(pid_file).first();
        QVERIFY(QFileInfo::exists(QStringLiteral("/proc/") + pid));
        // While pip runs, both install and skip are disabled, so the only way out is closing the
        // dialog.
        QVERIFY(!dialog.install_button->isEnabled() && !dialog.skip_button->isEnabled());

        // Answering No to the close confirmation keeps the dialog and the install running; the
        // second close, answered Yes, must end pip before reject returns, since the pid is checked
        // right after.
        answerer.box(QMessageBox::No);
        dialog.reject();
        QVERIFY(dialog.install_running());
        answerer.box(QMessageBox::Yes);
        dialog.reject();
        QVERIFY(!dialog.install_running());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + pid));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(answerer.boxes,
                 (QStringList{"确认安装|将安装以下 1 个依赖库：\n\n• 'slowpkg'\n\n是否继续？",
                              "确认关闭|依赖安装正在进行中，确定要关闭吗？",
                              "确认关闭|依赖安装正在进行中，确定要关闭吗？"}));
        // A result queued before the close must not open boxes afterwards.
        QCoreApplication::processEvents();
        QCOMPARE(answerer.boxes.size(), 3);
    }
};

// QTEST_MAIN builds the application object and runs each private slot as a test; the moc include
// is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestNodePluginDialogs)
#include "test_node_plugin_dialogs.moc"
