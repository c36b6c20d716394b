/*
 * Exposes CSV bytes as a table model without parsing them up front. The constructor records the
 * byte offset of every record, splitting only at line breaks outside quotes, and _record splits
 * one record into cells on demand. _row maps a shown row through the sort order to a record,
 * skipping the header at record 0, and caches the split cells. sort() builds that order from every
 * row's key and then sends layout-change signals. cell, data and to_tsv all read through the same
 * mapping, so they follow the shown order.
 */
#include "ui/widgets/preview_table_model.h"

#include <algorithm>

namespace orvane {

namespace {

// Rows split recently; the view asks for every cell of a row several times per paint.
constexpr int ROW_CACHE_SIZE = 512;

} // namespace

PreviewTableModel::PreviewTableModel(const QByteArray& csv, QObject* parent)
    : QAbstractTableModel(parent), _csv(csv) {
    // A line break inside quotes belongs to the cell, not to the table.
    bool quoted = false;
    qsizetype start = 0;
    const qsizetype size = _csv.size();
    const char* bytes = _csv.constData();
    // Worked example: "a,b\n1,2\n" records starts 0 and 4 at its two breaks and ends with start 8
    // equal to size, so 8 is appended as the end entry. That gives _starts 0, 4, 8 and rowCount 1.
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\n' && !quoted) {
            _starts << start;
            start = i + 1;
        }
    }
    // One past the end of the last record: its line break, or the end of a text without one.
    if (start < size) {
        // With no final line break, e.g. "a,b\n1,2", the last record starts at 4 and the end entry
        // becomes size+1 = 8. _record's "next start minus one" rule then still lands on the end of
        // the text.
        _starts << start;
        _starts << size + 1;
    } else {
        _starts << start;
    }
    // Empty text leaves a single entry, so there is no header and there are zero columns. The
    // column count comes from the header alone.
    if (_starts.size() > 1) {
        _header = _record(0);
        _columns = int(_header.size());
    }
}

QStringList PreviewTableModel::_record(int record) const {
    QStringList cells;
    // Valid records run from 0 to _starts.size()-2, because the last entry only marks the end.
    if (record < 0 || record + 1 >= _starts.size())
        return cells;
    qsizetype end = _starts[record + 1] - 1; // the line break
    const qsizetype begin = _starts[record];
    // The clamp covers the size+1 end entry.
    end = std::min(end, _csv.size());
    // Drops the carriage return of a CRLF line ending.
    if (end > begin && _csv.at(end - 1) == '\r')
        --end;
    QByteArray cell;
    bool quoted = false;
    for (qsizetype i = begin; i < end; ++i) {
        const char c = _csv.at(i);
        if (quoted) {
            if (c == '"') {
                // Inside quotes, a doubled quote is one literal quote. A single quote ends the
                // quoted part, and any text after it still joins the same cell.
                if (i + 1 < end && _csv.at(i + 1) == '"') {
                    cell += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // Each cell's bytes are decoded from UTF-8 separately, once the cell is complete.
            cells << QString::fromUtf8(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    // The last cell has no trailing comma, so it is added here; an empty record therefore yields
    // one empty cell.
    cells << QString::fromUtf8(cell);
    return cells;
}

const QStringList& PreviewTableModel::_row(int row) const {
    // Shown row r reads data row _order[r], plus one to skip the header. value() falls back to r
    // itself when the order has no such entry.
    const int record = (_order.isEmpty() ? row : _order.value(row, row)) + 1;
    auto it = _cache.constFind(record);
    if (it == _cache.constEnd()) {
        // When full, the whole cache is dropped instead of one entry. Hold the returned reference
        // only until the next _row call, which may clear or grow the hash.
        if (_cache.size() >= ROW_CACHE_SIZE)
            _cache.clear();
        it = _cache.insert(record, _record(record));
    }
    return *it;
}

int PreviewTableModel::rowCount(const QModelIndex& parent) const {
    // Two entries of _starts are not data rows: the header's and the end marker.
    return parent.isValid() ? 0 : std::max(0, int(_starts.size()) - 2);
}

int PreviewTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : _columns;
}

QString PreviewTableModel::cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= _columns)
        return QString();
    return _row(row).value(column);
}

QVariant PreviewTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const QString text = cell(index.row(), index.column());
    if (role == Qt::ToolTipRole)
        return text.size() > 40 ? QVariant(text) : QVariant();
    return text;
}

QVariant PreviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return _header.value(section);
    // Row headers number shown positions from 1, so after a sort they no longer match the rows'
    // places in the text.
    return section + 1;
}

void PreviewTableModel::sort(int column, Qt::SortOrder order) {
    // Column -1, meaning no sort indicator, returns here and leaves the current order unchanged.
    if (column < 0 || column >= _columns)
        return;
    const int rows = rowCount();
    QList<QString> keys(rows);
    QList<double> numbers(rows);
    bool numeric = true;
    for (int row = 0; row < rows; ++row) {
        // Keys are read by data row straight from the text, not through _order, so the indices
        // sorted in `shown` are data rows.
        keys[row] = _record(row + 1).value(column);
        if (numeric) {
            bool ok = false;
            numbers[row] = keys[row].toDouble(&ok);
            // One cell that is not a number, including an empty one, switches the whole column to
            // text comparison and stops further parsing.
            numeric = ok;
        }
    }
    QList<int> shown(rows);
    for (int row = 0; row < rows; ++row)
        shown[row] = row;
    const bool ascending = order == Qt::AscendingOrder;
    // stable_sort keeps rows with equal keys in their text order.
    if (numeric)
        std::stable_sort(shown.begin(), shown.end(), [&](int a, int b) {
            return ascending ? numbers[a] < numbers[b] : numbers[b] < numbers[a];
        });
    else
        std::stable_sort(shown.begin(), shown.end(), [&](int a, int b) {
            const int compared = QString::localeAwareCompare(keys[a], keys[b]);
            return ascending ? compared < 0 : compared > 0;
        });
    // The layout signals bracket the order change so attached views query every row again.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    _order = shown;
    _cache.clear();
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString PreviewTableModel::to_tsv() const {
    const auto clean = [](QString text) {
        return text.replace(QLatin1Char('\t'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    QString out;
    QStringList cells;
    for (const QString& name : _header)
        cells << clean(name);
    out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int row = 0; row < rowCount(); ++row) {
        cells.clear();
        const QStringList& values = _row(row);
        // The column count comes from the header, so short rows are padded with empty fields and
        // extra cells are left out.
        for (int column = 0; column < _columns; ++column)
            cells << clean(values.value(column));
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

} // namespace orvane
