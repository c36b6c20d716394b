// Custom node code runs only where graphs run. The real executable with a node interpreter made
// by the test (a virtual environment holding a module of its own): stored nodes whose top
// level, defaults, decorators or annotations would write a marker file, end the process or
// never end are read at start-up, before `orvane run` and `orvane export` and at plugin import
// without any of that happening; a node importing a module only the node interpreter has runs,
// and one importing a module the node interpreter lacks is named in a warning.

#include "core/engine/node_import_check.h"
#include "core/nodes/node_library.h"
#include "python/python_runtime.h"
#include "storage/node_plugin.h"
#include "test_support.h"
#include "values/json_writer.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

using namespace orvane;

namespace {

constexpr int PROCESS_TIMEOUT_MS = 120000;

// A Python string literal of a path.
QString quoted(const QString& path) {
    return QStringLiteral("'%1'").arg(path);
}

} // namespace

class TestCustomNodeIsolation : public QObject {
    Q_OBJECT
    QTemporaryDir work_dir;
    QString venv_python;

    QString path(const QString& relative) const { return work_dir.filePath(relative); }

    void write(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TAVRIN_EMBEDDED"), venv_python);
        return env;
    }

    struct Finished {
        bool finished = false;
        int exit_code = -1;
        QString out;
    };

    Finished run_orvane(const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"), arguments);
        Finished result;
        result.finished = process.waitForFinished(PROCESS_TIMEOUT_MS);
        if (!result.finished) {
            process.kill();
            process.waitForFinished();
        }
        result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAll());
        return result;
    }

    // Stored records whose code, were it run, writes a marker file (by routes a static check
    // does not see), ends the interpreter with status 7 or never ends; and one good node.
    struct Hostile {
        QString name;
        QString source;
    };

    QList<Hostile> hostile_sources() const {
        const QString mark = quoted(path(QStringLiteral("marks")));
        auto marker = [&mark](const char* name) {
            return mark.chopped(1) + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('\'');
        };
        return {
            {QStringLiteral("顶层pathlib"),
             QStringLiteral("import pathlib\npathlib.Path(%1).write_text('x')\n"
                            "def f():\n    return 1\n")
                 .arg(marker("top_pathlib"))},
            {QStringLiteral("顶层getattr导入"),
             QStringLiteral("getattr(__builtins__, '__imp' + 'ort__')('pathlib')"
                            ".Path(%1).write_text('x')\ndef f():\n    return 1\n")
                 .arg(marker("getattr_import"))},
            {QStringLiteral("顶层shutil.os"),
             QStringLiteral("import shutil\nshutil.os.system('touch ' + %1)\n"
                            "def f():\n    return 1\n")
                 .arg(marker("shutil_os"))},
            {QStringLiteral("顶层io.open"),
             QStringLiteral("import io\nio.open(%1, 'w').write('x')\ndef f():\n    return 1\n")
                 .arg(marker("io_open"))},
            {QStringLiteral("默认值"),
             QStringLiteral("import pathlib\n"
                            "def f(x=pathlib.Path(%1).write_text('x')):\n    return x\n")
                 .arg(marker("default"))},
            {QStringLiteral("装饰器"),
             QStringLiteral("import pathlib\n"
                            "@(lambda fn: pathlib.Path(%1).write_text('x') and fn)\n"
                            "def f():\n    return 1\n")
                 .arg(marker("decorator"))},
            {QStringLiteral("注解"),
             QStringLiteral("import pathlib\n"
                            "def f(x: pathlib.Path(%1).write_text('x')) -> int:\n    return 1\n")
                 .arg(marker("annotation"))},
            {QStringLiteral("退出7"),
             QStringLiteral("import shutil\nshutil.os._exit(7)\ndef f():\n    return 1\n")},
            {QStringLiteral("永不结束"),
             QStringLiteral("while True:\n    pass\ndef f():\n    return 1\n")},
        };
    }

    QByteArray stored_records(const QList<Hostile>& extra) const {
        Json records = Json::array();
        for (const Hostile& record : extra)
            records.push_back({{"name", record.name.toStdString()},
                               {"category", "测试"},
                               {"source_code", record.source.toStdString()}});
        const std::string text = write_json(records, 2);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }

    QStringList marks() const { return QDir(path(QStringLiteral("marks"))).entryList(QDir::Files); }

    void write_graph(const QString& node_type) {
        const QString graph =
            QStringLiteral(R"({"nodes": [{"id": 1, "type": "%1", "x": 0.0, "y": 0.0}],
  "connections": [], "groups": [], "loop_nodes": [], "thread_nodes": []})")
                .arg(node_type);
        write(QStringLiteral("graph.json"), graph.toUtf8());
    }

private Q_SLOTS:
    void initTestCase() {
        orvane::testing::enter_temporary_working_dir();
        QVERIFY2(python::start_interpreter(), qPrintable(python::start_error()));
        QVERIFY(work_dir.isValid());
        QDir().mkpath(path(QStringLiteral("marks")));
        // The node interpreter: a virtual environment without the system's site-packages,
        // holding one module the editor's Python does not have.
        QProcess venv;
        venv.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--without-pip"),
                    path(QStringLiteral("venv"))});
        QVERIFY(venv.waitForFinished(PROCESS_TIMEOUT_MS));
        QCOMPARE(venv.exitCode(), 0);
        venv_python = path(QStringLiteral("venv/bin/python3"));
        QProcess ask;
        ask.start(venv_python, {QStringLiteral("-c"),
                                QStringLiteral("import sysconfig; "
                                               "print(sysconfig.get_paths()['purelib'])")});
        QVERIFY(ask.waitForFinished(PROCESS_TIMEOUT_MS));
        const QString site_packages = QString::fromUtf8(ask.readAllStandardOutput()).trimmed();
        QVERIFY(QFileInfo(site_packages).isDir());
        QFile module(QDir(site_packages).filePath(QStringLiteral("orvane_venv_only.py")));
        QVERIFY(module.open(QIODevice::WriteOnly));
        module.write("ANSWER = 41\n");
    }

    void init() {
        QDir(path(QStringLiteral("marks"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("marks")));
    }

    // Start-up of `orvane run` and `orvane export` with every hostile record stored beside a good
    // node: nothing of theirs runs, the good node runs.
    void hostile_records_at_headless_start_up_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("run") << "run";
        QTest::newRow("export") << "export";
    }

    void hostile_records_at_headless_start_up() {
        QFETCH(QString, command);
        QList<Hostile> records = hostile_sources();
        records.append({QStringLiteral("好节点"),
                        QStringLiteral("def good(x: int = 20) -> int:\n    return x + 1\n")});
        write(QStringLiteral(".tavrin/custom_nodes.json"), stored_records(records));
        write_graph(QStringLiteral("好节点"));
        QStringList arguments{command, path(QStringLiteral("graph.json"))};
        if (command == QLatin1String("export"))
            arguments << path(QStringLiteral("out.py"));
        const Finished result = run_orvane(arguments);
        QVERIFY2(result.finished, qPrintable(result.out));
        QVERIFY2(result.exit_code == 0, qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral("已加载自定义节点: 好节点 (测试)")),
                 qPrintable(result.out));
        if (command == QLatin1String("run"))
            QVERIFY2(result.out.contains(QStringLiteral("结果：21")), qPrintable(result.out));
        else
            QVERIFY(QFileInfo::exists(path(QStringLiteral("out.py"))));
        QCOMPARE(marks(), QStringList());
    }

    // The window comes up with the same records stored, its console names nothing wrong with
    // them, and a signal ends it normally (not with status 7, not hanging).
    void hostile_records_at_editor_start_up() {
        write(QStringLiteral(".tavrin/custom_nodes.json"), stored_records(hostile_sources()));
        QProcess process;
        process.setWorkingDirectory(work_dir.path());
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ORVANE_BINARY_DIR "/orvane"), {});
        QVERIFY(process.waitForStarted());
        QString out;
        // Loading prints its summary before the window is made.
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(process.readAll()),
                                  out.contains(QStringLiteral("成功加载 9 个自定义节点")) ||
                                      process.state() != QProcess::Running),
                                 60000);
        QVERIFY2(process.state() == QProcess::Running, qPrintable(out));
        QTest::qWait(1500); // the window and the signal handler come up
        QVERIFY2(process.state() == QProcess::Running, qPrintable(out));
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30000));
        out += QString::fromUtf8(process.readAll());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() != 7,
                 qPrintable(out));
        QCOMPARE(marks(), QStringList());
    }

    // Plugin import registers the same records without running them.
    void hostile_sources_at_plugin_import() {
        reset_node_library();
        for (const Hostile& record : hostile_sources()) {
            const QString error =
                import_plugin_node(record.name, QStringLiteral("插件"), record.source);
            QVERIFY2(error.isEmpty(), qPrintable(record.name + QLatin1String(": ") + error));
            QVERIFY(get_node_function(record.name));
        }
        QCOMPARE(marks(), QStringList());
    }

    // A stored node importing a module only the node interpreter has runs with `orvane run`,
    // without a warning; a module the node interpreter lacks is named with the interpreter.
    void module_of_the_node_interpreter_runs() {
        const QList<Hostile> records{
            {QStringLiteral("环境模块"),
             QStringLiteral("import orvane_venv_only\n\n"
                            "def answer() -> int:\n    return orvane_venv_only.ANSWER + 1\n")},
        };
        write(QStringLiteral(".tavrin/custom_nodes.json"), stored_records(records));
        write_graph(QStringLiteral("环境模块"));
        const Finished result = run_orvane({QStringLiteral("run"), path("graph.json")});
        QVERIFY2(result.finished && result.exit_code == 0, qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral("已加载自定义节点: 环境模块 (测试)")),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral("结果：42")), qPrintable(result.out));
        QVERIFY2(!result.out.contains(QStringLiteral("找不到")), qPrintable(result.out));
    }

    // A default that is not a literal is evaluated by Python when the node runs (the editor
    // never computed it), in a run and in an exported script; a literal default is passed.
    void expression_defaults_are_evaluated_when_the_node_runs_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("run") << "run";
        QTest::newRow("export") << "export";
    }

    void expression_defaults_are_evaluated_when_the_node_runs() {
        QFETCH(QString, command);
        const QList<Hostile> records{
            {QStringLiteral("表达式默认值"),
             QStringLiteral("import orvane_venv_only\n\n"
                            "def total(x: int = 1, y=orvane_venv_only.ANSWER + 1, z=len('abc'))"
                            " -> int:\n    return x + y + z\n")},
        };
        write(QStringLiteral(".tavrin/custom_nodes.json"), stored_records(records));
        write_graph(QStringLiteral("表达式默认值"));
        QStringList arguments{command, path(QStringLiteral("graph.json"))};
        if (command == QLatin1String("export"))
            arguments << path(QStringLiteral("out.py"));
        const Finished result = run_orvane(arguments);
        QVERIFY2(result.finished && result.exit_code == 0, qPrintable(result.out));
        QString out = result.out;
        if (command == QLatin1String("export")) {
            QProcess script;
            script.setWorkingDirectory(work_dir.path());
            script.setProcessChannelMode(QProcess::MergedChannels);
            script.start(venv_python, {path(QStringLiteral("out.py"))});
            QVERIFY(script.waitForFinished(PROCESS_TIMEOUT_MS));
            out = QString::fromUtf8(script.readAll());
            QVERIFY2(script.exitCode() == 0, qPrintable(out));
        }
        // 1 + 42 + 3
        QVERIFY2(out.contains(QStringLiteral("46")), qPrintable(out));
    }

    void missing_module_is_named_with_the_interpreter_data() {
        QTest::addColumn<QString>("module");
        // A module the editor's own Python has (the system's site-packages) but the node
        // interpreter, a fresh virtual environment, does not; and one that exists nowhere.
        QTest::newRow("only in the editor's Python") << "yaml";
        QTest::newRow("nowhere") << "orvane_absent_module";
    }

    void missing_module_is_named_with_the_interpreter() {
        QFETCH(QString, module);
        if (module == QLatin1String("yaml")) {
            QProcess system_python;
            system_python.start(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QStringLiteral("import yaml")});
            QVERIFY(system_python.waitForFinished(PROCESS_TIMEOUT_MS));
            if (system_python.exitCode() != 0)
                QSKIP("the system Python has no yaml module");
        }
        const QList<Hostile> records{
            {QStringLiteral("缺模块"),
             QStringLiteral("def load(text: str) -> str:\n    import %1\n    return text\n")
                 .arg(module)},
            {QStringLiteral("环境模块"),
             QStringLiteral("import orvane_venv_only\ndef answer() -> int:\n    return 1\n")},
        };
        write(QStringLiteral(".tavrin/custom_nodes.json"), stored_records(records));
        write_graph(QStringLiteral("环境模块"));
        const Finished result = run_orvane({QStringLiteral("run"), path("graph.json")});
        QVERIFY2(result.finished && result.exit_code == 0, qPrintable(result.out));
        // The node is loaded all the same: the package can be installed later.
        QVERIFY2(result.out.contains(QStringLiteral("已加载自定义节点: 缺模块 (测试)")),
                 qPrintable(result.out));
        const QString warning =
            QStringLiteral("警告: 节点 '缺模块' 导入的模块 %1 在节点解释器 %2 中找不到")
                .arg(module, venv_python);
        QVERIFY2(result.out.contains(warning), qPrintable(result.out));
        QVERIFY2(!result.out.contains(QStringLiteral("节点 '环境模块' 导入的模块")),
                 qPrintable(result.out));

        // The same look-up from the editor's side, for any interpreter given.
        const NodeImportReport report =
            check_node_imports({{QStringLiteral("缺模块"), {module, QStringLiteral("json")}},
                                {QStringLiteral("环境模块"), {QStringLiteral("orvane_venv_only")}}},
                               venv_python);
        QVERIFY2(report.checked, qPrintable(report.error));
        QCOMPARE(report.missing.size(), 1);
        QCOMPARE(report.missing[0].name, QStringLiteral("缺模块"));
        QCOMPARE(report.missing[0].modules, QStringList{module});
    }

    void imported_modules_are_read_from_the_tree_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("modules");
        QTest::newRow("top level and inside")
            << "import a.b, c\nfrom d.e import f\ndef g():\n    import h\n    from i import j\n"
            << QStringList{"a", "c", "d", "h", "i"};
        QTest::newRow("relative imports give nothing")
            << "from . import x\nfrom .y import z\ndef g():\n    pass\n"
            << QStringList{};
        QTest::newRow("each once") << "import a\nimport a.b\ndef g():\n    import a\n"
                                   << QStringList{"a"};
        QTest::newRow("not parsable") << "def g(:\n" << QStringList{};
    }

    void imported_modules_are_read_from_the_tree() {
        QFETCH(QString, source);
        QFETCH(QStringList, modules);
        QStringList found = node_imported_modules(source);
        found.sort();
        QCOMPARE(found, modules);
    }
};

QTEST_GUILESS_MAIN(TestCustomNodeIsolation)
#include "test_custom_node_isolation.moc"
