#pragma once

#include "core/engine/node_preview.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTextBrowser;

// The previews of one node's result: an image or drawing (PreviewImageView), a table over a
// lazy model (PreviewTableModel), a page of HTML or Markdown in Qt's rich text, or only a note.
// Several previews (the iterations of a loop) get a strip to pick one from. The shown preview can
// be copied (image, or the table as TSV) and saved (PNG, SVG, CSV, HTML, Markdown).
namespace orvane {

class PreviewImageView;
class PreviewTableModel;

class PreviewView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewView(QWidget* parent = nullptr);

    // Shows `previews` (the first of them); `name` names the node in a suggested file name.
    void set_previews(const NodePreviews& previews, const QString& name = QString());
    const NodePreviews& previews() const { return _previews; }
    // Shows the index'th preview.
    void show_preview(int index);
    int current_index() const { return _current; }

    // Puts the shown preview on the clipboard; false when there is nothing to copy.
    bool copy_to_clipboard();
    // Writes the shown preview to `path` in the form its kind saves as (an image as PNG, a
    // drawing as SVG, a table as CSV, a page as HTML or Markdown); false with the reason in
    // `error`.
    bool save_to(const QString& path, QString* error = nullptr) const;
    // The file name suffix the shown preview saves with ("png", "svg", "csv", "html", "md").
    QString save_suffix() const;

    QLabel* note_label = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* save_button = nullptr;
    QListWidget* strip = nullptr;
    QStackedWidget* stack = nullptr;
    PreviewImageView* image_view = nullptr;
    QTableView* table_view = nullptr;
    QTextBrowser* text_view = nullptr;
    QLabel* empty_label = nullptr;
    PreviewTableModel* table_model() const { return _model; }

private:
    void _fill_strip();
    void _save_with_dialog();
    void _set_note(const QString& note);

    NodePreviews _previews;
    QString _name;
    int _current = -1;
    PreviewTableModel* _model = nullptr;
};

} // namespace orvane
