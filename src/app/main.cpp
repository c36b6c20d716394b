// Entry point: the command line, the start-up sequence, the event loop and the exit sequence.

#include "app/exit_sequence.h"
#include "app/graph_runner.h"
#include "app/setup_command.h"
#include "config/constants.h"
#include "config/settings.h"
#include "core/engine/child_lifetime.h"
#include "core/engine/node_import_check.h"
#include "core/nodes/node_library.h"
#include "python/python_runtime.h"
#include "storage/custom_node_storage.h"
#include "storage/graph_reader.h"
#include "ui/main_window/orvane_window.h"
#include "utils/printing.h"
#include "utils/termination_signals.h"
#include "utils/version.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <cstdlib>

using namespace orvane;

namespace {

const QString RULE = QString(50, QLatin1Char('='));

// The exit status of an editor whose exit saves (custom nodes, settings) failed.
constexpr int EXIT_SAVE_FAILED = 1;

// Qt's command-line options that take a value.
const QStringList QT_ARGS_WITH_VALUE = {
    QStringLiteral("-platform"),      QStringLiteral("-style"),
    QStringLiteral("-stylesheet"),    QStringLiteral("-platformpluginpath"),
    QStringLiteral("-platformtheme"), QStringLiteral("-qwindowgeometry"),
    QStringLiteral("-qwindowtitle"),  QStringLiteral("-qwindowicon"),
    QStringLiteral("-display")};

const char* USAGE =
    "用法:\n"
    "  orvane [图文件.json]      启动编辑器（可选：打开一个图文件）\n"
    "  orvane run 图文件.json [--dask-scheduler 地址] [--previews 文件夹]\n"
    "                            不打开窗口，运行一个已保存的图；给出 Dask 调度器地址\n"
    "                            （如 tcp://host:8786）时，多线程节点的元素在该集群上运行；\n"
    "                            给出 --previews 时把各节点结果的预览（图像、表格）写入该文件夹\n"
    "  orvane export 图文件.json 输出.py\n"
    "                            不打开窗口，把一个已保存的图导出为 Python 文件\n"
    "  orvane setup install|uninstall|info [--version V] [--target-dir D]\n"
    "                            准备、删除或查看节点解释器（python_embedded），\n"
    "                            详见 orvane setup --help\n"
    "\n"
    "Orvane 可视化编程编辑器。\n"
    "\n"
    "选项:\n"
    "  -h, --help      显示此帮助并退出\n"
    "  -v, --version   显示版本号并退出\n"
    "\n"
    "orvane run 的退出状态: 0 运行结束且没有节点出错; 1 有节点出错或运行失败;\n"
    "2 图文件无法加载或参数错误; 被 SIGINT/SIGTERM 停止时为 130/143。\n"
    "orvane export 的退出状态: 0 已写入; 1 写入失败; 2 图文件无法加载或参数错误。\n"
    "编辑器的退出状态: 0 正常退出; 1 退出时自定义节点或设置保存失败。\n";

// At process exit, for a way out that bypassed the window's close (a call of exit()).
void cleanup_at_exit() {
    cleanup_application();
}

QString find_icon_path() {
    const QString relative = QStringLiteral("logo-img/tavrin-logo-32x32.ico");
    QStringList folders{QCoreApplication::applicationDirPath()};
#ifndef ORVANE_PACKAGED
    folders << QString::fromUtf8(ORVANE_SOURCE_DIR);
#endif
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(relative);
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

void store_geometry(const OrvaneWindow& window) {
    if (window.keep_stored_geometry)
        return;
    Settings& store = settings();
    const bool maximized = window.isMaximized();
    if (!maximized) {
        store.set(QStringLiteral("window.width"), window.width());
        store.set(QStringLiteral("window.height"), window.height());
        store.set(QStringLiteral("window.x"), window.pos().x());
        store.set(QStringLiteral("window.y"), window.pos().y());
    }
    store.set(QStringLiteral("window.maximized"), maximized);
}

int run_editor(int argc, char** argv, const QString& graph_path) {
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_NAME));
    QCoreApplication::setOrganizationName(QString::fromLatin1(ORGANIZATION_NAME));

    Settings& store = settings();
    print(RULE);
    print(QStringLiteral("启动Orvane v") + QString::fromLatin1(VERSION));
    print(RULE);

    // The embedded interpreter reads custom node source (its syntax tree), so it starts first.
    python::set_print_callback([](const QString& line) { print(line); });
    if (!python::start_interpreter())
        colored_print(QStringLiteral("内嵌 Python 解释器启动失败: ") + python::start_error(),
                      QStringLiteral("error"));

    if (store.get(QStringLiteral("nodes.auto_load_custom_nodes"), true) == Json(true)) {
        print(QStringLiteral("正在加载自定义节点..."));
        load_custom_nodes();
    } else {
        print(QStringLiteral("已禁用自动加载自定义节点"));
        // Without this the exit save would replace the stored nodes with an empty list.
        keep_stored_custom_nodes();
    }

    std::atexit(cleanup_at_exit);

    QApplication app(argc, argv);
    // Qt's own texts (the OK, Cancel, Yes and No of standard buttons, file dialogs) in Chinese,
    // like everything else; without the translation files they stay English.
    QTranslator qt_texts;
    if (qt_texts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qt_texts);
    app.setApplicationName(QString::fromLatin1(APP_NAME));
    app.setOrganizationName(QString::fromLatin1(ORGANIZATION_NAME));
    const QString icon_path = find_icon_path();
    if (!icon_path.isEmpty())
        app.setWindowIcon(QIcon(icon_path));

    OrvaneWindow window;
    // Saved while the window is still on screen, so that a failed save can be shown in a box.
    window.exit_saves = [&window] {
        store_geometry(window);
        return cleanup_application();
    };
    if (!icon_path.isEmpty())
        window.setWindowIcon(QIcon(icon_path));
    // The console now shows printed text: stored nodes that did not load are shown there, not
    // only on standard output.
    report_custom_nodes_in_console();
    // Modules the node interpreter lacks, looked up while the window comes up: the look-up
    // starts an interpreter, which the window need not wait for.
    QList<NodeImports> imports;
    for (const auto& [name, function] : node_catalogue().LOCAL_NODE_LIBRARY)
        if (function && function->is_custom)
            imports.append({name, node_imported_modules(function->source)});
    auto* import_check = new QFutureWatcher<NodeImportReport>(&window);
    QObject::connect(import_check, &QFutureWatcher<NodeImportReport>::finished, &window,
                     [import_check] {
                         for (const QString& line : import_warning_lines(import_check->result()))
                             colored_print(line, QStringLiteral("warning"));
                     });
    import_check->setFuture(QtConcurrent::run([imports] { return check_node_imports(imports); }));

    const Json width = store.get(QStringLiteral("window.width"), 1000);
    const Json height = store.get(QStringLiteral("window.height"), 700);
    window.resize(width.is_number() ? width.get<int>() : 1000,
                  height.is_number() ? height.get<int>() : 700);
    const Json x = store.get(QStringLiteral("window.x"));
    const Json y = store.get(QStringLiteral("window.y"));
    if (x.is_number() && y.is_number())
        window.move(x.get<int>(), y.get<int>());
    if (store.get(QStringLiteral("window.maximized"), false) == Json(true))
        window.showMaximized();
    else
        window.show();

    install_termination_handler(&window, [&window](int) { window.close_for_signal(); });
    const bool restored = window.offer_recovery();
    if (!restored && !graph_path.isEmpty() && !window.closed_by_signal())
        window.load_graph_file(graph_path, GraphLoadMode::Overwrite, false);

    // A signal during the start-up questions has closed the window already: the event loop
    // would wait for nothing.
    const int exit_code = window.closed_by_signal() ? 0 : app.exec();
    QStringList failed_saves = window.failed_exit_saves();
    if (!window.exit_saves_ran()) {
        store_geometry(window);
        failed_saves = cleanup_application();
    }
    // A save that failed is a failed exit, whatever the event loop returned.
    if (!failed_saves.isEmpty() && exit_code == 0)
        return EXIT_SAVE_FAILED;
    return exit_code;
}

} // namespace

int main(int argc, char** argv) {
    // Every entry point writes files: a write past the file size limit (ulimit -f) must fail
    // with EFBIG and be reported like a full disk, not end the program and lose unsaved work.
    std::signal(SIGXFSZ, SIG_IGN);
    // Whatever a run starts stays a descendant of the program, so that it can be ended; and the
    // run files of an instance that was killed are removed now that nobody else will.
    adopt_orphaned_descendants();
    remove_abandoned_run_folders();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Before the editor's own options: the sub-command has its own --help and --version.
    if (!args.isEmpty() && args.first() == QLatin1String("setup"))
        return run_setup_command(argc, argv);
    if (args.contains(QLatin1String("-h")) || args.contains(QLatin1String("--help"))) {
        write_stdout(QString::fromUtf8(USAGE));
        return 0;
    }
    if (args.contains(QLatin1String("-v")) || args.contains(QLatin1String("--version"))) {
        write_stdout(QString::fromLatin1(VERSION) + QLatin1Char('\n'));
        return 0;
    }
    if (!args.isEmpty() && args.first() == QLatin1String("run")) {
        const std::optional<RunArguments> run = parse_run_arguments(args.mid(1));
        if (!run) {
            std::fputs(USAGE, stderr);
            return 2;
        }
        return run_saved_graph(argc, argv, *run);
    }
    if (!args.isEmpty() && args.first() == QLatin1String("export")) {
        if (args.size() != 3) {
            std::fputs(USAGE, stderr);
            return 2;
        }
        return export_saved_graph(argc, argv, args.at(1), args.at(2));
    }
    // Qt's own options (-platform, -style ...) pass through; the one other argument is a graph.
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (!arg.startsWith(QLatin1Char('-')))
            positional << arg;
        else if (QT_ARGS_WITH_VALUE.contains(arg))
            ++i;
    }
    if (positional.size() > 1) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    return run_editor(argc, argv, positional.value(0));
}
