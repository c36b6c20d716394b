// The package manager dialog and its toolbar command against a real virtual environment: pip
// installs from wheels and folders made by the test, never from an index.

#include "core/engine/embedded_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/engine_fixtures.h"
#include "core/engine/python_locator.h"
#include "test_support.h"
#include "ui/dialogs/package_manager_dialog.h"
#include "ui/dialogs/package_manager_threads.h"
#include "ui/main_window/orvane_window.h"
#include "ui/modal_answerer.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Writes a pure-Python wheel of `name` with one module `module` into `folder`.
bool make_wheel(const QString& folder, const QString& name, const QString& version,
                const QString& module) {
    // Run by the system Python. It zips the module, METADATA and WHEEL into "<name with
    // _>-<version>-py3-none-any.whl". For example, orvane-tiny 0.1 gives
    // orvane_tiny-0.1-py3-none-any.whl. RECORD lists each file with its unpadded urlsafe-base64
    // SHA-256 and its size, and lists itself with empty fields, as the wheel format requires. The
    // Summary's angle brackets let the details box check escaping.
    static const QString script = QStringLiteral(R"(
import base64, hashlib, sys, zipfile
out, name, version, module = sys.argv[1:5]
dist = name.replace("-", "_") + "-" + version
files = {
    module + ".py": "VALUE = 42\n",
    dist + ".dist-info/METADATA": "Metadata-Version: 2.1\nName: %s\nVersion: %s\n"
        "Summary: A <tiny> package\nAuthor: Orvane Tests\n" % (name, version),
    dist + ".dist-info/WHEEL": "Wheel-Version: 1.0\nGenerator: tests\nRoot-Is-Purelib: true\n"
        "Tag: py3-none-any\n",
}
record = dist + ".dist-info/RECORD"
lines = []
with zipfile.ZipFile("%s/%s-py3-none-any.whl" % (out, dist), "w") as wheel:
    for path, text in files.items():
        data = text.encode()
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        wheel.writestr(path, data)
        lines.append("%s,sha256=%s,%d" % (path, digest, len(data)))
    wheel.writestr(record, "\n".join(lines + [record + ",,"]) + "\n")
)");
    QDir().mkpath(folder);
    QProcess process;
    // The arguments after the script become sys.argv[1:5] in the order out, name, version, module.
    process.start(SYSTEM_PYTHON, {QStringLiteral("-c"), script, folder, name, version, module});
    // Returns false on a one-minute timeout or a non-zero exit.
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Alive and not merely waiting to be reaped.
bool running(qint64 pid) {
    // Reads the Linux /proc entry; a missing file means the process no longer exists.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter sits two characters after the last ')', past the parenthesised command
    // name, which may itself contain ')'. "Z" means a zombie that has exited but not been reaped.
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// Answers the next file dialog with `path` (empty: cancels it), recording its title, filters
// and proposed name as "title|filters|name".
void answer_file(ModalAnswerer& answerer, const QString& path, QStringList* seen) {
    // Only a QFileDialog is handled here; any other modal makes the handler return false.
    answerer.add([path, seen](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        // Uses the child named fileNameEdit in Qt's widget-based dialog; its text before setText
        // is the proposed name that gets recorded.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        *seen << dialog->windowTitle() + QLatin1Char('|') +
                     dialog->nameFilters().join(QStringLiteral(";;")) + QLatin1Char('|') +
                     edit->text();
        edit->setText(path);
        // Queued so the dialog accepts or rejects only after this handler has returned.
        QMetaObject::invokeMethod(dialog, path.isEmpty() ? "reject" : "accept",
                                  Qt::QueuedConnection);
        return true;
    });
}

QStringList row_texts(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

// Buttons come in the order install, uninstall, refresh, import, export, the same order as
// ALL_ENABLED and the expected lists.
QList<bool> buttons_enabled(const PackageManagerDialog& dialog) {
    return {dialog.install_button->isEnabled(), dialog.uninstall_button->isEnabled(),
            dialog.refresh_button->isEnabled(), dialog.import_button->isEnabled(),
            dialog.export_button->isEnabled()};
}

const QList<bool> ALL_ENABLED{true, true, true, true, true};
// Each pip run gets up to three minutes.
constexpr int PIP_WAIT_MS = 180000;

} // namespace

// Runs the dialog against one venv made in initTestCase, through an executor shared by every case.
// _work holds the wheels, the venv and per-case files, and QTemporaryDir removes it when the
// object is destroyed.
class TestPackageManagerDialog : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    QString _venv_python;
    // Shared by every case and passed into each dialog; init uses it directly to clean up.
    EmbeddedExecutorPtr _executor;

    QString _path(const QString& relative) const { return _work.filePath(relative); }

    QString _log(const PackageManagerDialog& dialog) const {
        // The output pane, which the cases read as the dialog's log.
        return dialog.output_text->toPlainText();
    }

private Q_SLOTS:
    void initTestCase() {
        enter_temporary_working_dir();
        QVERIFY(_work.isValid());
        // pip finds only the wheels made here.
        qputenv("PIP_NO_INDEX", "1");
        // Keeps pip from adding a version-check notice to the log.
        qputenv("PIP_DISABLE_PIP_VERSION_CHECK", "1");
        // With the index off, pip resolves names only from this folder of generated wheels.
        qputenv("PIP_FIND_LINKS", _path(QStringLiteral("wheels")).toUtf8());
        QVERIFY(make_wheel(_path(QStringLiteral("wheels")), QStringLiteral("orvane-tiny"),
                           QStringLiteral("0.1"), QStringLiteral("orvane_tiny")));
        QVERIFY(make_wheel(_path(QStringLiteral("wheels")), QStringLiteral("orvane-extra"),
                           QStringLiteral("0.2"), QStringLiteral("orvane_extra")));
        // Returns the venv's interpreter path, or an empty string on failure.
        _venv_python = make_venv(_path(QStringLiteral("venv")));
        QVERIFY(!_venv_python.isEmpty());
        _executor = std::make_shared<const EmbeddedPythonExecutor>(_venv_python);
    }

    // Every case starts from an environment without the test's packages.
    void init() {
        // QTest calls init before each case, so installs from one case never leak into the next.
        for (const QString name : {QStringLiteral("orvane-tiny"), QStringLiteral("orvane-extra")})
            if (_executor->check_package_installed(name))
                QVERIFY(_executor->uninstall_package(name).first);
    }

    void install_details_and_uninstall_of_a_row() {
        PackageManagerDialog dialog(nullptr, _executor);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("依赖包管理"));
        // The label starts with the interpreter path, and the package count is 0 because init
        // removed both test packages.
        QVERIFY(dialog.env_info_label->text().startsWith(QStringLiteral("<b>Python 解释器:</b> ") +
                                                         _venv_python + QStringLiteral("<br>")));
        QVERIFY(dialog.env_info_label->text().endsWith(QStringLiteral("<b>已安装包数:</b> 0")));
        QCOMPARE(_log(dialog), QStringLiteral("已加载 0 个包"));
        // Uninstall is disabled while no row is selected.
        QCOMPARE(buttons_enabled(dialog), (QList<bool>{true, false, true, true, true}));

        ModalAnswerer answerer;
        // One box is expected here: the result box shown after pip finishes.
        answerer.box();
        // The surrounding blanks are trimmed, as the log lines below show.
        dialog.package_input->setText(QStringLiteral(" orvane-tiny==0.1 "));
        QTest::keyClick(dialog.package_input, Qt::Key_Return);
        QVERIFY(dialog.install_thread());
        // While pip runs, install, uninstall and refresh are disabled; import and export stay
        // enabled.
        QCOMPARE(buttons_enabled(dialog), (QList<bool>{false, false, false, true, true}));
        QTRY_VERIFY_WITH_TIMEOUT(answerer.done(), PIP_WAIT_MS);
        // Boxes are recorded as "title|text".
        QCOMPARE(answerer.boxes, QStringList{QStringLiteral("成功|操作完成")});
        QVERIFY(!dialog.is_busy());
        const QString log = _log(dialog);
        QVERIFY2(log.startsWith(QStringLiteral("开始install: orvane-tiny==0.1\n"
                                               "正在install orvane-tiny==0.1...\n")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("Successfully installed orvane-tiny-0.1")));
        // The log ends with the success line and the reload count.
        QVERIFY(log.endsWith(QStringLiteral("✓ 操作成功\n已加载 1 个包")));
        QCOMPARE(row_texts(dialog.package_list), QStringList{QStringLiteral("orvane-tiny (0.1)")});
        QVERIFY(dialog.env_info_label->text().endsWith(QStringLiteral("<b>已安装包数:</b> 1")));

        // Selecting the row fills the field and allows uninstalling.
        dialog.package_input->clear();
        dialog.package_list->setCurrentRow(0);
        QCOMPARE(dialog.package_input->text(), QStringLiteral("orvane-tiny"));
        QVERIFY(dialog.uninstall_button->isEnabled());

        // Double-click shows the details, values as plain text.
        answerer.box();
        const QRect row = dialog.package_list->visualItemRect(dialog.package_list->item(0));
        // A widget double click arrives as press, release, then the double-click event.
        QTest::mouseClick(dialog.package_list->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(dialog.package_list->viewport(), Qt::LeftButton, {}, row.center());
        // The details box opens during the double click, so it is answered without waiting.
        QVERIFY(answerer.done());
        // The summary is HTML-escaped, a missing homepage and licence show as N/A, and the
        // location comes from the executor's site_packages().
        QCOMPARE(answerer.boxes.last(),
                 QStringLiteral("包信息: orvane-tiny|<b>包名:</b> orvane-tiny<br>"
                                "<b>版本:</b> 0.1<br><b>摘要:</b> A &lt;tiny&gt; package<br>"
                                "<b>主页:</b> N/A<br><b>作者:</b> Orvane Tests<br>"
                                "<b>许可证:</b> N/A<br><b>位置:</b> ") +
                     _executor->site_packages());

        // The context menu exists on rows only; its "卸载" asks with the row's name.
        const QPoint below_rows(row.center().x(), row.bottom() + 3 * row.height());
        QVERIFY(!dialog.create_context_menu(below_rows));
        // The caller owns the returned menu; unique_ptr deletes it at the end of the case.
        std::unique_ptr<QMenu> menu(dialog.create_context_menu(row.center()));
        QVERIFY(menu);
        QStringList entries;
        // Separators are recorded as "|" so the layout is compared along with the texts.
        for (QAction* action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(entries, (QStringList{QStringLiteral("查看信息"), QStringLiteral("|"),
                                       QStringLiteral("卸载")}));
        answerer.boxes.clear();
        // The confirmation is answered Yes, then the result box gets the default answer.
        answerer.box(QMessageBox::Yes);
        answerer.box();
        // Triggers 卸载, the action after the separator.
        menu->actions().at(2)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(answerer.done(), PIP_WAIT_MS);
        QCOMPARE(answerer.boxes,
                 (QStringList{QStringLiteral("确认卸载|确定要卸载 orvane-tiny 吗？\n"
                                             "这可能会影响依赖此包的功能。"),
                              QStringLiteral("成功|操作完成")}));
        QVERIFY(_log(dialog).startsWith(QStringLiteral("开始uninstall: orvane-tiny\n")));
        QVERIFY(_log(dialog).contains(QStringLiteral("Successfully uninstalled orvane-tiny-0.1")));
        QCOMPARE(dialog.package_list->count(), 0);
    }

    void typed_uninstall_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("log_part");
        QTest::addColumn<QString>("log_end");
        // pip only warns about a valid name that is not installed.
        QTest::newRow("not installed")
            << "nosuchpkg" << int(QMessageBox::Yes)
            << QStringList{"确认卸载|确定要卸载 nosuchpkg 吗？\n这可能会影响依赖此包的功能。",
                           "成功|操作完成"}
            << "Skipping nosuchpkg as it is not installed."
            << "✓ 操作成功\n已加载 0 个包";
        // pip rejects the name; the failure box begins with 操作失败 and carries pip's error.
        QTest::newRow("refused by pip")
            << "bad!!name" << int(QMessageBox::Yes)
            << QStringList{"确认卸载|确定要卸载 bad!!name 吗？\n这可能会影响依赖此包的功能。",
                           "失败|操作失败:\n"}
            << "ERROR: Invalid requirement: 'bad!!name'"
            << "\n✗ 操作失败";
        // Declining runs no pip at all, so the log holds only the initial load line.
        QTest::newRow("declined")
            << "orvane-tiny" << int(QMessageBox::No)
            << QStringList{"确认卸载|确定要卸载 orvane-tiny 吗？\n这可能会影响依赖此包的功能。"}
            << ""
            << "已加载 0 个包";
    }
    void typed_uninstall() {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(QStringList, boxes);
        QFETCH(QString, log_part);
        QFETCH(QString, log_end);
        PackageManagerDialog dialog(nullptr, _executor);
        dialog.package_input->setText(typed);
        ModalAnswerer answerer;
        // The first box gets the data row's answer and every later box gets the default answer.
        answerer.box(QMessageBox::StandardButton(answer));
        for (qsizetype i = 1; i < boxes.size(); ++i)
            answerer.box();
        dialog.uninstall_package();
        QTRY_VERIFY_WITH_TIMEOUT(answerer.done(), PIP_WAIT_MS);
        QCOMPARE(answerer.boxes.size(), boxes.size());
        for (qsizetype i = 0; i < boxes.size(); ++i)
            QVERIFY2(answerer.boxes[i].startsWith(boxes[i]), qPrintable(answerer.boxes[i]));
        const QString log = _log(dialog);
        QVERIFY2(log.contains(log_part) && log.endsWith(log_end), qPrintable(log));
        // On failure the box quotes pip's error, and all five buttons are enabled again.
        if (answerer.boxes.last().startsWith(QStringLiteral("失败|"))) {
            QVERIFY(answerer.boxes.last().contains(log_part));
            QCOMPARE(buttons_enabled(dialog), ALL_ENABLED);
        }
        QVERIFY(!dialog.is_busy());
    }

    void refusals_data() {
        QTest::addColumn<bool>("with_executor");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        // A name made only of blanks counts as empty.
        QTest::newRow("install, empty name") << true << "install"
                                             << "  "
                                             << "警告|请输入包名";
        QTest::newRow("uninstall, empty name") << true << "uninstall"
                                               << ""
                                               << "警告|请选择要卸载的包";
        QTest::newRow("install, no executor") << false << "install"
                                              << "x"
                                              << "错误|未提供执行器实例";
        QTest::newRow("import, no executor") << false << "import"
                                             << ""
                                             << "错误|未提供执行器实例";
        QTest::newRow("export, no executor") << false << "export"
                                             << ""
                                             << "错误|未提供执行器实例";
    }
    void refusals() {
        QFETCH(bool, with_executor);
        QFETCH(QString, command);
        QFETCH(QString, typed);
        QFETCH(QString, box);
        // A null executor is the case the refusal rows with with_executor false exercise.
        PackageManagerDialog dialog(nullptr, with_executor ? _executor : nullptr);
        if (!with_executor)
            QCOMPARE(dialog.env_info_label->text(), QStringLiteral("错误: 未提供执行器实例"));
        dialog.package_input->setText(typed);
        ModalAnswerer answerer;
        answerer.box();
        if (command == QLatin1String("install"))
            dialog.install_button->click();
        else if (command == QLatin1String("uninstall"))
            dialog.uninstall_package();
        else if (command == QLatin1String("import"))
            dialog.import_button->click();
        else
            dialog.export_button->click();
        // Each refusal shows its box at once, without starting a thread.
        QVERIFY(answerer.done());
        QCOMPARE(answerer.boxes, QStringList{box});
        QVERIFY(!dialog.is_busy());
    }

    void import_requirements_data() {
        QTest::addColumn<QString>("requirement");
        QTest::addColumn<bool>("success");
        QTest::newRow("installed") << "orvane-extra==0.2" << true;
        QTest::newRow("not found") << "no-such-package-xyz" << false;
    }
    void import_requirements() {
        QFETCH(QString, requirement);
        QFETCH(bool, success);
        // One folder per data tag, so the two rows never share a requirements file.
        const QString file =
            _path(QStringLiteral("import_%1/requirements.txt").arg(QTest::currentDataTag()));
        write_text(file, requirement + QLatin1Char('\n'));
        PackageManagerDialog dialog(nullptr, _executor);
        ModalAnswerer answerer;
        QStringList file_dialogs;
        // The answers are queued in order: the file dialog with the path, the confirmation with
        // Yes, then the result box.
        answer_file(answerer, file, &file_dialogs);
        answerer.box(QMessageBox::Yes);
        answerer.box();
        dialog.import_button->click();
        // An import disables all five buttons while it runs.
        QCOMPARE(buttons_enabled(dialog), (QList<bool>{false, false, false, false, false}));
        QTRY_VERIFY_WITH_TIMEOUT(answerer.done(), PIP_WAIT_MS);
        // The open dialog proposes no file name, so the last field is empty.
        QCOMPARE(file_dialogs,
                 QStringList{QStringLiteral("选择 requirements.txt|Requirements Files "
                                            "(requirements.txt);;All Files (*)|")});
        QCOMPARE(answerer.boxes.size(), 2);
        QCOMPARE(answerer.boxes[0], QStringLiteral("确认导入|确定要从 %1 导入依赖吗？\n"
                                                   "这将安装文件中列出的所有包。")
                                        .arg(file));
        QCOMPARE(buttons_enabled(dialog), ALL_ENABLED);
        const QString log = _log(dialog);
        // The log begins with the initial load line, then the start line naming the file and the
        // install line.
        QVERIFY2(log.startsWith(
                     QStringLiteral("已加载 0 个包\n开始导入: %1\n正在安装依赖...\n").arg(file)),
                 qPrintable(log));
        if (success) {
            QCOMPARE(answerer.boxes[1], QStringLiteral("成功|依赖导入完成"));
            QVERIFY(log.contains(QStringLiteral("✓ 导入成功: ") + file));
            QCOMPARE(row_texts(dialog.package_list),
                     QStringList{QStringLiteral("orvane-extra (0.2)")});
        } else {
            QVERIFY2(answerer.boxes[1].startsWith(QStringLiteral("失败|导入失败:\n")) &&
                         answerer.boxes[1].contains(QStringLiteral("no-such-package-xyz")),
                     qPrintable(answerer.boxes[1]));
            QVERIFY(log.endsWith(QStringLiteral("\n✗ 导入失败")));
        }
    }

    void import_cancelled_in_the_file_dialog_starts_nothing() {
        PackageManagerDialog dialog(nullptr, _executor);
        ModalAnswerer answerer;
        QStringList file_dialogs;
        answer_file(answerer, QString(), &file_dialogs);
        dialog.import_button->click();
        QVERIFY(answerer.done());
        QVERIFY(!dialog.is_busy());
        // A cancelled file dialog starts no pip and shows no confirmation; uninstall stays off
        // because no row is selected.
        QCOMPARE(buttons_enabled(dialog), (QList<bool>{true, false, true, true, true}));
    }

    void export_writes_the_frozen_list() {
        // Installed straight through the executor before the dialog opens, so its list already
        // holds both packages.
        QVERIFY(_executor->install_package(QStringLiteral("orvane-tiny==0.1")).first);
        QVERIFY(_executor->install_package(QStringLiteral("orvane-extra")).first);
        PackageManagerDialog dialog(nullptr, _executor);
        const QString file = _path(QStringLiteral("export/requirements.txt"));
        // The save dialog only names the file, so its folder is created beforehand.
        QDir().mkpath(QFileInfo(file).absolutePath());
        ModalAnswerer answerer;
        QStringList file_dialogs;
        answer_file(answerer, file, &file_dialogs);
        answerer.box();
        dialog.export_button->click();
        QVERIFY(answerer.done());
        // The save dialog proposes "requirements.txt" as the file name.
        QCOMPARE(file_dialogs,
                 QStringList{QStringLiteral("保存 requirements.txt|Requirements Files "
                                            "(requirements.txt);;All Files (*)|requirements.txt")});
        QCOMPARE(answerer.boxes, QStringList{QStringLiteral("成功|已导出到:\n") + file});
        QVERIFY(_log(dialog).endsWith(QStringLiteral("✓ 已导出到: ") + file));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The file holds exactly the two pins in name order, with no trailing newline.
        QCOMPARE(written.readAll(), QByteArray("orvane-extra==0.2\norvane-tiny==0.1"));
    }

    void closing_while_pip_runs_ends_it_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("install") << "install";
        QTest::newRow("import") << "import";
    }
    void closing_while_pip_runs_ends_it() {
        QFETCH(QString, command);
        // A package whose build step records its process and its parent (pip), then hangs.
        const QString folder = _path(QStringLiteral("slow_%1").arg(command));
        const QString pid_file = folder + QStringLiteral("/pids");
        // Installing from a folder with setup.py makes pip run this script as a child process. The
        // script writes its own pid and its parent's pid, then sleeps for 300 seconds.
        write_text(folder + QStringLiteral("/setup.py"),
                   QStringLiteral("import os, time\n"
                                  "open(%1, 'w').write('%d %d' % (os.getpid(), os.getppid()))\n"
                                  "time.sleep(300)\n")
                       .arg(QLatin1Char('\'') + pid_file + QLatin1Char('\'')));
        PackageManagerDialog dialog(nullptr, _executor);
        dialog.show();
        ModalAnswerer answerer;
        if (command == QLatin1String("install")) {
            dialog.package_input->setText(folder);
            // Return in the field starts the install, as in the first case.
            QTest::keyClick(dialog.package_input, Qt::Key_Return);
        } else {
            const QString file = folder + QStringLiteral("/requirements.txt");
            // The requirements file names the slow folder, so the import runs the same build step.
            write_text(file, folder + QLatin1Char('\n'));
            QStringList file_dialogs;
            answer_file(answerer, file, &file_dialogs);
            answerer.box(QMessageBox::Yes);
            dialog.import_button->click();
            QVERIFY(answerer.done());
        }
        // A non-empty pid file shows the build step has started.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pid_file).size() > 0, PIP_WAIT_MS);
        QFile file(pid_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> pids = file.readAll().split(' ');
        QCOMPARE(pids.size(), 2);
        const qint64 build_pid = pids[0].toLongLong();
        const qint64 pip_pid = pids[1].toLongLong();
        QVERIFY(running(build_pid) && running(pip_pid));

        answerer.boxes.clear();
        // The first close is answered No, so the dialog stays open and pip keeps running.
        answerer.box(QMessageBox::No);
        dialog.close();
        QVERIFY(answerer.done());
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.is_busy());

        answerer.box(QMessageBox::Yes);
        // The second close, through the close button, is answered Yes.
        QTest::mouseClick(dialog.close_button, Qt::LeftButton);
        QVERIFY(answerer.done());
        // Both asks show the same confirmation text.
        QCOMPARE(answerer.boxes,
                 QStringList(2, QStringLiteral("确认关闭|有操作正在进行中，确定要关闭吗？")));
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.is_busy());
        // pip is already gone when the close returns, so no wait is needed.
        QVERIFY(!running(pip_pid));
        QTRY_VERIFY(!running(build_pid)); // reaped by whoever adopted it
    }

    void destroying_the_dialog_ends_pip() {
        const QString folder = _path(QStringLiteral("slow_destroy"));
        const QString pid_file = folder + QStringLiteral("/pids");
        // Here only the parent's pid, pip's, is written.
        write_text(folder + QStringLiteral("/setup.py"),
                   QStringLiteral("import os, time\nopen(%1, 'w').write(str(os.getppid()))\n"
                                  "time.sleep(300)\n")
                       .arg(QLatin1Char('\'') + pid_file + QLatin1Char('\'')));
        auto dialog = std::make_unique<PackageManagerDialog>(nullptr, _executor);
        dialog->package_input->setText(folder);
        dialog->install_button->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pid_file).size() > 0, PIP_WAIT_MS);
        QFile file(pid_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pip_pid = file.readAll().toLongLong();
        QVERIFY(running(pip_pid));
        // Destroying the dialog must end pip before the destructor returns, so the check right
        // after needs no wait.
        dialog.reset();
        QVERIFY(!running(pip_pid));
    }

    void toolbar_command_data() {
        QTest::addColumn<bool>("found");
        QTest::newRow("no interpreter") << false;
        QTest::newRow("interpreter") << true;
    }
    void toolbar_command() {
        QFETCH(bool, found);
        // Saved so the variable can be restored at the end, whatever the data row was.
        const QByteArray saved = qgetenv(EMBEDDED_ENV_VAR.toUtf8().constData());
        // Points the variable either at the venv's interpreter or at a path that does not exist.
        qputenv(EMBEDDED_ENV_VAR.toUtf8().constData(),
                found ? _venv_python.toUtf8() : _path(QStringLiteral("missing")).toUtf8());
        if (!found) {
            // Whether or not this checkout holds a prepared python_embedded (start.sh makes
            // one), the lookup finds nothing.
            InterpreterPlaces nowhere = InterpreterPlaces::current();
            // Both places point into a folder that does not exist, so no interpreter is found next
            // to the program either.
            nowhere.exe_dir = _path(QStringLiteral("empty"));
            nowhere.program_dir = _path(QStringLiteral("empty"));
            use_interpreter_places(nowhere);
        }
        // Dropped so the window looks the interpreter up again under the changed environment.
        reset_executor();
        OrvaneWindow window;
        ModalAnswerer answerer;
        QString opened;
        if (found) {
            // Records the opened dialog's title, then closes it through its close button so that
            // trigger() returns.
            answerer.add([&opened](QWidget* modal) {
                auto* dialog = qobject_cast<PackageManagerDialog*>(modal);
                if (!dialog)
                    return false;
                opened = dialog->windowTitle();
                dialog->close_button->click();
                return true;
            });
        } else {
            // The no-interpreter box is answered No, declining to set up an environment now.
            answerer.box(QMessageBox::No);
        }
        window.package_manager_action->trigger();
        QVERIFY(answerer.done());
        if (found) {
            QCOMPARE(opened, QStringLiteral("依赖包管理"));
        } else {
            QString lookup;
            // Runs the same lookup directly to get its failure text, which the box must quote
            // between its fixed lines.
            try {
                _find_embedded_python();
            } catch (const std::exception& e) {
                lookup = failure_text(e);
            }
            QVERIFY(!lookup.isEmpty());
            QCOMPARE(answerer.boxes,
                     QStringList{QStringLiteral("环境未初始化|嵌入式 Python 环境未初始化。\n\n") +
                                 lookup + QStringLiteral("\n\n是否立即初始化？")});
        }
        // Restores the normal interpreter places, the variable and the executor for the cases that
        // follow.
        use_interpreter_places(std::nullopt);
        qputenv(EMBEDDED_ENV_VAR.toUtf8().constData(), saved);
        reset_executor();
    }
};

// Creates the QApplication and runs each private slot; QTest calls init before every case.
QTEST_MAIN(TestPackageManagerDialog)
#include "test_package_manager_dialog.moc"
