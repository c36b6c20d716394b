/*
 * Builds node result previews on the Python side and reads them back on the C++ side. PREVIEW_CODE
 * is Python source, handed out by preview_code. Its _orvane_previews turns one result into at most
 * one entry: it tries library adapters first (matplotlib, PIL, numpy, pandas), then notebook
 * display methods, then plain list tables, and writes the data into a file in a folder.
 * preview_limits_literal renders the limits that code reads. read_previews takes the entries back,
 * reads each named file, deletes it and returns its bytes. collected_results_previews builds a CSV
 * table directly from a list of results, and preview_notes joins the notes of a preview list.
 */
#include "core/engine/node_preview.h"

#include "core/nodes/python_literal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace orvane {

namespace {

// Only names of its own reach the script's namespace; every library is imported where it is
// used, and only the libraries whose types a value already is (a node that never touched
// matplotlib does not pay for its import).
const char* const PREVIEW_CODE = R"PY(
import sys as _orvane_sys
import os as _orvane_os


def _orvane_size_text(size):
    if size >= 1024 * 1024:
        return '%.1f MB' % (size / (1024.0 * 1024.0))
    if size >= 1024:
        return '%.1f KB' % (size / 1024.0)
    return '%d B' % size


def _orvane_one_line(text, limit=200):
    text = ' '.join(str(text).split())
    return text if len(text) <= limit else text[:limit - 1] + '…'


def _orvane_failure_text(error):
    try:
        return _orvane_one_line('%s: %s' % (type(error).__name__, error))
    except Exception:
        return type(error).__name__


def _orvane_write_file(folder, name, data):
    path = _orvane_os.path.join(folder, name)
    if isinstance(data, str):
        data = data.encode('utf-8', 'replace')
    with open(path, 'wb') as out:
        out.write(data)
    return name


def _orvane_png_of_pixels(pixels):
    # A PNG of a numpy uint8 array (H x W, H x W x 3 or H x W x 4) without PIL.
    import numpy
    import struct
    import zlib
    height, width = pixels.shape[0], pixels.shape[1]
    channels = 1 if pixels.ndim == 2 else pixels.shape[2]
    color = {1: 0, 3: 2, 4: 6}[channels]
    rows = numpy.ascontiguousarray(pixels).reshape(height, width * channels)
    raw = numpy.zeros((height, width * channels + 1), dtype=numpy.uint8)
    raw[:, 1:] = rows

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))
    header = struct.pack('>IIBBBBB', width, height, 8, color, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(raw.tobytes(), 6)) + chunk(b'IEND', b''))


def _orvane_shrunk_image(data, limit):
    # The image scaled down until its PNG fits under `limit`; None without PIL or when the
    # data is no image PIL reads.
    try:
        import io
        from PIL import Image
        image = Image.open(io.BytesIO(data))
        image.load()
    except Exception:
        return None
    width, height = image.size
    if image.mode not in ('1', 'L', 'LA', 'RGB', 'RGBA', 'P'):
        image = image.convert('RGBA')
    scale = min(1.0, (float(limit) / max(len(data), 1)) ** 0.5)
    for _ in range(8):
        scale *= 0.8
        size = (max(1, int(width * scale)), max(1, int(height * scale)))
        smaller = image.resize(size)
        buffer = io.BytesIO()
        smaller.save(buffer, format='PNG')
        if buffer.tell() <= limit:
            return buffer.getvalue(), size, (width, height)
    return None


_ORVANE_IMAGE_MAGIC = {'png': b'\x89PNG\r\n\x1a\n', 'jpeg': b'\xff\xd8'}


def _orvane_image_preview(data, fmt, folder, stem, limits):
    if isinstance(data, str):
        import base64
        data = base64.b64decode(data)
    if not isinstance(data, (bytes, bytearray)) or not bytes(data).startswith(
            _ORVANE_IMAGE_MAGIC[fmt]):
        return {'kind': 'note', 'note': '图像数据无效：不是 %s 图像' % fmt.upper()}
    data = bytes(data)
    note = ''
    if len(data) > limits['image_bytes']:
        shrunk = _orvane_shrunk_image(data, limits['image_bytes'])
        if shrunk is None:
            return {'kind': 'note', 'note': '图像过大（%s），超过预览上限 %s，未显示' % (
                _orvane_size_text(len(data)), _orvane_size_text(limits['image_bytes']))}
        note = '图像过大（%s，%d×%d），已缩小为 %d×%d 显示' % (
            _orvane_size_text(len(data)), shrunk[2][0], shrunk[2][1], shrunk[1][0], shrunk[1][1])
        data, fmt = shrunk[0], 'png'
    name = _orvane_write_file(folder, stem + ('.png' if fmt == 'png' else '.jpg'), data)
    return {'kind': 'image', 'format': fmt, 'file': name, 'note': note}


def _orvane_text_preview(kind, text, folder, stem, limits):
    if isinstance(text, (bytes, bytearray)):
        text = bytes(text).decode('utf-8', 'replace')
    if not isinstance(text, str):
        return {'kind': 'note', 'note': '预览数据无效：%s 不是文本' % kind}
    data = text.encode('utf-8', 'replace')
    if len(data) > limits['image_bytes']:
        return {'kind': 'note', 'note': '预览过大（%s），超过预览上限 %s，未显示' % (
            _orvane_size_text(len(data)), _orvane_size_text(limits['image_bytes']))}
    suffix = {'svg': '.svg', 'html': '.html', 'markdown': '.md'}[kind]
    return {'kind': kind, 'file': _orvane_write_file(folder, stem + suffix, data), 'note': ''}


def _orvane_cell_text(value):
    if value is None:
        return ''
    if isinstance(value, str):
        return value
    try:
        return str(value)
    except Exception as error:
        return '<%s>' % _orvane_failure_text(error)


def _orvane_table_preview(header, rows, row_count, folder, stem, limits):
    import csv
    columns = max(1, len(header))
    kept = max(1, limits['table_cells'] // columns)
    note = ''
    if row_count > kept:
        note = '表格共 %d 行 × %d 列，超过预览上限 %d 个单元格，只显示前 %d 行' % (
            row_count, len(header), limits['table_cells'], kept)
    name = stem + '.csv'
    with open(_orvane_os.path.join(folder, name), 'w', encoding='utf-8', newline='') as out:
        writer = csv.writer(out, lineterminator='\n')
        writer.writerow([_orvane_cell_text(cell) for cell in header])
        for index, row in enumerate(rows):
            if index >= kept:
                break
            writer.writerow([_orvane_cell_text(cell) for cell in row])
    return {'kind': 'table', 'file': name, 'note': note,
            'rows': min(row_count, kept), 'columns': len(header)}


def _orvane_module_type(module, name):
    loaded = _orvane_sys.modules.get(module)
    return getattr(loaded, name, None) if loaded is not None else None


def _orvane_adapted_preview(value, folder, stem, limits):
    # Library types that have no display method of their own, or whose own form is not the
    # one worth showing. None when the value is none of them.
    module = type(value).__module__ or ''
    root = module.split('.')[0]
    if root == 'matplotlib':
        figure_type = _orvane_module_type('matplotlib.figure', 'Figure')
        axes_type = _orvane_module_type('matplotlib.axes', 'Axes')
        figure = None
        if figure_type is not None and isinstance(value, figure_type):
            figure = value
        elif axes_type is not None and isinstance(value, axes_type):
            figure = value.figure
        if figure is not None:
            import io
            buffer = io.BytesIO()
            figure.savefig(buffer, format='png')
            return _orvane_image_preview(buffer.getvalue(), 'png', folder, stem, limits)
    if root == 'PIL':
        image_type = _orvane_module_type('PIL.Image', 'Image')
        if image_type is not None and isinstance(value, image_type):
            import io
            buffer = io.BytesIO()
            image = value
            if image.mode not in ('1', 'L', 'LA', 'I', 'RGB', 'RGBA', 'P'):
                image = image.convert('RGBA')
            image.save(buffer, format='PNG')
            return _orvane_image_preview(buffer.getvalue(), 'png', folder, stem, limits)
    if root == 'numpy':
        array_type = _orvane_module_type('numpy', 'ndarray')
        if array_type is not None and isinstance(value, array_type):
            shape = value.shape
            if value.dtype.name == 'uint8' and value.size > 0 and (
                    len(shape) == 2 or (len(shape) == 3 and shape[2] in (1, 3, 4))):
                pixels = value[:, :, 0] if len(shape) == 3 and shape[2] == 1 else value
                return _orvane_image_preview(_orvane_png_of_pixels(pixels), 'png', folder,
                                             stem, limits)
            if value.dtype.kind in 'biuf' and len(shape) in (1, 2) and value.size > 0:
                table = value.reshape(-1, 1) if len(shape) == 1 else value
                kept = max(1, limits['table_cells'] // max(1, table.shape[1]))
                header = [str(i) for i in range(table.shape[1])]
                return _orvane_table_preview(header, table[:kept].tolist(), table.shape[0],
                                             folder, stem, limits)
    if root == 'pandas':
        frame_type = _orvane_module_type('pandas', 'DataFrame')
        series_type = _orvane_module_type('pandas', 'Series')
        if series_type is not None and isinstance(value, series_type):
            value = value.to_frame(name=value.name if value.name is not None else '值')
        if frame_type is not None and isinstance(value, frame_type):
            columns = max(1, len(value.columns) + 1)
            kept = max(1, limits['table_cells'] // columns)
            index_name = value.index.name
            header = ['' if index_name is None else index_name] + [
                _orvane_cell_text(column) for column in value.columns]
            part = value.iloc[:kept]
            rows = ([index] + list(row) for index, row in zip(
                part.index.tolist(), part.itertuples(index=False, name=None)))
            return _orvane_table_preview(header, rows, len(value), folder, stem, limits)
    return None


_ORVANE_DISPLAY_METHODS = (
    ('_repr_png_', 'image/png'), ('_repr_jpeg_', 'image/jpeg'),
    ('_repr_svg_', 'image/svg+xml'), ('_repr_html_', 'text/html'),
    ('_repr_markdown_', 'text/markdown'))


def _orvane_mime_preview(mime, data, folder, stem, limits):
    if isinstance(data, tuple) and len(data) == 2:
        data = data[0]
    if mime == 'image/png':
        return _orvane_image_preview(data, 'png', folder, stem, limits)
    if mime == 'image/jpeg':
        return _orvane_image_preview(data, 'jpeg', folder, stem, limits)
    kind = {'image/svg+xml': 'svg', 'text/html': 'html', 'text/markdown': 'markdown'}[mime]
    return _orvane_text_preview(kind, data, folder, stem, limits)


def _orvane_protocol_preview(value, folder, stem, limits):
    # The display protocol of notebooks: a bundle of forms, else the richest single form.
    kind = type(value)
    if isinstance(value, type):
        return None
    if getattr(kind, '_repr_mimebundle_', None) is not None:
        try:
            bundle = value._repr_mimebundle_(include=None, exclude=None)
        except TypeError:
            bundle = value._repr_mimebundle_()
        except Exception as error:
            return {'kind': 'note', 'note': '预览出错：_repr_mimebundle_ 抛出 ' +
                    _orvane_failure_text(error)}
        if isinstance(bundle, tuple) and len(bundle) == 2:
            bundle = bundle[0]
        if isinstance(bundle, dict):
            for _, mime in _ORVANE_DISPLAY_METHODS:
                if bundle.get(mime) is not None:
                    return _orvane_mime_preview(mime, bundle[mime], folder, stem, limits)
    for method, mime in _ORVANE_DISPLAY_METHODS:
        if getattr(kind, method, None) is None:
            continue
        try:
            data = getattr(value, method)()
        except Exception as error:
            return {'kind': 'note', 'note': '预览出错：%s 抛出 %s' % (
                method, _orvane_failure_text(error))}
        if data is not None:
            return _orvane_mime_preview(mime, data, folder, stem, limits)
    return None


def _orvane_plain_preview(value, folder, stem, limits):
    # Plain data that reads as a table: a list of maps, or a list of equal-length lists.
    if not isinstance(value, (list, tuple)) or not value:
        return None
    if all(isinstance(row, dict) for row in value):
        header = []
        seen = set()
        for row in value:
            for key in row:
                try:
                    fresh = key not in seen
                except TypeError:
                    return None
                if fresh:
                    seen.add(key)
                    header.append(key)
        if not header:
            return None
        rows = ([row.get(key) for key in header] for row in value)
        return _orvane_table_preview(header, rows, len(value), folder, stem, limits)
    if all(isinstance(row, (list, tuple)) for row in value):
        width = len(value[0])
        if width == 0 or any(len(row) != width for row in value):
            return None
        header = [str(i) for i in range(width)]
        return _orvane_table_preview(header, value, len(value), folder, stem, limits)
    return None


def _orvane_previews(value, folder, stem, limits):
    # The previews of one result, as entries naming the files written into `folder`. Never
    # raises and never prints: whatever goes wrong becomes a one-line note.
    if value is None or isinstance(value, (bool, int, float, complex, str, bytes)):
        return []
    import contextlib
    import io
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            for make in (_orvane_adapted_preview, _orvane_protocol_preview,
                         _orvane_plain_preview):
                entry = make(value, folder, stem, limits)
                if entry is not None:
                    return [entry]
    except Exception as error:
        return [{'kind': 'note', 'note': '预览出错：' + _orvane_failure_text(error)}]
    return []

)PY";

} // namespace

// Only an image format of exactly 'jpeg' gives jpg; every other image format gives png, matching
// the Python side, which names only jpeg files .jpg. Notes carry no file and get an empty suffix.
QString preview_file_suffix(const NodePreview& preview) {
    switch (preview.kind) {
    case PreviewKind::Image:
        return preview.format == QStringLiteral("jpeg") ? QStringLiteral("jpg")
                                                        : QStringLiteral("png");
    case PreviewKind::Svg:
        return QStringLiteral("svg");
    case PreviewKind::Table:
        return QStringLiteral("csv");
    case PreviewKind::Html:
        return QStringLiteral("html");
    case PreviewKind::Markdown:
        return QStringLiteral("md");
    case PreviewKind::Note:
        break;
    }
    return QString();
}

// These are the names the Python entries carry under 'kind'. Note, and any value outside the
// listed cases, fall through to 'note'.
QString preview_kind_name(PreviewKind kind) {
    switch (kind) {
    case PreviewKind::Image:
        return QStringLiteral("image");
    case PreviewKind::Svg:
        return QStringLiteral("svg");
    case PreviewKind::Table:
        return QStringLiteral("table");
    case PreviewKind::Html:
        return QStringLiteral("html");
    case PreviewKind::Markdown:
        return QStringLiteral("markdown");
    case PreviewKind::Note:
        break;
    }
    return QStringLiteral("note");
}

// Inverts preview_kind_name by trying each of the six kinds in turn. A name that matches none
// gives nullopt, which makes read_previews skip the entry.
std::optional<PreviewKind> preview_kind_from_name(const QString& name) {
    for (PreviewKind kind : {PreviewKind::Image, PreviewKind::Svg, PreviewKind::Table,
                             PreviewKind::Html, PreviewKind::Markdown, PreviewKind::Note})
        if (preview_kind_name(kind) == name)
            return kind;
    return std::nullopt;
}

// Decoded as UTF-8 because the Python text holds non-ASCII note texts. Every name the code
// defines, including its sys and os imports, starts with _orvane_ or _ORVANE_, so it can share a
// namespace with node code. _orvane_previews returns [] for None and plain scalars, silences
// stdout while it tries, and turns any exception into a note entry.
QString preview_code() {
    return QString::fromUtf8(PREVIEW_CODE);
}

// Renders the dict that the Python helpers index as limits['image_bytes'] and
// limits['table_cells']. Zero or negative limits are raised to 1, so the Python divisions and size
// comparisons work on positive numbers. For example, limits of 0 and 5000 give {'image_bytes': 1,
// 'table_cells': 5000}. image_bytes caps both image and text files; table_cells divided by the
// column count gives the rows kept.
QString preview_limits_literal(const PreviewLimits& limits) {
    return QStringLiteral("{'image_bytes': %1, 'table_cells': %2}")
        .arg(qMax<qint64>(1, limits.image_bytes))
        .arg(qMax<qint64>(1, limits.table_cells));
}

namespace {

// Empty when the key is absent or its value is not a string, so a malformed field reads like a
// missing one.
QString text_of(const ParamValue& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                : QString();
}

// Only the note is set; every other field keeps NodePreview's defaults.
NodePreview note_preview(const QString& note) {
    NodePreview preview;
    preview.note = note;
    return preview;
}

} // namespace

// Entries that are not objects, or that name no known kind, are skipped silently. Notes pass
// through without a file. Every other entry's file is read, then removed, whether or not the read
// succeeds. Input that is not an array gives no previews.
NodePreviews read_previews(const ParamValue& entries, const QString& folder,
                           const PreviewLimits& limits) {
    NodePreviews previews;
    if (!entries.is_array())
        return previews;
    const QDir dir(folder);
    for (const ParamValue& entry : entries) {
        if (!entry.is_object())
            continue;
        const std::optional<PreviewKind> kind = preview_kind_from_name(text_of(entry, "kind"));
        if (!kind)
            continue;
        // kind, note and format are copied for every kind. Format matters only to images, where
        // preview_file_suffix reads it.
        NodePreview preview;
        preview.kind = *kind;
        preview.note = text_of(entry, "note");
        preview.format = text_of(entry, "format");
        if (*kind == PreviewKind::Note) {
            previews << preview;
            continue;
        }
        // Only a plain name inside the run's folder: nothing else is ever read or removed.
        const QString name = text_of(entry, "file");
        // Rejects empty names and names with a directory part: for 'sub/a.png', fileName gives
        // 'a.png', so the names differ. Names starting with a dot, such as '..' or '.x', are
        // rejected too. Each rejection becomes a note rather than being dropped.
        if (name.isEmpty() || name != QFileInfo(name).fileName() ||
            name.startsWith(QLatin1Char('.'))) {
            previews << note_preview(QStringLiteral("预览文件无效"));
            continue;
        }
        QFile file(dir.filePath(name));
        // The cap is twice the larger of the image byte limit and 64 bytes per table cell. With
        // image_bytes 1000000 and table_cells 5000, the cap is 2 × max(1000000, 320000) = 2000000
        // bytes. A larger file is deleted unread. A missing file reports size 0, passes this test,
        // then fails to open.
        if (file.size() > 2 * qMax<qint64>(limits.image_bytes, limits.table_cells * 64)) {
            file.remove();
            previews << note_preview(QStringLiteral("预览过大，未显示"));
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            previews << note_preview(QStringLiteral("无法读取预览文件：") + file.errorString());
            continue;
        }
        // The file is removed right after reading, so each preview file is consumed once.
        preview.data = file.readAll();
        file.close();
        file.remove();
        previews << preview;
    }
    return previews;
}

namespace {

// Quotes a cell only when it holds a comma, double quote, CR or LF, and doubles any inner quotes:
// a"b becomes "a""b".
QByteArray csv_cell(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') ||
        bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

// Null gives an empty cell, and a string gives its raw text without quotes. Anything else is shown
// as Python would display it.
QString cell_text(const ParamValue& value) {
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return to_python_display(value);
}

} // namespace

// Builds a table preview in C++ from a list of collected results. A leading numbering column
// counts from 1. A non-array or empty input gives no previews at all, not even a note.
NodePreviews collected_results_previews(const ParamValue& results, qint64 table_cells) {
    if (!results.is_array() || results.empty())
        return {};
    // A single non-object result switches the whole table to the one-column form, which holds each
    // whole result.
    const bool maps = std::all_of(results.begin(), results.end(),
                                  [](const ParamValue& v) { return v.is_object(); });
    // Keys keep first-seen order across rows, so a key that first appears in the third row comes
    // after all keys of the first two.
    QList<std::string> keys;
    if (maps)
        for (const ParamValue& row : results)
            for (auto it = row.begin(); it != row.end(); ++it)
                if (!keys.contains(it.key()))
                    keys << it.key();
    // columns includes the numbering column, and kept is how many rows fit in table_cells. With 3
    // keys and table_cells 100, columns is 4 and kept is 25. kept is at least 1 even when
    // table_cells is 0 or negative.
    const qint64 columns = 1 + (maps ? keys.size() : 1);
    const qint64 rows = qint64(results.size());
    const qint64 kept = std::max<qint64>(1, std::max<qint64>(1, table_cells) / columns);
    // The header goes through csv_cell like the data, so a key holding a comma is quoted.
    QByteArray csv = csv_cell(QStringLiteral("序号"));
    if (maps)
        for (const std::string& key : keys)
            csv += ',' + csv_cell(QString::fromStdString(key));
    else
        csv += ',' + csv_cell(QStringLiteral("结果"));
    csv += '\n';
    // Only the first kept rows are written; the rows past them only show up in the note.
    for (qint64 i = 0; i < std::min(rows, kept); ++i) {
        const ParamValue& row = results[size_t(i)];
        // Numbering counts from 1, while the results are indexed from 0.
        csv += QByteArray::number(i + 1);
        if (maps)
            for (const std::string& key : keys)
                csv += ',' + csv_cell(cell_text(row.value(key, ParamValue())));
        else
            csv += ',' + csv_cell(cell_text(row));
        csv += '\n';
    }
    NodePreview preview;
    preview.kind = PreviewKind::Table;
    preview.data = csv;
    // The note reports table_cells as passed, before the clamp to 1, and its column count includes
    // the numbering column.
    if (rows > kept)
        preview.note =
            QStringLiteral("表格共 %1 行 × %2 列，超过预览上限 %3 个单元格，只显示前 %4 行")
                .arg(rows)
                .arg(columns)
                .arg(table_cells)
                .arg(kept);
    return {preview};
}

// Joins the distinct non-empty notes in first-seen order with a full-width semicolon, so a note
// repeated by several previews appears once.
QString preview_notes(const NodePreviews& previews) {
    QStringList notes;
    for (const NodePreview& preview : previews)
        if (!preview.note.isEmpty() && !notes.contains(preview.note))
            notes << preview.note;
    return notes.join(QStringLiteral("；"));
}

} // namespace orvane
