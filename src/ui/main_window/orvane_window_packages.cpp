// The main window's package manager command.

#include "core/engine/embedded_executor.h"
#include "core/engine/engine_error.h"
#include "ui/dialogs/package_manager_dialog.h"
#include "ui/main_window/orvane_window.h"

#include <QMessageBox>

namespace orvane {

void OrvaneWindow::_open_package_manager() {
    // Catch clauses are tried in order, so a missing interpreter gets the set-up offer instead of
    // the generic error box.
    try {
        EmbeddedExecutorPtr executor = get_executor();
        // The executor is moved into the dialog, which keeps it for as long as the dialog runs.
        PackageManagerDialog dialog(this, std::move(executor));
        dialog.exec();
    } catch (const InterpreterNotFoundError& e) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("环境未初始化"),
            QStringLiteral("嵌入式 Python 环境未初始化。\n\n%1\n\n是否立即初始化？")
                .arg(e.message()),
            QMessageBox::Yes | QMessageBox::No);
        // _setup_environment asks once more before anything is downloaded.
        if (answer == QMessageBox::Yes)
            _setup_environment();
    } catch (const std::exception& e) {
        // Any other failure, whether in getting the executor or in the dialog itself, ends here.
        QMessageBox::critical(this, QStringLiteral("错误"),
                              QStringLiteral("打开包管理器失败:\n") + failure_text(e));
    }
}

} // namespace orvane
