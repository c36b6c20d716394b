#pragma once

#include "core/nodes/param_value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What a node's result looks like, beside its text: an image, a drawing, a table or a page,
// made in the node interpreter through the display protocol of notebooks (and adapters for the
// common data libraries), written as files into the run's temporary folder and read back here.
namespace orvane {

enum class PreviewKind {
    Image,    // PNG or JPEG bytes
    Svg,      // SVG text
    Table,    // CSV text, UTF-8, header row first
    Html,     // an HTML fragment
    Markdown, // Markdown text
    Note,     // no preview: only the note says why
};

struct NodePreview {
    PreviewKind kind = PreviewKind::Note;
    QByteArray data;
    QString format; // "png" or "jpeg" for an image
    // One line shown with the preview: what a limit left out, or why there is none.
    QString note;

    bool is_image() const { return kind == PreviewKind::Image; }
};

using NodePreviews = QList<NodePreview>;

// How much of a result a preview may hold; beyond it the preview is cut (or left out) with a
// note saying so.
struct PreviewLimits {
    qint64 image_bytes = qint64(20) * 1024 * 1024;
    qint64 table_cells = 1000000;
};

// The settings keys of the limits, and the limits they hold (the defaults when a stored value
// is missing or unusable).
inline const QString PREVIEW_IMAGE_MB_KEY = QStringLiteral("previews.max_image_mb");
inline const QString PREVIEW_TABLE_CELLS_KEY = QStringLiteral("previews.max_table_cells");

// The suffix of the file a preview is written to: png or jpg (by its format), svg, csv, html or
// md; empty for a note.
QString preview_file_suffix(const NodePreview& preview);

// "image", "svg", "table", "html", "markdown", "note": the kinds as scripts and files name them.
QString preview_kind_name(PreviewKind kind);
std::optional<PreviewKind> preview_kind_from_name(const QString& name);

// The Python definitions that make previews, for a generated script:
//   _orvane_previews(value, folder, stem, limits) -> a list of entries
//       {'kind', 'file', 'format', 'note'}, each naming a file written into `folder` whose name
//       starts with `stem`; `limits` is {'image_bytes': int, 'table_cells': int}. Never raises
//       and never prints; a display method that raises gives an entry of kind 'note'.
QString preview_code();

// The Python literal of `limits` for _orvane_previews.
QString preview_limits_literal(const PreviewLimits& limits);

// Reads the previews a script listed in `entries` from `folder` and removes their files. An
// entry whose file is missing or unreadable becomes a note; an image larger than the limit
// (twice over: the script already keeps to it) is refused with a note.
NodePreviews read_previews(const ParamValue& entries, const QString& folder,
                           const PreviewLimits& limits);

// The table of a loop's or multithread node's collected results: one row per iteration or
// element ("序号" first), one column per key when every result is a map, else one "结果" column;
// cut to `table_cells` cells with a note. Nothing (an empty list) for no results.
NodePreviews collected_results_previews(const ParamValue& results, qint64 table_cells);

// One line naming every note of `previews` ("" when none has one).
QString preview_notes(const NodePreviews& previews);

} // namespace orvane
