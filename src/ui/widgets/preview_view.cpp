/*
 * Shows one of a node's previews at a time and lets the user copy or save it. set_previews stores
 * the list, fills a thumbnail strip when there is more than one preview, and shows the first.
 * show_preview clears the previous page's contents and picks the image, table, text or empty page
 * of a stacked widget by kind. It enables the buttons only when something was shown. _current
 * holds the shown index or -1; copying, save_suffix and save_to all read the preview at that
 * index, and signal blocking keeps the strip's selection in step with it without re-entering
 * show_preview.
 */
#include "ui/widgets/preview_view.h"

#include "ui/widgets/preview_image_view.h"
#include "ui/widgets/preview_table_model.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int STRIP_ICON = 56;

// Note previews, and any value after the switch, get the default title.
QString kind_title(const NodePreview& preview) {
    switch (preview.kind) {
    case PreviewKind::Image:
        return QStringLiteral("图像");
    case PreviewKind::Svg:
        return QStringLiteral("SVG");
    case PreviewKind::Table:
        return QStringLiteral("表格");
    case PreviewKind::Html:
        return QStringLiteral("HTML");
    case PreviewKind::Markdown:
        return QStringLiteral("Markdown");
    case PreviewKind::Note:
        break;
    }
    return QStringLiteral("说明");
}

// A name fit for a file: what file systems refuse becomes "_".
QString file_safe(const QString& name) {
    QString safe;
    // Worked example: "My node.1" becomes "My_node_1"; only letters, digits, '-' and '_' are kept.
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
                    ? c
                    : QLatin1Char('_');
    // Only an empty name leaves nothing, and then a fixed default name is used.
    return safe.isEmpty() ? QStringLiteral("预览") : safe;
}

} // namespace

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* bar = new QHBoxLayout();
    note_label = new QLabel(this);
    note_label->setWordWrap(true);
    note_label->setTextFormat(Qt::PlainText);
    note_label->setStyleSheet(QStringLiteral("color: #E0A030;"));
    bar->addWidget(note_label, 1);
    copy_button = new QPushButton(QStringLiteral("复制"), this);
    copy_button->setToolTip(QStringLiteral("把图像或表格（TSV）复制到剪贴板"));
    save_button = new QPushButton(QStringLiteral("保存预览..."), this);
    bar->addWidget(copy_button);
    bar->addWidget(save_button);
    layout->addLayout(bar);

    strip = new QListWidget(this);
    strip->setViewMode(QListView::IconMode);
    strip->setFlow(QListView::LeftToRight);
    strip->setWrapping(false);
    strip->setMovement(QListView::Static);
    strip->setIconSize(QSize(STRIP_ICON, STRIP_ICON));
    strip->setFixedHeight(STRIP_ICON + 34);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Stays hidden until _fill_strip finds more than one preview.
    strip->hide();
    layout->addWidget(strip);

    stack = new QStackedWidget(this);
    image_view = new PreviewImageView(stack);
    table_view = new QTableView(stack);
    // With sorting enabled, a header click calls the model's sort().
    table_view->setSortingEnabled(true);
    table_view->horizontalHeader()->setSortIndicatorShown(true);
    // Column -1 shows no sort indicator, so a table first appears in its text order.
    table_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_view->verticalHeader()->setDefaultSectionSize(22);
    table_view->setWordWrap(false);
    text_view = new QTextBrowser(stack);
    // Links are not followed, so clicking one leaves the shown document in place.
    text_view->setOpenLinks(false);
    empty_label = new QLabel(stack);
    empty_label->setAlignment(Qt::AlignCenter);
    empty_label->setWordWrap(true);
    // This order only fills the stack; pages are always selected by widget, never by index.
    stack->addWidget(image_view);
    stack->addWidget(table_view);
    stack->addWidget(text_view);
    stack->addWidget(empty_label);
    stack->setMinimumHeight(240);
    layout->addWidget(stack, 1);

    connect(copy_button, &QPushButton::clicked, this, [this] { copy_to_clipboard(); });
    connect(save_button, &QPushButton::clicked, this, [this] { _save_with_dialog(); });
    // The row != _current guard, together with the signal blocks in _fill_strip and show_preview,
    // keeps a programmatic selection from reloading the shown preview.
    connect(strip, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != _current)
            show_preview(row);
    });
}

void PreviewView::set_previews(const NodePreviews& previews, const QString& name) {
    _previews = previews;
    _name = name;
    // Reset to -1 so show_preview(0) runs in full even at the same index. An empty list reaches
    // the "no preview" page.
    _current = -1;
    _fill_strip();
    show_preview(0);
}

void PreviewView::_fill_strip() {
    // Blocks currentRowChanged while items are cleared and added, so filling the strip does not
    // call show_preview.
    const QSignalBlocker blocker(strip);
    strip->clear();
    strip->setVisible(_previews.size() > 1);
    if (_previews.size() <= 1)
        return;
    for (int i = 0; i < _previews.size(); ++i) {
        const NodePreview& preview = _previews[i];
        auto* item = new QListWidgetItem(QString::number(i + 1), strip);
        QImage image;
        // Thumbnails go only to previews that is_image() accepts and whose data decode as an
        // image. The others show their number and kind as text.
        if (preview.is_image() && image.loadFromData(preview.data))
            item->setIcon(QIcon(QPixmap::fromImage(image.scaled(
                STRIP_ICON, STRIP_ICON, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
        else
            item->setText(QString::number(i + 1) + QLatin1Char(' ') + kind_title(preview));
        // The tooltip is the preview's note, or its kind title when the note is empty.
        item->setToolTip(preview.note.isEmpty() ? kind_title(preview) : preview.note);
    }
}

void PreviewView::_set_note(const QString& note) {
    note_label->setText(note);
    note_label->setToolTip(note);
}

void PreviewView::show_preview(int index) {
    if (_model) {
        // The view is detached before the model is deleted, so it never points at a deleted model.
        table_view->setModel(nullptr);
        delete _model;
        _model = nullptr;
    }
    // Both views are cleared so a failed or different preview does not leave the last picture or
    // document behind.
    image_view->clear_picture();
    text_view->clear();
    // An out-of-range index, including the 0 of an empty list, shows the empty page with copy and
    // save disabled.
    if (index < 0 || index >= _previews.size()) {
        _current = -1;
        _set_note(QString());
        empty_label->setText(QStringLiteral("没有预览"));
        stack->setCurrentWidget(empty_label);
        copy_button->setEnabled(false);
        save_button->setEnabled(false);
        return;
    }
    _current = index;
    {
        const QSignalBlocker blocker(strip);
        strip->setCurrentRow(index);
    }
    const NodePreview& preview = _previews[index];
    QString note = preview.note;
    bool shown = true;
    switch (preview.kind) {
    case PreviewKind::Image:
        shown = image_view->show_image(preview.data);
        stack->setCurrentWidget(image_view);
        // A decode failure replaces the note with an error text, which then appears on both the
        // empty page and the note label.
        if (!shown)
            note = QStringLiteral("无法显示图像：数据已损坏或格式不受支持");
        break;
    case PreviewKind::Svg:
        shown = image_view->show_svg(preview.data);
        stack->setCurrentWidget(image_view);
        if (!shown)
            note = QStringLiteral("无法显示 SVG：内容无效");
        break;
    case PreviewKind::Table:
        // The model is parented to this widget but is also deleted explicitly on the next switch.
        _model = new PreviewTableModel(preview.data, this);
        table_view->setModel(_model);
        // Reset after setModel so a new table does not inherit the previous table's sort column;
        // with -1 the model's sort() does nothing.
        table_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        // Measured on the rows in view only, so a long table costs no more than a short one.
        table_view->resizeColumnsToContents();
        stack->setCurrentWidget(table_view);
        break;
    case PreviewKind::Html:
        text_view->setHtml(QString::fromUtf8(preview.data));
        stack->setCurrentWidget(text_view);
        break;
    case PreviewKind::Markdown:
        text_view->setMarkdown(QString::fromUtf8(preview.data));
        stack->setCurrentWidget(text_view);
        break;
    case PreviewKind::Note:
        // A note-only preview has no content, so it falls to the empty page, which shows the note.
        shown = false;
        break;
    }
    if (!shown) {
        empty_label->setText(note.isEmpty() ? QStringLiteral("没有预览") : note);
        stack->setCurrentWidget(empty_label);
    }
    _set_note(note);
    copy_button->setEnabled(shown);
    save_button->setEnabled(shown);
}

QString PreviewView::save_suffix() const {
    if (_current < 0)
        return QString();
    // Images are saved as PNG whatever they came as (save_to converts them).
    const NodePreview& preview = _previews[_current];
    return preview.is_image() ? QStringLiteral("png") : preview_file_suffix(preview);
}

bool PreviewView::copy_to_clipboard() {
    if (_current < 0)
        return false;
    const NodePreview& preview = _previews[_current];
    QClipboard* clipboard = QApplication::clipboard();
    switch (preview.kind) {
    case PreviewKind::Image:
    case PreviewKind::Svg: {
        // The picture comes from the view, so an SVG is copied as an image rendered at its default
        // size, with its source added under the SVG MIME type.
        const QImage image = image_view->picture();
        if (image.isNull())
            return false;
        auto* data = new QMimeData();
        data->setImageData(image);
        if (preview.kind == PreviewKind::Svg)
            data->setData(QStringLiteral("image/svg+xml"), preview.data);
        // The clipboard takes ownership of the QMimeData.
        clipboard->setMimeData(data);
        return true;
    }
    case PreviewKind::Table:
        if (!_model)
            return false;
        // The TSV follows the current sort order, because to_tsv reads rows as shown.
        clipboard->setText(_model->to_tsv());
        return true;
    case PreviewKind::Html: {
        auto* data = new QMimeData();
        data->setHtml(QString::fromUtf8(preview.data));
        // The plain text is the text view's rendering, so pasting as plain text gives the visible
        // text rather than markup.
        data->setText(text_view->toPlainText());
        clipboard->setMimeData(data);
        return true;
    }
    case PreviewKind::Markdown:
        // Markdown is copied as its source text.
        clipboard->setText(QString::fromUtf8(preview.data));
        return true;
    case PreviewKind::Note:
        break;
    }
    return false;
}

bool PreviewView::save_to(const QString& path, QString* error) const {
    if (_current < 0) {
        if (error)
            *error = QStringLiteral("没有可保存的预览");
        return false;
    }
    const NodePreview& preview = _previews[_current];
    QByteArray bytes = preview.data;
    // Only non-PNG images are converted; PNG images and all other kinds are written as they came.
    if (preview.kind == PreviewKind::Image && preview.format != QStringLiteral("png")) {
        // Saved as PNG whatever it came as, as the suffix says.
        QImage image;
        if (!image.loadFromData(preview.data)) {
            if (error)
                *error = QStringLiteral("图像数据已损坏");
            return false;
        }
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was. The error text comes from the save file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void PreviewView::_save_with_dialog() {
    const QString suffix = save_suffix();
    // The suffix is empty when no preview is shown, and then there is nothing to save.
    if (suffix.isEmpty())
        return;
    // Worked example: suffix "png" gives a filter headed with "PNG" and matching *.png.
    const QString filter = QStringLiteral("%1 文件 (*.%2)").arg(suffix.toUpper(), suffix);
    // Suggests the sanitised node name in the home directory, e.g. "My_node_1.png".
    const QString suggested = QDir::home().filePath(file_safe(_name) + QLatin1Char('.') + suffix);
    QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存预览"), suggested, filter);
    if (path.isEmpty())
        return;
    // The suffix is appended when missing, checked case-insensitively, so "chart" becomes
    // "chart.png" while "chart.PNG" is kept.
    if (!path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        path += QLatin1Char('.') + suffix;
    QString error;
    if (!save_to(path, &error))
        QMessageBox::warning(this, QStringLiteral("保存预览"),
                             QStringLiteral("保存预览失败：") + error);
}

} // namespace orvane
