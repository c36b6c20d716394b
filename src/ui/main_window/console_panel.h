#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QTextCharFormat>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextCursor;
class QTextEdit;

// The contents of the main window's bottom dock: a tool row (log file, DEBUG switch, log folder
// and clear buttons), a search row that finds and highlights text, and the console itself,
// which shows every printed message coloured by its type.
namespace orvane {

class EmittingStream;

class ConsolePanel : public QWidget {
    Q_OBJECT
public:
    explicit ConsolePanel(EmittingStream* stream, QWidget* parent = nullptr);

    // Receives the stream's textWritten: appends the text with its type's look and scrolls to
    // the end. Plain ("normal") text is typed by its wording first.
    void colored_output(const QString& text, const QString& type);

    // Shows "日志文件: {path}" for the stream's current log file.
    void update_log_path_label();

    // The button handlers.
    void choose_log_folder();
    void open_log_folder();
    void clear_console();

    // Search.
    void open_search();
    void close_search();
    void find_next();
    void find_previous();

    QTextEdit* console() const { return _console; }
    QLabel* log_path_label() const { return _log_path_label; }
    QCheckBox* debug_toggle() const { return _debug_toggle; }
    QPushButton* set_log_path_button() const { return _set_log_path_button; }
    QPushButton* open_folder_button() const { return _open_folder_button; }
    QPushButton* clear_button() const { return _clear_button; }
    QWidget* search_row() const { return _search_row; }
    QLineEdit* search_field() const { return _search_field; }
    QLabel* match_count_label() const { return _match_count_label; }
    QPushButton* previous_button() const { return _previous_button; }
    QPushButton* next_button() const { return _next_button; }
    QPushButton* close_search_button() const { return _close_search_button; }

    const QList<QPair<int, int>>& search_matches() const { return _search_matches; }
    int current_match_index() const { return _current_match_index; }

    // Milliseconds the folder-opening command may take before it is killed.
    static constexpr int OPEN_FOLDER_TIMEOUT_MS = 15000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _build_tool_row();
    QWidget* _build_search_row();
    void _on_debug_toggled(bool checked);
    void _on_search_text_changed(const QString& text);
    void _find_all_matches();
    void _clear_highlights();
    void _highlight_current_match();
    void _step_match(int delta);
    bool _match_cursor(int index, QTextCursor* cursor) const;
    void _remember_formats(int start, int end);
    void _update_match_count();

    EmittingStream* _stream;
    QTextEdit* _console = nullptr;
    QLabel* _log_path_label = nullptr;
    QCheckBox* _debug_toggle = nullptr;
    QPushButton* _set_log_path_button = nullptr;
    QPushButton* _open_folder_button = nullptr;
    QPushButton* _clear_button = nullptr;
    QWidget* _search_row = nullptr;
    QLineEdit* _search_field = nullptr;
    QLabel* _match_count_label = nullptr;
    QPushButton* _previous_button = nullptr;
    QPushButton* _next_button = nullptr;
    QPushButton* _close_search_button = nullptr;

    QList<QPair<int, int>> _search_matches; // (start, end) character positions
    int _current_match_index = -1;
    QString _search_text;
    int _document_generation = 0; // bumped whenever the console is cleared
    int _matches_generation = 0;  // the generation the recorded matches belong to
    struct SavedFormat {
        int start;
        int end;
        QTextCharFormat format;
    };
    QList<SavedFormat> _saved_formats; // the formats matches had before highlighting
    QTextCharFormat _match_format;
    QTextCharFormat _current_match_format;
};

} // namespace orvane
