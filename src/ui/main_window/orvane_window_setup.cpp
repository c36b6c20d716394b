// The main window's set-up of the node interpreter.

#include "ui/main_window/orvane_window.h"

#include "config/settings.h"
#include "core/engine/batch_executor.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/python_locator.h"
#include "core/setup/setup_thread.h"
#include "utils/printing.h"

#include <QMessageBox>
#include <QProgressDialog>

namespace orvane {

namespace {

const QString PROGRESS_DIALOG_NAME = QStringLiteral("setup_progress_dialog");

} // namespace

void OrvaneWindow::_setup_environment() {
    // One set-up at a time: while one runs, the action brings its progress back into view.
    if (findChild<SetupThread*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* progress =
                findChild<QProgressDialog*>(PROGRESS_DIALOG_NAME, Qt::FindDirectChildrenOnly))
            progress->show();
        return;
    }
    const auto answer = QMessageBox::question(
        this, QStringLiteral("初始化嵌入式 Python"),
        QStringLiteral("这将下载并配置嵌入式 Python 环境（约 15-20MB）。\n"
                       "安装后可在节点中使用第三方库（如 requests、pandas 等）。\n\n是否继续？"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    _start_environment_setup();
}

void OrvaneWindow::_auto_init_environment() {
    if (!setting_bool(QStringLiteral("embedded_python.auto_init"), false))
        return;
    try {
        _find_embedded_python();
        return; // there is one already
    } catch (const InterpreterNotFoundError&) {
    }
    print(QStringLiteral("未找到嵌入式 Python 环境，按设置自动初始化..."));
    _start_environment_setup();
}

void OrvaneWindow::_start_environment_setup() {
    if (findChild<SetupThread*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* progress = new QProgressDialog(QStringLiteral("正在初始化嵌入式 Python..."),
                                         QStringLiteral("取消"), 0, 100, this);
    progress->setObjectName(PROGRESS_DIALOG_NAME);
    progress->setWindowTitle(QStringLiteral("初始化中"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    // "取消" only hides the dialog: the installation runs on and its result is still shown.
    disconnect(progress, &QProgressDialog::canceled, nullptr, nullptr);
    connect(progress, &QProgressDialog::canceled, progress, &QWidget::hide);

    auto* thread = new SetupThread(this);
    connect(thread, &SetupThread::progress_signal, progress,
            [progress](const QString& message, int percent) {
                progress->setLabelText(message);
                progress->setValue(percent);
            });
    connect(thread, &SetupThread::finished_signal, this, &OrvaneWindow::_on_setup_finished);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    progress->show();
    thread->start();
}

void OrvaneWindow::_on_setup_finished(bool success, const QString& message) {
    if (auto* progress =
            findChild<QProgressDialog*>(PROGRESS_DIALOG_NAME, Qt::FindDirectChildrenOnly)) {
        progress->close();
        progress->deleteLater();
        // A later search must not find the closing dialog.
        progress->setObjectName(QString());
    }
    // The thread has nothing left to do but end; it is no longer this window's set-up.
    if (auto* thread = findChild<SetupThread*>(QString(), Qt::FindDirectChildrenOnly)) {
        thread->wait();
        thread->setParent(nullptr);
        thread->deleteLater();
    }
    if (success) {
        // The next run looks for the interpreter again and finds the new one.
        reset_executor();
        reset_batch_executor();
        colored_print(QStringLiteral("嵌入式 Python 环境初始化成功！"), QStringLiteral("success"));
        QMessageBox::information(this, QStringLiteral("成功"), message);
    } else {
        colored_print(QStringLiteral("嵌入式 Python 环境初始化失败: ") + message,
                      QStringLiteral("error"));
        QMessageBox::critical(this, QStringLiteral("失败"),
                              QStringLiteral("初始化失败:\n") + message);
    }
}

} // namespace orvane
