/*
 * Handles the arguments after "orvane setup" with QCommandLineParser and passes install, uninstall
 * or info to EmbeddedPythonSetup, built from the chosen version and target folder. An argument
 * error prints the usage line and a message to standard error and returns status 2. Install and
 * uninstall return 0 or 1 from their result; info prints the setup's fields and returns 0. The
 * allowed versions come from setup_versions(), so the usage line, the help text and the version
 * check all list the same keys.
 */
#include "app/setup_command.h"

#include "core/setup/embedded_python_setup.h"
#include "utils/printing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace orvane {

namespace {

// The positional command is matched exactly and case-sensitively against these three.
const QStringList COMMANDS{QStringLiteral("install"), QStringLiteral("uninstall"),
                           QStringLiteral("info")};

// Keys in the order setup_versions() gives them, read anew on each call.
QStringList version_keys() {
    QStringList keys;
    for (const SetupVersion& entry : setup_versions())
        keys << entry.key;
    return keys;
}

QString usage_line() {
    return QStringLiteral("用法: orvane setup [-h] [--version {%1}] [--target-dir TARGET_DIR] "
                          "{%2}\n")
        .arg(version_keys().join(QLatin1Char(',')), COMMANDS.join(QLatin1Char(',')));
}

// %1 receives the commands in braces, e.g. {install,uninstall,info}, and %2 the version keys in
// the same form.
QString help_text() {
    const QString versions = QStringLiteral("{%1}").arg(version_keys().join(QLatin1Char(',')));
    return usage_line() +
           QStringLiteral("\n嵌入式 Python 环境管理工具\n"
                          "\n"
                          "位置参数:\n"
                          "  {%1}\n"
                          "                        要执行的命令\n"
                          "\n"
                          "选项:\n"
                          "  -h, --help            显示此帮助并退出\n"
                          "  --version %2\n"
                          "                        Python 版本（默认: 3.10）\n"
                          "  --target-dir TARGET_DIR\n"
                          "                        安装目标目录（默认: 项目根目录）\n"
                          "\n"
                          "示例:\n"
                          "  # 安装嵌入式 Python\n"
                          "  orvane setup install\n"
                          "\n"
                          "  # 安装特定版本\n"
                          "  orvane setup install --version 3.11\n"
                          "\n"
                          "  # 指定安装目录\n"
                          "  orvane setup install --target-dir D:/tools\n"
                          "\n"
                          "  # 查看安装信息\n"
                          "  orvane setup info\n"
                          "\n"
                          "  # 卸载\n"
                          "  orvane setup uninstall\n")
               .arg(COMMANDS.join(QLatin1Char(',')), versions);
}

// Returns 2, the same status main gives for its own argument errors; both lines are written to
// standard error as UTF-8.
int argument_error(const QString& message) {
    std::fputs(usage_line().toUtf8().constData(), stderr);
    std::fputs(QStringLiteral("orvane setup: 错误: %1\n").arg(message).toUtf8().constData(),
               stderr);
    return 2;
}

// Booleans print as True or False and strings without quotes; anything else prints as its JSON
// text, e.g. the number 3 as "3" and null as "null".
QString info_value(const Json& value) {
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Prints the info object's members in its iteration order and returns 0 whatever they hold.
int print_info(const EmbeddedPythonSetup& setup) {
    const QString rule(40, QLatin1Char('-'));
    print(QString());
    print(QStringLiteral("嵌入式 Python 环境信息:"));
    print(rule);
    const Json info = setup.get_info();
    for (auto it = info.begin(); it != info.end(); ++it)
        print(QStringLiteral("%1: %2").arg(QString::fromStdString(it.key()), info_value(*it)));
    print(rule);
    return 0;
}

} // namespace

int run_setup_command(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    // The parser sees "orvane setup" as the program and the rest as its arguments.
    if (arguments.size() >= 2)
        arguments.removeAt(1);

    QCommandLineParser parser;
    // Single-dash words such as -help are read as long options, so -help matches as --help does.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help_option(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    // Without --version the value is DEFAULT_SETUP_VERSION, which must still pass the version key
    // check below.
    const QCommandLineOption version_option(QStringLiteral("version"), QString(),
                                            QStringLiteral("VERSION"), DEFAULT_SETUP_VERSION);
    const QCommandLineOption target_option(QStringLiteral("target-dir"), QString(),
                                           QStringLiteral("TARGET_DIR"));
    parser.addOption(help_option);
    parser.addOption(version_option);
    parser.addOption(target_option);
    // Unknown options and a --version or --target-dir with no value fail here and give status 2.
    if (!parser.parse(arguments))
        return argument_error(parser.errorText());
    if (parser.isSet(help_option)) {
        write_stdout(help_text());
        return 0;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return argument_error(
            QStringLiteral("缺少要执行的命令（%1）").arg(COMMANDS.join(QStringLiteral(", "))));
    if (positional.size() > 1)
        return argument_error(
            QStringLiteral("多余的参数: %1").arg(positional.mid(1).join(QLatin1Char(' '))));
    const QString command = positional.first();
    if (!COMMANDS.contains(command))
        return argument_error(QStringLiteral("无效的命令: '%1'（可选: %2）")
                                  .arg(command, COMMANDS.join(QStringLiteral(", "))));
    // Every command, info included, is refused when the version is not one of the listed keys.
    const QString version = parser.value(version_option);
    if (!version_keys().contains(version))
        return argument_error(QStringLiteral("无效的版本: '%1'（可选: %2）")
                                  .arg(version, version_keys().join(QStringLiteral(", "))));
    // A blank --target-dir is refused; when the option is absent, value() returns an empty string
    // and that is passed on as target_dir.
    if (parser.isSet(target_option) && parser.value(target_option).trimmed().isEmpty())
        return argument_error(QStringLiteral("--target-dir 需要一个目录"));

    EmbeddedPythonSetup::Options options;
    options.version = version;
    options.target_dir = parser.value(target_option);
    EmbeddedPythonSetup setup(options);
    // Anything past install and uninstall is info, because the command check above admits only the
    // three.
    if (command == QLatin1String("install"))
        return setup.install() ? 0 : 1;
    if (command == QLatin1String("uninstall"))
        return setup.uninstall() ? 0 : 1;
    return print_info(setup);
}

} // namespace orvane
