/*
 * Builds the console dock's widget and runs its text search. The constructor stacks a tool row and
 * a search row above a read-only text edit; colored_output appends each message with a format
 * chosen by its type. A change of search text clears the old highlights, finds every occurrence,
 * saves the formats each one had and paints it yellow; stepping repaints the current match orange
 * and scrolls to it. Clearing the console bumps a generation counter, so positions recorded for
 * the old text are neither repainted nor navigated to. The folder button runs the platform's file
 * manager synchronously, with a timeout.
 */
#include "ui/main_window/console_panel.h"

#include "config/settings.h"
#include "core/engine/child_lifetime.h"
#include "utils/emitting_stream.h"
#include "utils/message_types.h"
#include "utils/printing.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Fallbacks used when the settings store has no logging.log_dir or logging.log_filename.
const QString DEFAULT_LOG_DIR = QStringLiteral("output_logs");
const QString DEFAULT_LOG_FILENAME = QStringLiteral("output_log.txt");

// Tool-row buttons differ only in text and object name.
QPushButton* small_button(const QString& text, const QString& object_name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    return button;
}

// The text is a single symbol, so the tooltip carries the meaning; the fixed 30-pixel width keeps
// the three search buttons the same size.
QPushButton* search_button(const QString& text, const QString& tooltip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFixedWidth(30);
    button->setToolTip(tooltip);
    return button;
}

// The program that shows a folder in the system's file manager.
QString file_manager_program() {
#if defined(Q_OS_WIN)
    return QStringLiteral("explorer");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

// Runs the file manager on `directory` and waits for it; the error text, or a null string.
QString run_file_manager(const QString& directory, int timeout_ms) {
    const QString program = file_manager_program();
    // The joined command string only appears in error messages; the process itself gets the
    // directory as a separate argument, so a path with spaces needs no quoting.
    const QString command = QStringLiteral("%1 %2").arg(program, directory);
    QProcess process;
    make_child_die_with_program(process, false);
    // Merging stdout and stderr lets the single readAll in the non-zero-exit branch return
    // everything the program printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {directory});
    // Each wait may use the full timeout, so with 15000 ms the GUI thread can block for up to
    // about 30 s, plus a one-second wait after each kill.
    if (!process.waitForStarted(timeout_ms)) {
        const QString error = process.errorString();
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("Command '%1' could not be started: %2").arg(command, error);
    }
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(1000);
        // Integer division of the milliseconds: 15000 reads "15 seconds", and 1500 would read "1
        // seconds".
        return QStringLiteral("Command '%1' timed out after %2 seconds")
            .arg(command)
            .arg(timeout_ms / 1000);
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("Command '%1' crashed").arg(command);
    if (process.exitCode() != 0) {
        // The message ends with any trimmed output the program printed, after a space.
        QString error = QStringLiteral("Command '%1' returned non-zero exit status %2.")
                            .arg(command)
                            .arg(process.exitCode());
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        if (!output.isEmpty())
            error += QLatin1Char(' ') + output;
        return error;
    }
    // Success is a null string, not merely an empty one; open_log_folder tests isNull.
    return QString();
}

} // namespace

// Matches are drawn black on yellow and the current match white on orange. The event filter
// installed on the console is what makes Ctrl+F and Escape work there.
ConsolePanel::ConsolePanel(EmittingStream* stream, QWidget* parent)
    : QWidget(parent), _stream(stream) {
    _match_format.setBackground(QColor(QStringLiteral("#FFEB3B")));
    _match_format.setForeground(QColor(QStringLiteral("#000000")));
    _current_match_format.setBackground(QColor(QStringLiteral("#FF9800")));
    _current_match_format.setForeground(QColor(QStringLiteral("#FFFFFF")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_build_tool_row());
    layout->addWidget(_build_search_row());

    _console = new QTextEdit(this);
    _console->setObjectName(QStringLiteral("console"));
    _console->setReadOnly(true);
    // Search highlighting edits formats; an undo history of those would only grow.
    _console->setUndoRedoEnabled(false);
    _console->installEventFilter(this);
    layout->addWidget(_console);
}

QWidget* ConsolePanel::_build_tool_row() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(5, 2, 5, 2);

    _log_path_label = new QLabel(row);
    _log_path_label->setStyleSheet(QStringLiteral("color: #888; font-size: 11px;"));
    layout->addWidget(_log_path_label);
    layout->addStretch();

    _debug_toggle = new QCheckBox(QStringLiteral("🐛 DEBUG"), row);
    _debug_toggle->setToolTip(QStringLiteral("开启后显示详细执行日志"));
    _debug_toggle->setObjectName(QStringLiteral("debug_mode_toggle"));
    // The box is set from the stored setting before toggled is connected, so this initial state
    // neither re-saves the setting nor prints a message.
    _debug_toggle->setChecked(setting_bool(QStringLiteral("execution.debug_mode"), false));
    connect(_debug_toggle, &QCheckBox::toggled, this, &ConsolePanel::_on_debug_toggled);
    layout->addWidget(_debug_toggle);

    _set_log_path_button =
        small_button(QStringLiteral("📁 设置日志路径"), QStringLiteral("btn_primary_small"), row);
    _open_folder_button =
        small_button(QStringLiteral("📂 打开文件夹"), QStringLiteral("btn_secondary_small"), row);
    _clear_button = small_button(QStringLiteral("🗑️ 清空控制台"),
                                 QStringLiteral("btn_danger_small"), row);
    connect(_set_log_path_button, &QPushButton::clicked, this, &ConsolePanel::choose_log_folder);
    connect(_open_folder_button, &QPushButton::clicked, this, &ConsolePanel::open_log_folder);
    connect(_clear_button, &QPushButton::clicked, this, &ConsolePanel::clear_console);
    layout->addWidget(_set_log_path_button);
    layout->addWidget(_open_folder_button);
    layout->addWidget(_clear_button);
    return row;
}

QWidget* ConsolePanel::_build_search_row() {
    _search_row = new QWidget(this);
    auto* layout = new QHBoxLayout(_search_row);
    layout->setContentsMargins(5, 2, 5, 2);
    layout->setSpacing(5);

    layout->addWidget(new QLabel(QStringLiteral("🔍"), _search_row));
    _search_field = new QLineEdit(_search_row);
    _search_field->setPlaceholderText(QStringLiteral("搜索..."));
    layout->addWidget(_search_field, 1);
    _match_count_label = new QLabel(QStringLiteral("0/0"), _search_row);
    _match_count_label->setStyleSheet(
        QStringLiteral("color: #888; font-size: 12px; min-width: 40px;"));
    layout->addWidget(_match_count_label);

    _previous_button =
        search_button(QStringLiteral("▲"), QStringLiteral("上一个匹配项"), _search_row);
    _next_button = search_button(QStringLiteral("▼"), QStringLiteral("下一个匹配项"), _search_row);
    _close_search_button =
        search_button(QStringLiteral("✕"), QStringLiteral("隐藏搜索框"), _search_row);
    layout->addWidget(_previous_button);
    layout->addWidget(_next_button);
    layout->addWidget(_close_search_button);

    connect(_search_field, &QLineEdit::textChanged, this, &ConsolePanel::_on_search_text_changed);
    // Enter in the field steps to the next match.
    connect(_search_field, &QLineEdit::returnPressed, this, &ConsolePanel::find_next);
    connect(_previous_button, &QPushButton::clicked, this, &ConsolePanel::find_previous);
    connect(_next_button, &QPushButton::clicked, this, &ConsolePanel::find_next);
    connect(_close_search_button, &QPushButton::clicked, this, &ConsolePanel::close_search);
    return _search_row;
}

// Only "normal" is re-typed from the text's wording; any other type is used as given. The text
// goes in through a fresh cursor at the document's end, and the view's cursor is then moved there
// so ensureCursorVisible scrolls to the newest output; this also drops any selection the user had.
void ConsolePanel::colored_output(const QString& text, const QString& type) {
    const QString shown_type = type == QLatin1String("normal") ? detect_message_type(text) : type;
    QTextCursor cursor(_console->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, get_message_format(shown_type));
    _console->setTextCursor(cursor);
    _console->ensureCursorVisible();
}

void ConsolePanel::update_log_path_label() {
    // The path shown is whatever the stream reports, not what the settings hold.
    _log_path_label->setText(QStringLiteral("日志文件: %1").arg(_stream->get_log_file_path()));
}

// Each toggle saves the settings file at once.
void ConsolePanel::_on_debug_toggled(bool checked) {
    settings().set(QStringLiteral("execution.debug_mode"), checked);
    settings().save();
    print(QStringLiteral("DEBUG 模式") +
          (checked ? QStringLiteral("已开启") : QStringLiteral("已关闭")));
}

// Cancelling the dialog returns an empty string, and nothing changes. The path shown is read back
// from the stream after set_log_path, because the stream joins the folder with the stored filename
// (or DEFAULT_LOG_FILENAME).
void ConsolePanel::choose_log_folder() {
    const QString current = setting_string(QStringLiteral("logging.log_dir"), DEFAULT_LOG_DIR);
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("选择日志保存文件夹"), current, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    settings().set(QStringLiteral("logging.log_dir"), folder.toStdString());
    settings().save();
    _stream->set_log_path(
        folder, setting_string(QStringLiteral("logging.log_filename"), DEFAULT_LOG_FILENAME));
    const QString path = _stream->get_log_file_path();
    update_log_path_label();
    print(QStringLiteral("日志保存路径已设置为: %1").arg(path));
    QMessageBox::information(this, QStringLiteral("设置成功"),
                             QStringLiteral("日志保存路径已设置为:\n%1").arg(path));
}

void ConsolePanel::open_log_folder() {
    // The folder of the current log file is created first, so it can be opened before anything has
    // been logged; mkpath's result is not checked.
    const QString directory = QFileInfo(_stream->get_log_file_path()).absolutePath();
    QDir().mkpath(directory);
    const QString error = run_file_manager(directory, OPEN_FOLDER_TIMEOUT_MS);
    if (error.isNull()) {
        print(QStringLiteral("已打开日志文件夹: %1").arg(directory));
        return;
    }
    QMessageBox::warning(this, QStringLiteral("打开失败"),
                         QStringLiteral("无法打开文件夹:\n%1").arg(error));
    print(QStringLiteral("[打开文件夹失败] %1").arg(error));
}

// The match list, current index and count label stay as they were. After this, _match_cursor
// rejects every recorded match and _clear_highlights skips restoring the saved formats.
void ConsolePanel::clear_console() {
    _console->clear();
    // Recorded match positions now point into text that is gone; navigation must skip them.
    ++_document_generation;
    print(QStringLiteral("控制台已清空"));
}

// Ctrl+F counts only with Control alone as the modifier, so Ctrl+Shift+F passes through. Escape is
// consumed even while the search row is hidden. All other events go to the base class.
bool ConsolePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _console && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F && key->modifiers() == Qt::ControlModifier) {
            if (_search_row->isVisible())
                close_search();
            else
                open_search();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            if (_search_row->isVisible())
                close_search();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// selectAll comes before the text is replaced, so typing replaces any earlier search. A selection
// in the console becomes the search text.
void ConsolePanel::open_search() {
    _search_row->show();
    _search_field->setFocus();
    _search_field->selectAll();
    const QString selected = _console->textCursor().selectedText();
    if (selected.isEmpty())
        return;
    if (_search_field->text() == selected)
        _on_search_text_changed(selected); // setText would not announce an unchanged text
    else
        _search_field->setText(selected);
}

void ConsolePanel::close_search() {
    _search_row->hide();
    _clear_highlights();
    _console->setFocus();
}

// _clear_highlights also empties _search_text, so the new text has to be stored after it. When
// there are matches, the first one becomes current.
void ConsolePanel::_on_search_text_changed(const QString& text) {
    _clear_highlights();
    _search_text = text;
    if (text.isEmpty()) {
        _update_match_count();
        return;
    }
    _find_all_matches();
    if (!_search_matches.isEmpty()) {
        _current_match_index = 0;
        _highlight_current_match();
    }
    _update_match_count();
}

// The search restarts at each position until find returns a null cursor. With no find flags,
// QTextDocument::find ignores case. Each hit's original formats are saved before it is merged with
// the match format, and the matches are tagged with the current generation.
void ConsolePanel::_find_all_matches() {
    QTextDocument* document = _console->document();
    _matches_generation = _document_generation;
    int position = 0;
    while (position < document->characterCount()) {
        QTextCursor found = document->find(_search_text, position);
        if (found.isNull())
            break;
        _search_matches.append({found.selectionStart(), found.selectionEnd()});
        _remember_formats(found.selectionStart(), found.selectionEnd());
        found.mergeCharFormat(_match_format);
        // One past the end: an occurrence starting right at the end is not a match.
        position = found.selectionEnd() + 1;
    }
}

// For every block overlapping [start, end), each fragment (a run of one format) is clipped to the
// range. For example, a match [5,9) across fragments [0,7) red and [7,12) green saves (5,7,red)
// and (7,9,green). Fragments outside the range clip to from >= to and are skipped.
void ConsolePanel::_remember_formats(int start, int end) {
    for (QTextBlock block = _console->document()->findBlock(start);
         block.isValid() && block.position() < end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(fragment.position(), start);
            const int to = std::min(fragment.position() + fragment.length(), end);
            if (from < to)
                _saved_formats.append({from, to, fragment.charFormat()});
        }
    }
}

void ConsolePanel::_clear_highlights() {
    // Give former matches their message colours back; the highlight's black or white text
    // would otherwise stay, unreadable on the dark console.
    if (_matches_generation == _document_generation) {
        // characterCount includes the final paragraph separator, so the last valid cursor position
        // is one less.
        const int last = _console->document()->characterCount() - 1;
        for (const SavedFormat& saved : std::as_const(_saved_formats)) {
            if (saved.end > last)
                continue;
            QTextCursor cursor(_console->document());
            cursor.setPosition(saved.start);
            cursor.setPosition(saved.end, QTextCursor::KeepAnchor);
            cursor.setCharFormat(saved.format);
        }
    }
    _saved_formats.clear();
    // The transparent background is merged over the whole document, which removes the background
    // from every span, highlighted or not.
    QTextCursor all(_console->document());
    all.select(QTextCursor::Document);
    QTextCharFormat transparent;
    transparent.setBackground(Qt::transparent);
    all.mergeCharFormat(transparent);
    _search_matches.clear();
    _current_match_index = -1;
    _search_text.clear();
    _update_match_count();
}

// Returns false for an index out of range, matches from an older generation, or a range that no
// longer fits in the document or is empty. Otherwise it fills the cursor with that range selected.
bool ConsolePanel::_match_cursor(int index, QTextCursor* cursor) const {
    if (index < 0 || index >= _search_matches.size() || _matches_generation != _document_generation)
        return false;
    const auto [start, end] = _search_matches.at(index);
    const int last = _console->document()->characterCount() - 1;
    if (start < 0 || end > last || start >= end)
        return false;
    *cursor = QTextCursor(_console->document());
    cursor->setPosition(start);
    cursor->setPosition(end, QTextCursor::KeepAnchor);
    return true;
}

// The orange format is merged over the yellow one. Setting the view's cursor both selects the
// match and lets ensureCursorVisible scroll to it.
void ConsolePanel::_highlight_current_match() {
    QTextCursor cursor;
    if (!_match_cursor(_current_match_index, &cursor))
        return;
    cursor.mergeCharFormat(_current_match_format);
    _console->setTextCursor(cursor);
    _console->ensureCursorVisible();
}

// The old current match goes back to yellow before the index moves. The clamp stops at the ends
// rather than wrapping: with 3 matches at index 2, find_next keeps index 2.
void ConsolePanel::_step_match(int delta) {
    if (_search_matches.isEmpty())
        return;
    QTextCursor previous;
    if (_match_cursor(_current_match_index, &previous))
        previous.mergeCharFormat(_match_format);
    _current_match_index =
        std::clamp(_current_match_index + delta, 0, int(_search_matches.size()) - 1);
    _highlight_current_match();
    _update_match_count();
}

void ConsolePanel::find_next() {
    _step_match(1);
}

void ConsolePanel::find_previous() {
    _step_match(-1);
}

// The label counts from 1: index 0 of 5 matches reads "1/5".
void ConsolePanel::_update_match_count() {
    if (_search_matches.isEmpty()) {
        _match_count_label->setText(QStringLiteral("0/0"));
        return;
    }
    _match_count_label->setText(
        QStringLiteral("%1/%2").arg(_current_match_index + 1).arg(_search_matches.size()));
}

} // namespace orvane
