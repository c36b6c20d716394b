#include "ui/dialogs/settings_dialog.h"

#include "config/cluster_settings.h"
#include "config/settings.h"
#include "config/thread_limit.h"
#include "core/engine/cluster_probe.h"
#include "core/engine/python_locator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

const QString AUTO_TEXT = QStringLiteral("自动");

// A stored number as a double; an integer past 64 bits only tells its sign, which is all that
// clamping needs. Nothing for values that are not numbers.
std::optional<double> stored_number(const Json& value) {
    if (value.is_number())
        return value.get<double>();
    if (is_big_integer(value)) {
        const std::optional<std::string> decimal = integer_decimal(value);
        return decimal && decimal->starts_with('-') ? -1e300 : 1e300;
    }
    return std::nullopt;
}

} // namespace

QString AutoPositionSpinBox::textFromValue(int value) const {
    return value == 0 ? AUTO_TEXT : QSpinBox::textFromValue(value);
}

int AutoPositionSpinBox::valueFromText(const QString& text) const {
    return text.trimmed() == AUTO_TEXT ? 0 : QSpinBox::valueFromText(text);
}

QValidator::State AutoPositionSpinBox::validate(QString& input, int& pos) const {
    const QString trimmed = input.trimmed();
    if (trimmed == AUTO_TEXT)
        return QValidator::Acceptable;
    if (!trimmed.isEmpty() && AUTO_TEXT.startsWith(trimmed))
        return QValidator::Intermediate;
    return QSpinBox::validate(input, pos);
}

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("设置"));
    setMinimumSize(600, 500);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    layout->addWidget(tabs);
    _build_window_page();
    _build_canvas_page();
    _build_nodes_page();
    _build_execution_page();
    _build_embedded_python_page();
    _build_interface_page();
    _build_logging_page();

    button_box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(button_box);
    connect(button_box, &QDialogButtonBox::accepted, this, &SettingsDialog::_on_accept);
    connect(button_box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QWidget* SettingsDialog::control(const QString& key) const {
    for (const Binding& binding : _bindings)
        if (binding.key == key)
            return binding.widget;
    return nullptr;
}

QStringList SettingsDialog::keys() const {
    QStringList keys;
    for (const Binding& binding : _bindings)
        keys << binding.key;
    return keys;
}

QWidget* SettingsDialog::_add_page(const QString& title, QFormLayout** form) {
    auto* page = new QWidget(tabs);
    *form = new QFormLayout(page);
    tabs->addTab(page, title);
    return page;
}

QSpinBox* SettingsDialog::_add_spin(QFormLayout* form, const QString& key, const QString& label,
                                    int minimum, int maximum, int default_value,
                                    const QString& suffix, QSpinBox* spin) {
    if (!spin)
        spin = new QSpinBox();
    spin->setRange(minimum, maximum);
    spin->setSuffix(suffix);
    const std::optional<double> stored = stored_number(settings().get(key, default_value));
    // Out-of-range values are clamped before they are turned into an int, so that a huge
    // stored number cannot overflow.
    spin->setValue(stored ? int(std::lround(std::clamp(*stored, double(minimum), double(maximum))))
                          : default_value);
    form->addRow(label, spin);
    _bindings.append({key, spin, Json(default_value), Json()});
    return spin;
}

QDoubleSpinBox* SettingsDialog::_add_double_spin(QFormLayout* form, const QString& key,
                                                 const QString& label, double minimum,
                                                 double maximum, double default_value) {
    auto* spin = new QDoubleSpinBox();
    spin->setRange(minimum, maximum);
    spin->setSingleStep(0.01);
    spin->setDecimals(2);
    const std::optional<double> stored = stored_number(settings().get(key, default_value));
    spin->setValue(stored ? std::clamp(*stored, minimum, maximum) : default_value);
    form->addRow(label, spin);
    _bindings.append({key, spin, Json(default_value), Json()});
    return spin;
}

QCheckBox* SettingsDialog::_add_check(QFormLayout* form, const QString& key, const QString& text,
                                      bool default_value) {
    auto* check = new QCheckBox(text);
    const Json stored = settings().get(key, default_value);
    check->setChecked(stored.is_boolean() ? stored.get<bool>() : default_value);
    form->addRow(new QLabel(), check);
    _bindings.append({key, check, Json(default_value), Json()});
    return check;
}

QComboBox* SettingsDialog::_add_combo(QFormLayout* form, const QString& key, const QString& label,
                                      const QList<std::pair<QString, QString>>& entries,
                                      const QString& default_value) {
    auto* combo = new QComboBox();
    for (const auto& [text, value] : entries)
        combo->addItem(text, value);
    const Json stored = settings().get(key, default_value.toStdString());
    const int index = stored.is_string()
                          ? combo->findData(QString::fromStdString(stored.get<std::string>()))
                          : -1;
    combo->setCurrentIndex(std::max(index, 0));
    form->addRow(label, combo);
    _bindings.append({key, combo, Json(default_value.toStdString()), Json()});
    return combo;
}

QLineEdit* SettingsDialog::_add_field(QFormLayout* form, const QString& key, const QString& label,
                                      const QString& placeholder, const Json& default_value,
                                      const Json& empty_value, QPushButton** browse_button) {
    auto* field = new QLineEdit();
    field->setPlaceholderText(placeholder);
    const Json stored = settings().get(key, default_value);
    if (stored.is_string())
        field->setText(QString::fromStdString(stored.get<std::string>()));
    if (!browse_button) {
        form->addRow(label, field);
    } else {
        auto* row = new QHBoxLayout();
        row->addWidget(field);
        *browse_button = new QPushButton(QStringLiteral("浏览..."));
        (*browse_button)->setAutoDefault(false);
        row->addWidget(*browse_button);
        form->addRow(label, row);
    }
    _bindings.append({key, field, default_value, empty_value});
    return field;
}

void SettingsDialog::_add_note(QFormLayout* form, const QString& text) {
    auto* note = new QLabel(text);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray; font-size: 9px;"));
    form->addRow(note);
}

void SettingsDialog::_build_window_page() {
    QFormLayout* form = nullptr;
    _add_page(QStringLiteral("窗口"), &form);
    const QString pixels = QStringLiteral(" 像素");
    _add_spin(form, QStringLiteral("window.width"), QStringLiteral("窗口宽度:"), 400, 3840, 1000,
              pixels);
    _add_spin(form, QStringLiteral("window.height"), QStringLiteral("窗口高度:"), 300, 2160, 700,
              pixels);
    // null (the system places the window) is shown, and stored back, as 0.
    _add_spin(form, QStringLiteral("window.x"), QStringLiteral("窗口 X 坐标:"), -1000, 3840, 0,
              QString(), new AutoPositionSpinBox());
    _add_spin(form, QStringLiteral("window.y"), QStringLiteral("窗口 Y 坐标:"), -1000, 2160, 0,
              QString(), new AutoPositionSpinBox());
    _add_check(form, QStringLiteral("window.maximized"), QStringLiteral("启动时最大化"), false);
    _add_note(form, QStringLiteral("注意：窗口位置和尺寸设置将在下次启动时生效"));
}

void SettingsDialog::_build_canvas_page() {
    QFormLayout* form = nullptr;
    _add_page(QStringLiteral("画布"), &form);
    _add_double_spin(form, QStringLiteral("graphics.zoom_speed"), QStringLiteral("缩放速度:"), 1.05,
                     1.3, 1.15);
    _add_check(form, QStringLiteral("graphics.grid_enabled"), QStringLiteral("显示背景网格"),
               false);
    _add_spin(form, QStringLiteral("graphics.grid_size"), QStringLiteral("网格间距:"), 5, 100, 20,
              QStringLiteral(" 像素"));
    _add_check(form, QStringLiteral("graphics.snap_to_grid"), QStringLiteral("节点自动吸附到网格"),
               false);
    _add_spin(form, AUTOSAVE_INTERVAL_KEY, QStringLiteral("自动保存间隔（秒，0 为关闭）:"), 0,
              86400, DEFAULT_AUTOSAVE_INTERVAL, QString());
    _add_note(form, QStringLiteral("注意：本页设置点击确定后立即生效"));
}

void SettingsDialog::_build_nodes_page() {
    QFormLayout* form = nullptr;
    _add_page(QStringLiteral("节点"), &form);
    _add_check(form, QStringLiteral("nodes.auto_save_custom_nodes"),
               QStringLiteral("创建自定义节点后自动保存"), true);
    _add_check(form, QStringLiteral("nodes.auto_load_custom_nodes"),
               QStringLiteral("启动时自动加载自定义节点"), true);
    _add_check(form, QStringLiteral("nodes.confirm_node_deletion"),
               QStringLiteral("删除节点前显示确认对话框"), true);
}

void SettingsDialog::_build_execution_page() {
    QFormLayout* form = nullptr;
    _add_page(QStringLiteral("执行"), &form);
    _add_check(form, QStringLiteral("execution.auto_run_on_change"),
               QStringLiteral("参数改变后自动执行（实验性）"), false);
    _add_check(form, QStringLiteral("execution.show_execution_time"),
               QStringLiteral("执行后显示耗时"), true);
    _add_check(form, QStringLiteral("execution.stop_on_error"),
               QStringLiteral("节点执行出错时停止后续执行"), true);
    _add_check(form, QStringLiteral("execution.debug_mode"),
               QStringLiteral("调试模式（输出详细执行日志）"), false);
    // 0 shows as "自动": 4 × the processor count.
    _add_spin(form, MULTITHREAD_LIMIT_KEY,
              QStringLiteral("多线程最大线程数（自动 = %1）:").arg(default_multithread_limit()), 0,
              MULTITHREAD_LIMIT_CEILING, 0, QString(), new AutoPositionSpinBox());
    _add_field(form, DASK_SCHEDULER_KEY, QStringLiteral("Dask 调度器地址:"),
               QStringLiteral("留空则在本机运行，例如 tcp://host:8786"), Json(""), Json(""),
               &dask_test_button);
    dask_test_button->setText(QStringLiteral("测试连接"));
    connect(dask_test_button, &QPushButton::clicked, this, &SettingsDialog::_test_dask_connection);
    dask_test_result = new QLabel();
    dask_test_result->setWordWrap(true);
    dask_test_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString(), dask_test_result);
    _add_note(form, QStringLiteral(
                        "填写 Dask 调度器地址后，多线程节点的每个元素都在该集群的工作进程上运行，"
                        "线程数即同时提交的元素数；工作进程需要装有节点用到的包"
                        "（可用「📦 依赖管理」的“导出到 "
                        "requirements.txt”准备）。连接失败时运行失败，不会改在本机运行"));
}

void SettingsDialog::_build_embedded_python_page() {
    QFormLayout* form = nullptr;
    _add_page(QStringLiteral("嵌入式环境"), &form);
    _add_field(form, QStringLiteral("embedded_python.path"), QStringLiteral("Python 解释器路径:"),
               QStringLiteral("留空则使用默认路径"), Json(nullptr), Json(nullptr),
               &python_browse_button);
    connect(python_browse_button, &QPushButton::clicked, this, &SettingsDialog::_browse_python);
    _add_check(form, QStringLiteral("embedded_python.auto_init"),
               QStringLiteral("启动时自动检查并初始化嵌入式环境"), false);
    _add_check(form, QStringLiteral("embedded_python.use_for_custom_nodes"),
               QStringLiteral("自定义节点使用嵌入式环境执行"), true);
    _add_note(form,
              QStringLiteral(
                  "注意：解释器路径点击确定后立即用于之后的每次运行（留空则依次查找"
                  "环境变量 TAVRIN_EMBEDDED 和 python_embedded）；自动初始化在下次启动时进行"));
}

void SettingsDialog::_build_interface_page() {
    QFormLayout* form = nullptr;
    _add_page(QStringLiteral("界面"), &form);
    _add_combo(form, QStringLiteral("ui.theme"), QStringLiteral("界面主题:"),
               {{QStringLiteral("暗黑"), QStringLiteral("dark")},
                {QStringLiteral("明亮"), QStringLiteral("light")}},
               QStringLiteral("dark"));
    _add_spin(form, QStringLiteral("ui.font_size"), QStringLiteral("字体大小:"), 8, 20, 10,
              QStringLiteral(" 磅"));
    // Only what works can be chosen: the English interface does not exist yet, and its entry
    // says so instead of promising a switch that would change nothing.
    QComboBox* language =
        _add_combo(form, QStringLiteral("ui.language"), QStringLiteral("界面语言:"),
                   {{QStringLiteral("简体中文"), QStringLiteral("zh_CN")},
                    {QStringLiteral("English（尚未提供）"), QStringLiteral("en_US")}},
                   QStringLiteral("zh_CN"));
    if (auto* model = qobject_cast<QStandardItemModel*>(language->model()))
        model->item(1)->setEnabled(false);
    language->setCurrentIndex(0);
    _add_check(form, QStringLiteral("ui.show_tooltips"), QStringLiteral("显示节点和控件的悬浮提示"),
               true);
    _add_note(form,
              QStringLiteral("注意：主题、字体大小和悬浮提示点击确定后立即生效；英文界面尚未提供"));
}

void SettingsDialog::_build_logging_page() {
    QFormLayout* form = nullptr;
    _add_page(QStringLiteral("日志"), &form);
    _add_field(form, QStringLiteral("logging.log_dir"), QStringLiteral("日志目录:"),
               QStringLiteral("output_logs"), Json("output_logs"), Json("output_logs"),
               &log_dir_browse_button);
    connect(log_dir_browse_button, &QPushButton::clicked, this, &SettingsDialog::_browse_log_dir);
    _add_field(form, QStringLiteral("logging.log_filename"), QStringLiteral("日志文件名:"),
               QStringLiteral("output_log.txt"), Json("output_log.txt"), Json("output_log.txt"),
               nullptr);
    _add_check(form, QStringLiteral("logging.enabled"), QStringLiteral("启用日志记录"), true);
    _add_note(form, QStringLiteral("注意：日志设置将在下次启动时生效"));
}

void SettingsDialog::_browse_python() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择 Python 解释器"), QString(),
#ifdef Q_OS_WIN
        QStringLiteral("Python 可执行文件 (python.exe);;所有文件 (*)"));
#else
        QStringLiteral("Python 可执行文件 (python python3 python3.*);;所有文件 (*)"));
#endif
    if (!path.isEmpty())
        static_cast<QLineEdit*>(control(QStringLiteral("embedded_python.path")))->setText(path);
}

void SettingsDialog::_browse_log_dir() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择日志目录"));
    if (!folder.isEmpty())
        static_cast<QLineEdit*>(control(QStringLiteral("logging.log_dir")))->setText(folder);
}

void SettingsDialog::_test_dask_connection() {
    const QString address = static_cast<QLineEdit*>(control(DASK_SCHEDULER_KEY))->text().trimmed();
    const QString typed_python =
        static_cast<QLineEdit*>(control(QStringLiteral("embedded_python.path")))->text().trimmed();
    const QString python = typed_python.isEmpty() ? _find_python() : typed_python;
    dask_test_button->setEnabled(false);
    dask_test_result->setText(QStringLiteral("正在连接 %1 ...").arg(address));
    auto* watcher = new QFutureWatcher<ClusterProbe>(this);
    connect(watcher, &QFutureWatcher<ClusterProbe>::finished, this, [this, watcher] {
        dask_test_result->setText(watcher->result().summary());
        dask_test_button->setEnabled(true);
        watcher->deleteLater();
    });
    watcher->setFuture(
        QtConcurrent::run([python, address] { return probe_dask_scheduler(python, address); }));
}

void SettingsDialog::save_settings() {
    Settings& store = settings();
    for (const Binding& binding : _bindings) {
        Json value;
        if (auto* position = qobject_cast<AutoPositionSpinBox*>(binding.widget))
            value = position->value() == 0 ? Json(nullptr) : Json(position->value());
        else if (auto* spin = qobject_cast<QSpinBox*>(binding.widget))
            value = spin->value();
        else if (auto* double_spin = qobject_cast<QDoubleSpinBox*>(binding.widget))
            value = double_spin->value();
        else if (auto* check = qobject_cast<QCheckBox*>(binding.widget))
            value = check->isChecked();
        else if (auto* combo = qobject_cast<QComboBox*>(binding.widget))
            value = combo->currentData().toString().toStdString();
        else if (auto* field = qobject_cast<QLineEdit*>(binding.widget)) {
            const QString text = field->text().trimmed();
            value = text.isEmpty() ? binding.empty_value : Json(text.toStdString());
        }
        store.set(binding.key, value);
    }
    store.save();
}

void SettingsDialog::_on_accept() {
    // A chosen interpreter must be a working Python 3: every run would fail on anything else.
    auto* python_field = static_cast<QLineEdit*>(control(QStringLiteral("embedded_python.path")));
    const QString python = python_field->text().trimmed();
    if (!python.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const QString problem = interpreter_problem(python);
        QApplication::restoreOverrideCursor();
        if (!problem.isEmpty()) {
            tabs->setCurrentWidget(python_field->parentWidget());
            python_field->setFocus();
            QMessageBox::warning(
                this, QStringLiteral("Python 解释器不可用"),
                QStringLiteral("所选路径不是可用的 Python 3 解释器，设置未保存。\n\n") + problem);
            return;
        }
    }
    save_settings();
    accept();
}

} // namespace orvane
