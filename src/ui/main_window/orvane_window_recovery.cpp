// Autosave and recovery: while the canvas has unsaved changes it is written to recovery.json in
// the storage folder now and then; a start that finds that file offers to restore it.
#include "ui/main_window/orvane_window.h"

#include "config/settings.h"
#include "config/storage_paths.h"
#include "core/graphics/canvas_history.h"
#include "storage/graph_file.h"
#include "utils/printing.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

namespace orvane {

namespace {

constexpr int DEFAULT_AUTOSAVE_SECONDS = 60;
// While autosave is off the setting is looked at again this often, so that turning it on in the
// settings takes effect without a restart.
constexpr int AUTOSAVE_OFF_RECHECK_MS = 5000;

int autosave_interval_seconds() {
    const Json value =
        settings().get(QStringLiteral("autosave.interval_seconds"), DEFAULT_AUTOSAVE_SECONDS);
    if (!value.is_number() || value.is_boolean())
        return DEFAULT_AUTOSAVE_SECONDS;
    const double seconds = value.get<double>();
    return seconds <= 0 ? 0 : int(std::min(seconds, 24.0 * 3600));
}

} // namespace

QString OrvaneWindow::recovery_path() {
    return storage_path(QStringLiteral("recovery.json"));
}

QString OrvaneWindow::discarded_recovery_path() {
    return storage_path(QStringLiteral("recovery.discarded.json"));
}

void OrvaneWindow::_build_autosave() {
    autosave_timer = new QTimer(this);
    autosave_timer->setSingleShot(true);
    connect(autosave_timer, &QTimer::timeout, this, [this] {
        if (autosave_interval_seconds() > 0)
            autosave();
        _schedule_autosave();
    });
    _schedule_autosave();
}

void OrvaneWindow::_schedule_autosave() {
    const int seconds = autosave_interval_seconds();
    autosave_timer->start(seconds > 0 ? seconds * 1000 : AUTOSAVE_OFF_RECHECK_MS);
}

bool OrvaneWindow::autosave() {
    if (_autosave_write.isRunning())
        return false;
    if (_autosave_write.isValid() && _autosave_write.isFinished() && !_autosave_write.result()) {
        _autosaved_generation = -1; // the last write failed: try again
        _autosave_write = {};
    }
    if (!has_unsaved_changes() || _edit_generation == _autosaved_generation)
        return false;
    // The document is built here, where the items live; only the writing leaves the GUI thread.
    ParamValue document = build_graph_document(scene);
    _autosave_write = QtConcurrent::run([document = std::move(document), path = recovery_path()] {
        QString error;
        if (write_graph_file(path, document, &error))
            return true;
        print(QStringLiteral("自动保存失败: ") + error);
        return false;
    });
    _autosaved_generation = _edit_generation;
    return true;
}

bool OrvaneWindow::write_recovery_file() {
    _autosave_write.waitForFinished();
    QString error;
    if (!write_graph_file(recovery_path(), build_graph_document(scene), &error)) {
        print(QStringLiteral("自动保存失败: ") + error);
        return false;
    }
    _autosaved_generation = _edit_generation;
    return true;
}

void OrvaneWindow::remove_recovery_file() {
    _autosave_write.waitForFinished();
    QFile::remove(recovery_path());
    // A later autosave writes the whole canvas again.
    _autosaved_generation = -1;
}

bool OrvaneWindow::offer_recovery() {
    const QString path = recovery_path();
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    QMessageBox box(QMessageBox::Question, QStringLiteral("恢复未保存的图表"),
                    QStringLiteral("发现上次未保存的图表（自动保存于 %1）。\n是否恢复？")
                        .arg(info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                    QMessageBox::NoButton, this);
    QPushButton* restore = box.addButton(QStringLiteral("恢复"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("丢弃"), QMessageBox::DestructiveRole);
    box.setDefaultButton(restore);
    box.exec();
    if (box.clickedButton() == discard) {
        // Kept under another name, so that no single click destroys the work.
        const QString discarded = discarded_recovery_path();
        QFile::remove(discarded);
        if (QFile::rename(path, discarded))
            print(QStringLiteral("已丢弃自动保存的图表，文件保留为: ") + discarded);
        return false;
    }
    if (box.clickedButton() != restore ||
        !load_graph_file(path, GraphLoadMode::Overwrite, false))
        return false;
    // The restored graph is in no saved file yet.
    history->stack()->resetClean();
    _update_title();
    _autosaved_generation = _edit_generation;
    return true;
}

void OrvaneWindow::close_for_signal() {
    _closing_without_asking = true;
    // A question still open (the recovery offer, a confirmation, a dialog) counts as cancelled:
    // it must not keep the program alive after it was told to end.
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        dialog->reject();
        if (dialog->isVisible())
            break;
    }
    if (has_unsaved_changes())
        write_recovery_file();
    close();
}

} // namespace orvane
