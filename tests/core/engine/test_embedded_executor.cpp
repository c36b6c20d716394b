// The single-node executor and the package operations, against a real virtual environment.

#include "core/engine/batch_executor.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/python_locator.h"
#include "engine_fixtures.h"
#include "test_support.h"

#include <QHash>
#include <QTemporaryDir>

using namespace orvane;
using namespace orvane::testing;

// Registers Json as a Qt metatype so data rows can carry Json values through
// QTest::addColumn<Json> and QFETCH.
Q_DECLARE_METATYPE(Json)

class TestEmbeddedExecutor : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    // Filled once by initTestCase; if the environment cannot be made the whole class stops there,
    // because every later slot runs on it.
    QString _venv_python;
    // One executor for the whole class on the venv interpreter, so a package installed in
    // package_operations can be imported by a later execute_node call on the same object.
    std::unique_ptr<EmbeddedPythonExecutor> _executor;

    // Every path a case writes lives under _work, so it all disappears with the temporary folder.
    QString _path(const QString& relative) const { return _work.filePath(relative); }

    // An interpreter stand-in that only records that it was started.
    QString _recording_interpreter() {
        // The script only touches the marker file recorder/started, so a case proves that no
        // process was launched by checking that the marker is absent.
        const QString path = _path(QStringLiteral("recorder/python3"));
        write_text(path, QStringLiteral("#!/bin/sh\ntouch '%1'\n")
                             .arg(_path(QStringLiteral("recorder/started"))));
        // Without the owner execute bit a launch attempt would fail without touching the marker,
        // and the absence check would pass even though a process had been started.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        enter_temporary_working_dir();
        QVERIFY(_work.isValid());
        // Every temporary script lands in a folder of our own, so leftovers are visible.
        QDir().mkpath(_path(QStringLiteral("tmp")));
        // Set before any executor exists, so each temporary script written by a run lands in tmp,
        // where cleanup() can see any that were left behind.
        qputenv("TMPDIR", _path(QStringLiteral("tmp")).toUtf8());
        // Nothing may reach a package index.
        qputenv("PIP_NO_INDEX", "1");
        // Also turns off pip's version check, which would otherwise try to go online and add text
        // to the install output.
        qputenv("PIP_DISABLE_PIP_VERSION_CHECK", "1");
        // make_venv returns an empty string on failure, which the QVERIFY below turns into an
        // abort of the class.
        _venv_python = make_venv(_path(QStringLiteral("venv")));
        QVERIFY(!_venv_python.isEmpty());
        // Built only after the environment variables above are set.
        _executor = std::make_unique<EmbeddedPythonExecutor>(_venv_python);
    }

    // Runs after every slot: a run must remove its temporary .py script even when it fails, raises
    // or times out.
    void cleanup() { QCOMPARE(temp_files(QStringLiteral("*.py")), QStringList()); }

    // Every kind of run and package operation looks in one order and refuses when nothing is
    // found; only the helpers that need some Python 3 take python3 from the PATH.
    void lookup_order_data() {
        // Each listed place gets an empty file at its candidate path; "configured-missing" instead
        // sets a configured path that is never created.
        QTest::addColumn<QStringList>("present"); // "configured", "env", "exe", "prog"
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QString>("expected"); // empty: none (runs take the fall-back)
        const QStringList all{"configured", "env", "exe", "prog"};
        // all.mid(n) drops places from the front one at a time; for example mid(2) leaves exe and
        // prog, so exe must win while packaged is true.
        QTest::newRow("the configured interpreter first") << all << true << "configured";
        QTest::newRow("then the variable") << all.mid(1) << true << "env";
        QTest::newRow("then beside the executable when packaged") << all.mid(2) << true << "exe";
        // With packaged false the exe folder is ignored, and nothing else exists, so the expected
        // result is the fall-back.
        QTest::newRow("not beside it in development") << QStringList{"exe"} << false << "";
        QTest::newRow("then the program folder") << QStringList{"prog"} << true << "prog";
        // A configured path that does not exist is skipped rather than returned, and prog is still
        // found with packaged false, so the program folder is searched in both modes.
        QTest::newRow("a configured path that is gone is passed over")
            << QStringList{"prog", "configured-missing"} << false << "prog";
        QTest::newRow("nothing") << QStringList{} << true << "";
    }
    // Builds InterpreterPlaces in a fresh folder, creates the listed candidates, then checks
    // _find_python, which falls back to places.fallback, and _find_embedded_python, which refuses
    // with InterpreterNotFoundError.
    void lookup_order() {
        QFETCH(QStringList, present);
        QFETCH(bool, packaged);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        InterpreterPlaces places;
        places.exe_dir = dir.filePath(QStringLiteral("exe"));
        places.program_dir = dir.filePath(QStringLiteral("prog"));
        places.packaged = packaged;
        places.fallback = SYSTEM_PYTHON;
        QHash<QString, QString> paths;
        // The exe and prog candidates come from embedded_interpreter_in, so the test follows the
        // layout the locator expects inside a folder instead of spelling it out.
        for (const QString& folder : {QStringLiteral("exe"), QStringLiteral("prog")})
            paths[folder] = embedded_interpreter_in(dir.filePath(folder));
        paths[QStringLiteral("env")] = dir.filePath(QStringLiteral("env/python3"));
        paths[QStringLiteral("configured")] = dir.filePath(QStringLiteral("chosen/python3"));
        for (const QString& place : present) {
            if (place == QLatin1String("configured-missing")) {
                places.configured = dir.filePath(QStringLiteral("gone/python3"));
                continue;
            }
            // An empty file is enough: the lookup accepts it, so only existence is checked here.
            write_text(paths[place], QString());
            // Only env and configured are handed over as values; exe and prog are found through
            // the folders set above.
            if (place == QLatin1String("env"))
                places.env_value = paths[place];
            if (place == QLatin1String("configured"))
                places.configured = paths[place];
        }
        // With nothing found, _find_python returns the fall-back, which is SYSTEM_PYTHON as set
        // above.
        QCOMPARE(_find_python(places), expected.isEmpty() ? SYSTEM_PYTHON : paths[expected]);
        if (!expected.isEmpty()) {
            // When a place is found, both lookups agree on it, and the refusal checks below are
            // skipped.
            QCOMPARE(_find_embedded_python(places), paths[expected]);
            return;
        }
        // A run of any kind (multithread elements included) refuses instead of taking the
        // system's python3.
        use_interpreter_places(places);
        // The override is cleared on both paths, so later slots and rows see the normal lookup;
        // clearing it before QFAIL keeps it from leaking when construction does not throw.
        try {
            BatchGraphExecutor batch;
            use_interpreter_places(std::nullopt);
            QFAIL("a run without a node interpreter must refuse");
        } catch (const InterpreterNotFoundError& e) {
            use_interpreter_places(std::nullopt);
            // The batch executor's refusal begins with the same header line as the direct lookup
            // below.
            QVERIFY(e.message().startsWith(QStringLiteral("未找到嵌入式 Python 环境。")));
        }
        try {
            _find_embedded_python(places);
            QFAIL("no interpreter expected");
        } catch (const InterpreterNotFoundError& e) {
            // The message has nine lines: a header, the four places in lookup order, a blank line
            // and the setup hint; the second and eighth lines are left unchecked.
            const QStringList lines = e.message().split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 9);
            QCOMPARE(lines[0], QStringLiteral("未找到嵌入式 Python 环境。"));
            // Only the start of this line is compared; the rest of it is left free.
            QVERIFY(lines[2].startsWith(QStringLiteral("1. 设置 → 嵌入式环境 → Python 解释器路径")));
            QCOMPARE(lines[3], QStringLiteral("2. 环境变量 TAVRIN_EMBEDDED 指定的路径"));
            // The exe and program folders appear as given, with python_embedded appended, so the
            // expected text is built from places.
            QCOMPARE(lines[4],
                     QStringLiteral("3. ") + places.exe_dir +
                         QStringLiteral("/python_embedded（exe同级目录，打包后主要使用）"));
            QCOMPARE(lines[5], QStringLiteral("4. ") + places.program_dir +
                                   QStringLiteral("/python_embedded（开发环境）"));
            QCOMPARE(lines[6], QString());
            QCOMPARE(lines[8], QStringLiteral("请运行 orvane setup install 进行初始化。"));
        }
    }

    // The path is checked when the executor is constructed, and the message names the missing path
    // exactly as passed.
    void construction_of_a_missing_interpreter_fails() {
        try {
            EmbeddedPythonExecutor missing(_path(QStringLiteral("nowhere/python3")));
            QFAIL("construction should fail");
        } catch (const InterpreterNotFoundError& e) {
            QCOMPARE(e.message(), QStringLiteral("Python 解释器不存在: ") +
                                      _path(QStringLiteral("nowhere/python3")));
        }
    }

    // The package folder is the interpreter's own answer, for any layout; neither making the
    // executor, asking for the folder nor a run writes anything into the installation.
    void site_packages_come_from_the_interpreter_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("virtual environment") << QStringLiteral("venv");
        QTest::newRow("symbolic link to the system's interpreter") << QStringLiteral("linked");
        QTest::newRow("not an interpreter") << QStringLiteral("bare");
    }
    // The expected folder is fixed for the venv, asked from the system interpreter for the link,
    // and left empty for the bare file, so site_packages must return an empty string when the
    // interpreter gives no answer.
    void site_packages_come_from_the_interpreter() {
        QFETCH(QString, kind);
        QString interpreter;
        QString expected;
        QString installation; // the folder nothing may be added to
        QStringList before;
        if (kind == QLatin1String("venv")) {
            interpreter = _venv_python;
            // This fixed path holds only if make_venv builds the environment with Python 3.11.
            expected = _path(QStringLiteral("venv/lib/python3.11/site-packages"));
        } else if (kind == QLatin1String("linked")) {
            installation = _path(QStringLiteral("linked"));
            interpreter = installation + QStringLiteral("/bin/python3");
            QDir().mkpath(installation + QStringLiteral("/bin"));
            // The expected folder is whatever the system interpreter itself reports as purelib;
            // the linked copy must report the same.
            QVERIFY(QFile::link(SYSTEM_PYTHON, interpreter));
            QProcess ask;
            ask.start(SYSTEM_PYTHON, {QStringLiteral("-c"),
                                      QStringLiteral("import sysconfig; "
                                                     "print(sysconfig.get_paths()['purelib'])")});
            // A query that does not finish in 30 seconds stops the row rather than leaving an
            // empty expected value.
            QVERIFY(ask.waitForFinished(30000));
            expected = QString::fromUtf8(ask.readAllStandardOutput()).trimmed();
            QVERIFY(!expected.isEmpty());
        } else {
            installation = _path(QStringLiteral("bare"));
            interpreter = installation + QStringLiteral("/bin/python3");
            // An empty file that cannot run; execute_node is skipped for this kind below.
            write_text(interpreter, QString());
        }
        // Snapshot of every file under the installation, compared after construction, two lookups
        // and a run, so any file written there shows up.
        if (!installation.isEmpty())
            before = files_below(installation);

        EmbeddedPythonExecutor executor(interpreter);
        QCOMPARE(executor.site_packages(), expected);
        QCOMPARE(executor.site_packages(), expected); // asked once, remembered
        if (kind != QLatin1String("bare"))
            QCOMPARE(executor.execute_node(QStringLiteral("def f(a):\n    return a + 1\n"),
                                           Json::parse(R"({"a": 1})")),
                     Json(2));
        if (!installation.isEmpty()) {
            QCOMPARE(files_below(installation), before);
            // Beyond the snapshot, the top level must hold only bin and bin only python3;
            // QDir::System also lists special entries such as broken links.
            QCOMPARE(QDir(installation).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("bin")});
            QCOMPARE(QDir(installation + QStringLiteral("/bin"))
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                     QStringList{QStringLiteral("python3")});
        }
    }

    void function_name_errors_start_nothing_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("message");
        // The only def is indented, so no column-zero definition exists and the check fails before
        // any interpreter is started.
        QTest::newRow("none") << "x = 1\n    def inner(): pass\n"
                              << "代码中未找到函数定义";
        // A space before the parenthesis still counts as a definition, and the message lists the
        // names in source order.
        QTest::newRow("two") << "def a():\n    return 1\n\ndef b ():\n    return 2\n"
                             << "代码中定义了多个函数: ['a', 'b']，只允许一个";
    }
    // Runs on the recording interpreter, so the absent marker proves that the source was rejected
    // before any process was launched.
    void function_name_errors_start_nothing() {
        QFETCH(QString, source);
        QFETCH(QString, message);
        EmbeddedPythonExecutor recorder(_recording_interpreter());
        try {
            recorder.execute_node(source, Json::object());
            QFAIL("should fail");
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(!QFileInfo::exists(_path(QStringLiteral("recorder/started"))));
    }

    void execute_node_results_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Json>("arguments");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<Json>("expected");
        QTest::addColumn<QString>("node_output");
        // Printed text is relayed to the console after a newline and an indented label, separate
        // from the returned value.
        QTest::newRow("prints and returns")
            << "def f():\n    print('hello')\n    return 3\n"
            << Json::object() << QStringList{} << Json(3) << "\n  [节点输出] hello\n";
        // A function that returns nothing yields a null Json, and nothing is relayed since nothing
        // was printed.
        QTest::newRow("returns nothing") << "def f():\n    pass\n"
                                         << Json::object() << QStringList{} << Json(nullptr) << "";
        // A nested def does not make two functions; 21 doubled gives 42.
        QTest::newRow("inner function does not count")
            << "def outer(x):\n    def inner(y):\n        return y * 2\n    return inner(x)\n"
            << Json{{"x", 21}} << QStringList{} << Json(42) << "";
        // Quotes of both kinds, a backslash, a newline, non-ASCII text, a float and a null must
        // all reach the function unchanged.
        Json tricky = {{"text", "中文 'single' \"double\" \\ back\nline"},
                       {"n", {1, 2.5, nullptr}}};
        QTest::newRow("arguments arrive unchanged")
            << "def echo(text, n):\n    return [text, n]\n"
            << tricky << QStringList{} << Json{tricky["text"], tricky["n"]} << "";
        // The source uses json and os without importing them; "bad\nname" must not stop the run.
        // The result is json.dumps([1]) plus os.sep, "[1]/" on this platform.
        QTest::newRow("modules are imported first")
            << "def f(v):\n    return json.dumps(v) + os.sep\n"
            << Json{{"v", {1}}} << QStringList{"json", "os", "bad\nname"} << Json("[1]/") << "";
    }
    void execute_node_results() {
        QFETCH(QString, source);
        QFETCH(Json, arguments);
        QFETCH(QStringList, modules);
        QFETCH(Json, expected);
        QFETCH(QString, node_output);
        // Captures console output from here until the end of the slot.
        PrintRecorder recorder;
        QCOMPARE(_executor->execute_node(source, arguments, modules), expected);
        QCOMPARE(recorder.all_text(), node_output);
    }

    void execute_node_failures_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("fragments");
        // An exception comes back with its full traceback in the message, not only the final line.
        QTest::newRow("raises: the trace")
            << "def f():\n    raise ValueError('坏了')\n"
            << QStringList{"Traceback (most recent call last)", "ValueError: 坏了"};
        QTest::newRow("syntax error") << "def f(:\n    return 1\n" << QStringList{"SyntaxError"};
        QTest::newRow("missing module") << "import no_such_module_xyz\ndef f():\n    return 1\n"
                                        << QStringList{"ModuleNotFoundError"};
        // A kill by signal is reported with both the number and the name.
        QTest::newRow("interpreter killed: the signal")
            << "def f():\n    import os, signal\n    os.kill(os.getpid(), signal.SIGKILL)\n"
            << QStringList{"9", "SIGKILL"};
    }
    void execute_node_failures() {
        QFETCH(QString, source);
        QFETCH(QStringList, fragments);
        // A time-out is caught first and fails the row, so a killed interpreter must not be
        // reported as a time-out.
        try {
            _executor->execute_node(source, Json::object());
            QFAIL("should fail");
        } catch (const ExecutionTimeoutError&) {
            QFAIL("not a time-out");
        } catch (const EngineError& e) {
            for (const QString& fragment : fragments)
                QVERIFY2(e.message().contains(fragment), qPrintable(e.message()));
        }
    }

    void execute_node_timeout_kills_the_child() {
        const QString pid_file = _path(QStringLiteral("node.pid"));
        // The child writes its own pid before sleeping, so the test can check afterwards that the
        // process itself is gone, not only that the call returned.
        const QString source = QStringLiteral("def f():\n    import os, time\n"
                                              "    open(%1, 'w').write(str(os.getpid()))\n"
                                              "    time.sleep(60)\n")
                                   .arg(QLatin1Char('\'') + pid_file + QLatin1Char('\''));
        try {
            // No extra modules, and a two-second limit instead of the default.
            _executor->execute_node(source, Json::object(), std::nullopt, 2);
            QFAIL("should time out");
        } catch (const ExecutionTimeoutError& e) {
            // The message carries the limit in seconds.
            QCOMPARE(e.message(), QStringLiteral("节点执行超时（2秒）"));
        }
        QFile file(pid_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(!process_alive(pid));
    }

    void read_result_without_markers_data() {
        QTest::addColumn<QString>("out");
        QTest::addColumn<Json>("expected");
        QTest::addColumn<QString>("error");
        // Without markers, the last non-empty line that parses as JSON decides; the trailing blank
        // lines are ignored.
        QTest::newRow("last JSON line decides") << "noise\n{\"success\": true, \"result\": 7}\n\n"
                                                << Json(7) << "";
        // The later failure line overrides the earlier success and throws with its error text.
        QTest::newRow("later line wins over earlier")
            << "{\"success\": true, \"result\": 1}\n{\"success\": false, \"error\": \"bad\"}"
            << Json() << "bad";
        // success false with no error field throws the default unknown-error text.
        QTest::newRow("failure without text") << "{\"success\": false}" << Json() << "未知错误";
        // Output with no JSON is returned as the trimmed text.
        QTest::newRow("plain text") << "  abc \n" << Json("abc") << "";
        // Inside markers, text that is not JSON throws a parse-failure message, not plain text.
        QTest::newRow("unreadable block")
            << "__RESULT_START__\n{oops\n__RESULT_END__" << Json() << "无法解析执行结果: ";
    }
    void read_result_without_markers() {
        QFETCH(QString, out);
        QFETCH(Json, expected);
        QFETCH(QString, error);
        // Each row either returns expected and has an empty error, or throws a message starting
        // with error; an unexpected throw fails because error is empty.
        try {
            QCOMPARE(EmbeddedPythonExecutor::read_node_result(out), expected);
            QVERIFY(error.isEmpty());
        } catch (const EngineError& e) {
            QVERIFY2(!error.isEmpty() && e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    void read_error_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("expected");
        // In an error block, the traceback wins when it is non-empty.
        QTest::newRow("block traceback")
            << "x\n__ERROR_START__\n{\"success\": false, \"error\": \"e\", \"traceback\": \"T\"}\n"
               "__ERROR_END__"
            << "T";
        QTest::newRow("block without trace")
            << "__ERROR_START__\n{\"error\": \"only\", \"traceback\": \"\"}\n__ERROR_END__"
            << "only";
        // Outside a block, everything from the Traceback line to the end is taken, ahead of the
        // earlier error line.
        QTest::newRow("trace lines")
            << "before ValueError: no\nTraceback (most recent call last)\n"
               "  File x\nKeyError: 'k'"
            << "Traceback (most recent call last)\n  File x\nKeyError: 'k'";
        // Without a traceback, the first line holding an error name is taken and later ones are
        // ignored.
        QTest::newRow("first error line") << "a\nTypeError: one\nOSError: two\n"
                                          << "TypeError: one";
        // With nothing recognisable, the whole trimmed output is the message; blank output gets
        // the fixed no-information text.
        QTest::newRow("whole output") << "  something odd \n"
                                      << "something odd";
        QTest::newRow("nothing") << "\n"
                                 << "执行失败（无错误信息）";
    }
    void read_error() {
        QFETCH(QString, output);
        QFETCH(QString, expected);
        QCOMPARE(EmbeddedPythonExecutor::read_node_error(output), expected);
    }

    // Builds two local packages to install offline; the second is named pip-tools because the
    // listing keeps it while export_requirements drops it.
    void package_operations() {
        const QString tiny =
            make_local_package(_path(QStringLiteral("pkg_tiny")), QStringLiteral("orvane-tiny"),
                               QStringLiteral("orvane_tiny"));
        const QString tools =
            make_local_package(_path(QStringLiteral("pkg_tools")), QStringLiteral("pip-tools"),
                               QStringLiteral("fake_pip_tools"));
        // The package must be absent before the install, or the checks below would prove nothing.
        QVERIFY(!_executor->check_package_installed(QStringLiteral("orvane-tiny")));

        auto [ok, output] = _executor->install_package(tiny);
        QVERIFY2(ok, qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("orvane-tiny")));
        // The installed check ignores case, since ORVANE-Tiny matches orvane-tiny.
        QVERIFY(_executor->check_package_installed(QStringLiteral("ORVANE-Tiny")));
        // The import works in a following run, so installs go into the very environment the
        // executor runs.
        QCOMPARE(
            _executor->execute_node(
                QStringLiteral("def f():\n    import orvane_tiny\n    return orvane_tiny.VALUE\n"),
                Json::object()),
            Json(42));

        const QString requirements = _path(QStringLiteral("requirements.txt"));
        // The requirements file holds the local package path, so pip needs no index.
        write_text(requirements, tools + QLatin1Char('\n'));
        std::tie(ok, output) = _executor->install_requirements(requirements);
        QVERIFY2(ok, qPrintable(output));

        // pip itself is left out of the list, a package merely named like it is not.
        QStringList names;
        // Each entry's name must be a JSON string; get<std::string> throws otherwise.
        for (const Json& entry : _executor->list_installed_packages())
            names << QString::fromStdString(entry["name"].get<std::string>());
        QVERIFY(names.contains(QStringLiteral("pip-tools")));
        QVERIFY(names.contains(QStringLiteral("orvane-tiny")));
        QVERIFY(!names.contains(QStringLiteral("pip")));
        QVERIFY(!names.contains(QStringLiteral("setuptools")));

        const Json info = _executor->get_package_info(QStringLiteral("orvane-tiny"));
        QCOMPARE(info["name"], Json("orvane-tiny"));
        QCOMPARE(info["version"], Json("0.1"));
        QVERIFY(info.contains("location"));
        // An unknown package gives a null Json instead of throwing.
        QCOMPARE(_executor->get_package_info(QStringLiteral("not-installed-xyz")), Json());

        // The frozen list drops pip, setuptools and anything starting like them.
        const QString exported = _path(QStringLiteral("frozen.txt"));
        // Either spelling of the name is accepted in the frozen list.
        QVERIFY(_executor->export_requirements(exported));
        QFile frozen(exported);
        QVERIFY(frozen.open(QIODevice::ReadOnly));
        const QString frozen_text = QString::fromUtf8(frozen.readAll());
        QVERIFY2(frozen_text.contains(QStringLiteral("orvane-tiny")) ||
                     frozen_text.contains(QStringLiteral("orvane_tiny")),
                 qPrintable(frozen_text));
        QVERIFY(!frozen_text.contains(QStringLiteral("pip")));
        QVERIFY(!frozen_text.contains(QStringLiteral("setuptools")));
        // The exported file has no trailing newline.
        QVERIFY(!frozen_text.endsWith(QLatin1Char('\n')));

        std::tie(ok, output) = _executor->uninstall_package(QStringLiteral("orvane-tiny"));
        QVERIFY2(ok, qPrintable(output));
        QVERIFY(!_executor->check_package_installed(QStringLiteral("orvane-tiny")));

        // Without an index an unknown package cannot be found: reported, not thrown.
        std::tie(ok, output) = _executor->install_package(QStringLiteral("no-such-package-xyz"));
        // PIP_NO_INDEX leaves the unknown name unresolvable; the failure comes back as ok false
        // with pip's output, not as an exception.
        QVERIFY(!ok);
        QVERIFY(!output.isEmpty());
    }

    // The missing file is reported by name without launching anything, as the absent marker shows.
    void requirements_file_missing_starts_nothing() {
        EmbeddedPythonExecutor recorder(_recording_interpreter());
        const QString missing = _path(QStringLiteral("missing.txt"));
        const auto [ok, output] = recorder.install_requirements(missing);
        QVERIFY(!ok);
        QCOMPARE(output, QStringLiteral("文件不存在: ") + missing);
        QVERIFY(!QFileInfo::exists(_path(QStringLiteral("recorder/started"))));
    }

    void environment_info() {
        const Json info = _executor->get_environment_info();
        QStringList keys;
        for (auto it = info.begin(); it != info.end(); ++it)
            keys << QString::fromStdString(it.key());
        // Pins both the set of keys and the order in which the object yields them.
        QCOMPARE(keys, (QStringList{"python_exe", "python_version", "site_packages",
                                    "site_packages_exists", "installed_packages_count"}));
        QCOMPARE(info["python_exe"], Json(_venv_python.toStdString()));
        QVERIFY(info["python_version"].get<std::string>().starts_with("Python 3."));
        QCOMPARE(info["site_packages_exists"], Json(true));
        QVERIFY(info["installed_packages_count"].is_number_integer());
    }

    void shared_instance() {
        // The variable points the shared lookup at the venv; it is cleared and the instance reset
        // at the end, so later slots start clean.
        qputenv("TAVRIN_EMBEDDED", _venv_python.toUtf8());
        reset_executor();
        const EmbeddedExecutorPtr first = get_executor();
        // Repeated calls return the same instance until reset_executor is called.
        QCOMPARE(get_executor().get(), first.get());
        reset_executor();
        const EmbeddedExecutorPtr second = get_executor();
        // After a reset a new instance is built, while a pointer taken earlier still refers to the
        // old one.
        QVERIFY(second.get() != first.get());
        QCOMPARE(first->python_exe, _venv_python); // held instances stay usable
        reset_executor();
        qunsetenv("TAVRIN_EMBEDDED");
    }
};

// A core application suffices, since these tests touch no graphics.
QTEST_GUILESS_MAIN(TestEmbeddedExecutor)
#include "test_embedded_executor.moc"
