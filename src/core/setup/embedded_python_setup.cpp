/*
 * Installs, removes and describes an interpreter folder under a target directory. The constructor
 * works out the folder, the interpreter path and the download hosts once. install() wraps
 * _install_steps, which either downloads the Windows package, unpacks it, patches its ._pth file
 * and bootstraps pip, or creates a virtual environment from the system python3; both paths then
 * run _verify. Steps report a message and a rising percentage through _report and return false
 * after printing why they failed, while thrown errors are caught in install(). The optional stop
 * token goes to every download and child during install, so a stop ends the current step as a
 * failure.
 */
#include "core/setup/embedded_python_setup.h"

#include "config/file_io.h"
#include "config/settings.h"
#include "core/engine/child_process.h"
#include "core/engine/python_locator.h"
#include "core/setup/http_download.h"
#include "core/setup/zip_extract.h"
#include "utils/printing.h"
#include "values/json_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace orvane {

namespace {

const QString PACKAGE_FILE = QStringLiteral("python_embedded.zip");
const QString GET_PIP_FILE = QStringLiteral("get-pip.py");
// Begins with a slash because join_url appends it straight onto a host whose trailing slashes were
// removed.
const QString GET_PIP_PATH = QStringLiteral("/get-pip.py");
// Upper bound on reading the ._pth file: 1 MiB.
constexpr qint64 MAX_PTH_SIZE = 1024 * 1024;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString join_url(const QString& host, const QString& path) {
    QString base = host.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

// Why a child did not answer with exit status 0 (for the cases without a status to show).
QString child_failure(const ChildResult& result, int timeout_ms) {
    // Checks run in a fixed order: not started, stopped, timed out, crashed. An empty result means
    // the child reached an exit status, which the caller must still check.
    if (!result.started)
        return result.error;
    if (result.stopped)
        return QStringLiteral("操作已取消");
    if (result.timed_out)
        return QStringLiteral("超时（%1 秒）").arg(timeout_ms / 1000);
    if (result.crashed)
        return crash_report(result);
    return QString();
}

// The error stream when the output stream is empty, as a version query may answer on either.
QString output_or_error(const ChildResult& result) {
    const QString out = result.std_out.trimmed();
    return out.isEmpty() ? result.std_err.trimmed() : out;
}

// The distribution's own interpreter first, as the build pins it, whatever a PATH holds.
QString system_python() {
    // The fixed path wins when it is executable, and a PATH search comes next. If both fail, the
    // fixed path is still returned rather than an empty string.
    const QString distribution = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(distribution).isExecutable())
        return distribution;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("python3"));
    return found.isEmpty() ? distribution : found;
}

} // namespace

SetupMethod platform_setup_method() {
#ifdef Q_OS_WIN
    return SetupMethod::EmbeddablePackage;
#else
    return SetupMethod::VirtualEnvironment;
#endif
}

const QList<SetupVersion>& setup_versions() {
    static const QList<SetupVersion> versions{
        {QStringLiteral("3.10"), QStringLiteral("python-3.10.11-embed-amd64.zip"),
         QStringLiteral("/ftp/python/3.10.11/python-3.10.11-embed-amd64.zip")},
        {QStringLiteral("3.11"), QStringLiteral("python-3.11.9-embed-amd64.zip"),
         QStringLiteral("/ftp/python/3.11.9/python-3.11.9-embed-amd64.zip")},
        {QStringLiteral("3.12"), QStringLiteral("python-3.12.4-embed-amd64.zip"),
         QStringLiteral("/ftp/python/3.12.4/python-3.12.4-embed-amd64.zip")},
    };
    return versions;
}

QString default_setup_target_dir() {
    // A non-empty environment variable wins. An empty program_dir() falls back to the current
    // working directory.
    const QString overridden = qEnvironmentVariable(SETUP_TARGET_ENV_VAR.toUtf8().constData());
    if (!overridden.isEmpty())
        return overridden;
    const QString folder = program_dir();
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

EmbeddedPythonSetup::EmbeddedPythonSetup() : EmbeddedPythonSetup(Options()) {}

EmbeddedPythonSetup::EmbeddedPythonSetup(Options options)
    : version(options.version), progress_callback(std::move(options.progress_callback)),
      method(options.method), python_download_host(options.python_download_host),
      pip_bootstrap_host(options.pip_bootstrap_host), _stop(options.stop) {
    // A relative folder is resolved against the current working directory at construction and
    // cleaned, so all later paths are stored absolute.
    const QString folder =
        options.target_dir.isEmpty() ? default_setup_target_dir() : options.target_dir;
    target_dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    embedded_dir = QDir(target_dir).filePath(EMBEDDED_DIR_NAME);
    // Where the interpreter sits depends on the method: python.exe at the top of the unpacked
    // package, or bin/python3 inside a virtual environment.
    python_exe =
        QDir(embedded_dir)
            .filePath(method == SetupMethod::EmbeddablePackage ? QStringLiteral("python.exe")
                                                               : QStringLiteral("bin/python3"));
    // A host given in Options is kept as is. Only an empty one is read from the settings, falling
    // back to the built-in default.
    if (python_download_host.isEmpty())
        python_download_host =
            setting_string(PYTHON_DOWNLOAD_HOST_KEY, DEFAULT_PYTHON_DOWNLOAD_HOST);
    if (pip_bootstrap_host.isEmpty())
        pip_bootstrap_host = setting_string(PIP_BOOTSTRAP_HOST_KEY, DEFAULT_PIP_BOOTSTRAP_HOST);
}

QString EmbeddedPythonSetup::supported_versions_text() {
    QStringList keys;
    for (const SetupVersion& entry : setup_versions())
        keys << QLatin1Char('\'') + entry.key + QLatin1Char('\'');
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QPair<QString, int> EmbeddedPythonSetup::download_report(qint64 received, qint64 total) {
    // Maps download progress onto the 10–40 band as 10 + clamp(received*30/total, 0, 30). For
    // example, 15 MiB of 60 MiB gives part 7 (7.5 truncated), so the percent is 17 and the message
    // reads "15MB". With total ≤ 0 the percent stays at 10.
    const int part = total > 0 ? int(std::clamp<qint64>(received * 30 / total, 0, 30)) : 0;
    return {QStringLiteral("下载中... %1MB").arg(received / 1024 / 1024), 10 + part};
}

QString EmbeddedPythonSetup::progress_line(const QString& message, int percent) {
    // The percent is right-aligned in three characters: 5 gives "[  5%]" and 100 gives "[100%]".
    return QStringLiteral("[%1%] %2").arg(percent, 3).arg(message);
}

// A callback, when set, replaces console output for every report.
void EmbeddedPythonSetup::_report(const QString& message, int percent) const {
    if (progress_callback)
        progress_callback(message, percent);
    else
        print(progress_line(message, percent));
}

bool EmbeddedPythonSetup::is_installed() const {
    // Only the file's existence counts, so an interpreter that exists but cannot run still reads
    // as installed.
    return QFileInfo(python_exe).isFile();
}

QString EmbeddedPythonSetup::get_python_path() const {
    return is_installed() ? python_exe : QString();
}

bool EmbeddedPythonSetup::install() {
    // Exceptions from creating the folder or from reading or writing the ._pth file arrive here.
    // Failures a step returns as false have already been printed by that step.
    try {
        return _install_steps();
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        _report(QStringLiteral("安装失败: ") + text, 0);
        // A window's progress dialog shows only the last report; its console gets the cause.
        if (progress_callback)
            print(QStringLiteral("安装失败: ") + text);
        std::fprintf(stderr, "EmbeddedPythonSetup::install: %s\n", e.what());
        return false;
    }
}

bool EmbeddedPythonSetup::_install_steps() {
    // The console question about non-Windows platforms has no place here: elsewhere the set-up
    // makes a virtual environment, which is the supported interpreter there.
    _report(QStringLiteral("开始安装嵌入式 Python..."), 0);
    // mkpath also creates missing parent folders and succeeds when the folder already exists, so
    // rerunning an install is allowed.
    if (!QDir().mkpath(embedded_dir))
        throw std::runtime_error(
            QStringLiteral("无法创建目录: %1").arg(native(embedded_dir)).toStdString());
    _report(QStringLiteral("安装目录: ") + native(embedded_dir), 5);

    // Site support is switched on before the bootstrap script runs, because _enable_site warns
    // that pip may not work without it.
    if (method == SetupMethod::EmbeddablePackage) {
        if (!_download_and_extract())
            return false;
        _enable_site();
        if (!_install_pip())
            return false;
    } else if (!_create_virtual_environment()) {
        return false;
    }
    // Both methods end here, and success needs the new interpreter and its pip to answer.
    if (!_verify())
        return false;

    _report(QStringLiteral("安装完成！"), 100);
    print(QString());
    print(QStringLiteral("嵌入式 Python 已安装到: ") + native(embedded_dir));
    print(QStringLiteral("Python 路径: ") + native(python_exe));
    print(QString());
    print(QStringLiteral("你可以："));
    print(QStringLiteral("1. 设置环境变量: %1=%2").arg(EMBEDDED_ENV_VAR, native(python_exe)));
    print(QStringLiteral("2. 在程序中自动检测此路径"));
    return true;
}

bool EmbeddedPythonSetup::_download_and_extract() {
    // The last matching key would win. The shown table's keys are all distinct.
    const SetupVersion* entry = nullptr;
    for (const SetupVersion& candidate : setup_versions())
        if (candidate.key == version)
            entry = &candidate;
    if (!entry) {
        print(QStringLiteral("不支持的版本: ") + version);
        print(QStringLiteral("支持的版本: ") + supported_versions_text());
        return false;
    }

    const QString url = join_url(python_download_host, entry->path);
    // The archive is saved inside the folder it unpacks into and deleted afterwards. Failing to
    // delete it fails the step.
    const QString package = QDir(embedded_dir).filePath(PACKAGE_FILE);
    _report(QStringLiteral("正在下载 Python %1...").arg(version), 10);
    print(QStringLiteral("下载地址: ") + url);
    // Keeps download reports inside 10–40, between the 10 report before the download and the 40
    // report after it.
    auto progress = [this](qint64 received, qint64 total) {
        const auto [message, percent] = download_report(received, total);
        _report(message, percent);
    };
    QString error;
    if (!download_file(QUrl(url), package, progress, &error, _stop)) {
        print(QStringLiteral("下载失败: ") + error);
        return false;
    }
    _report(QStringLiteral("下载完成，正在解压..."), 40);
    if (!extract_zip(package, embedded_dir, &error)) {
        print(QStringLiteral("下载失败: ") + error);
        return false;
    }
    if (!QFile::remove(package)) {
        print(QStringLiteral("下载失败: 无法删除 ") + native(package));
        return false;
    }
    _report(QStringLiteral("解压完成"), 50);
    return true;
}

void EmbeddedPythonSetup::_enable_site() {
    _report(QStringLiteral("启用 site 支持..."), 55);
    // Lists ._pth files in name order, hidden ones included. Only the first one found is edited.
    const QStringList found = QDir(embedded_dir)
                                  .entryList(QStringList{QStringLiteral("*._pth")},
                                             QDir::Files | QDir::Hidden, QDir::Name);
    if (found.isEmpty()) {
        print(QStringLiteral("警告: 未找到 ._pth 文件，pip 可能无法正常工作"));
        return;
    }
    const QString path = QDir(embedded_dir).filePath(found.first());
    QString error;
    const std::optional<QByteArray> content = read_file_limited(path, MAX_PTH_SIZE, &error);
    if (!content)
        throw std::runtime_error(error.toStdString());
    QString text = QString::fromUtf8(*content);
    const QString commented = QStringLiteral("#import site");
    const QString enabled = QStringLiteral("import site");
    QString message;
    // The commented form is checked first because "#import site" also contains "import site".
    // Checking the other way round would treat a disabled line as already enabled.
    if (text.contains(commented)) {
        text.replace(commented, enabled);
        message = QStringLiteral("已启用 site 支持");
    } else if (text.contains(enabled)) {
        // Already enabled: the method returns without rewriting the file.
        _report(QStringLiteral("site 支持已启用"), 60);
        return;
    } else {
        text += QStringLiteral("\nimport site\n");
        message = QStringLiteral("已添加 site 支持");
    }
    // The modified text replaces the file through an atomic write, and a write failure throws to
    // install().
    if (!write_file_atomically(path, QByteArrayView(text.toUtf8()), &error))
        throw std::runtime_error(error.toStdString());
    _report(message, 60);
}

bool EmbeddedPythonSetup::_install_pip() {
    _report(QStringLiteral("正在下载 pip 安装程序..."), 65);
    const QString script = QDir(embedded_dir).filePath(GET_PIP_FILE);
    QString error;
    // No progress callback is passed for the bootstrap script, so the bar jumps from 65 to 75.
    if (!download_file(QUrl(join_url(pip_bootstrap_host, GET_PIP_PATH)), script, {}, &error,
                       _stop)) {
        print(QStringLiteral("安装 pip 失败: ") + error);
        return false;
    }
    _report(QStringLiteral("正在安装 pip..."), 75);
    const ChildResult result =
        run_child_process(python_exe, {script}, embedded_dir, SETUP_INSTALL_TIMEOUT_MS, _stop);
    const QString failure = child_failure(result, SETUP_INSTALL_TIMEOUT_MS);
    if (!failure.isEmpty()) {
        print(QStringLiteral("安装 pip 失败: ") + failure);
        return false;
    }
    // A started child with a non-zero exit shows its error stream.
    if (result.exit_code != 0) {
        print(QStringLiteral("pip 安装失败: ") + result.std_err);
        return false;
    }
    if (!QFile::remove(script)) {
        print(QStringLiteral("安装 pip 失败: 无法删除 ") + native(script));
        return false;
    }
    _report(QStringLiteral("pip 安装完成"), 85);
    return true;
}

bool EmbeddedPythonSetup::_create_virtual_environment() {
    // The version keys name Windows packages; a key outside them is refused the same way here,
    // while the environment takes the system's Python whatever its version.
    bool known = false;
    // Only checks that the key is in the table. The environment is then built from the system
    // Python, whatever its version.
    for (const SetupVersion& candidate : setup_versions())
        known = known || candidate.key == version;
    if (!known) {
        print(QStringLiteral("不支持的版本: ") + version);
        print(QStringLiteral("支持的版本: ") + supported_versions_text());
        return false;
    }
    const QString python = system_python();
    _report(QStringLiteral("正在创建 Python 虚拟环境..."), 10);
    print(QStringLiteral("系统 Python: ") + native(python));
    const ChildResult result =
        run_child_process(python, {QStringLiteral("-m"), QStringLiteral("venv"), embedded_dir},
                          QString(), SETUP_INSTALL_TIMEOUT_MS, _stop);
    QString failure = child_failure(result, SETUP_INSTALL_TIMEOUT_MS);
    // A non-zero exit is described by the child's output stream, or by its error stream when the
    // output is empty.
    if (failure.isEmpty() && result.exit_code != 0)
        failure = output_or_error(result);
    if (!failure.isEmpty()) {
        print(QStringLiteral("创建虚拟环境失败: ") + failure);
        return false;
    }
    _report(QStringLiteral("虚拟环境创建完成"), 50);
    return true;
}

bool EmbeddedPythonSetup::_verify() {
    _report(QStringLiteral("验证安装..."), 90);
    // Checks the interpreter first and pip second, under the short check timeout. The first
    // failure ends verification.
    const ChildResult python_version = run_child_process(python_exe, {QStringLiteral("--version")},
                                                         QString(), SETUP_CHECK_TIMEOUT_MS, _stop);
    QString failure = child_failure(python_version, SETUP_CHECK_TIMEOUT_MS);
    if (!failure.isEmpty()) {
        print(QStringLiteral("验证失败: ") + failure);
        return false;
    }
    if (python_version.exit_code != 0) {
        print(QStringLiteral("无法获取 Python 版本"));
        return false;
    }
    print(QStringLiteral("Python 版本: ") + output_or_error(python_version));

    const ChildResult pip_version = run_child_process(
        python_exe, {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("--version")},
        QString(), SETUP_CHECK_TIMEOUT_MS, _stop);
    failure = child_failure(pip_version, SETUP_CHECK_TIMEOUT_MS);
    if (!failure.isEmpty()) {
        print(QStringLiteral("验证失败: ") + failure);
        return false;
    }
    if (pip_version.exit_code != 0) {
        print(QStringLiteral("pip 未正确安装"));
        return false;
    }
    // pip's answer is read from the output stream only.
    print(QStringLiteral("pip 版本: ") + pip_version.std_out.trimmed());
    _report(QStringLiteral("验证通过"), 95);
    return true;
}

bool EmbeddedPythonSetup::uninstall() {
    // A missing folder counts as success, since there is nothing to remove.
    QDir folder(embedded_dir);
    if (!folder.exists()) {
        print(QStringLiteral("嵌入式 Python 未安装"));
        return true;
    }
    // Existence is checked again after removal, so a removal that leaves the folder behind still
    // fails.
    if (!folder.removeRecursively() || QFileInfo::exists(embedded_dir)) {
        print(QStringLiteral("卸载失败: 无法删除 ") + native(embedded_dir));
        return false;
    }
    print(QStringLiteral("已删除: ") + native(embedded_dir));
    return true;
}

// Always fills in the paths, the installed flag and the version. Only when installed does it run
// children, without a stop token. The first child failure is stored under "error" and ends the
// report.
Json EmbeddedPythonSetup::get_info() const {
    Json info = Json::object();
    info["target_dir"] = native(target_dir).toStdString();
    info["embedded_dir"] = native(embedded_dir).toStdString();
    info["python_exe"] = native(python_exe).toStdString();
    info["is_installed"] = is_installed();
    info["version"] = version.toStdString();
    if (!is_installed())
        return info;

    const ChildResult python_version = run_child_process(python_exe, {QStringLiteral("--version")},
                                                         QString(), SETUP_CHECK_TIMEOUT_MS);
    QString failure = child_failure(python_version, SETUP_CHECK_TIMEOUT_MS);
    if (!failure.isEmpty()) {
        info["error"] = failure.toStdString();
        return info;
    }
    info["python_version"] = output_or_error(python_version).toStdString();

    const ChildResult listing =
        run_child_process(python_exe,
                          {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("list"),
                           QStringLiteral("--format=json")},
                          QString(), SETUP_CHECK_TIMEOUT_MS);
    failure = child_failure(listing, SETUP_CHECK_TIMEOUT_MS);
    if (!failure.isEmpty()) {
        info["error"] = failure.toStdString();
        return info;
    }
    // A non-zero exit from pip list adds neither a count nor an error.
    if (listing.exit_code == 0) {
        std::string message;
        const QByteArray text = listing.std_out.toUtf8();
        const std::optional<Json> packages =
            read_json(std::string_view(text.constData(), size_t(text.size())), &message);
        // Unparsable output stores the reader's message, valid JSON that is not an array stores a
        // fixed text, and an array stores its length.
        if (!packages || !packages->is_array())
            info["error"] = packages ? std::string("pip list did not print a JSON list") : message;
        else
            info["installed_packages"] = packages->size();
    }
    return info;
}

} // namespace orvane
