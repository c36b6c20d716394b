#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

// A table preview (CSV text, header row first) as a model for QTableView. The text is kept as
// it came; one pass notes where each row starts, and a row is split into cells only when the
// view asks for it, so a table of a hundred thousand rows opens at once and scrolls smoothly.
// Sorting by a column orders the rows by that column's cells (as numbers when every cell is
// one) without touching the text.
namespace orvane {

class PreviewTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PreviewTableModel(const QByteArray& csv, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The cell at (row, column) as shown, after any sorting; "" outside the table.
    QString cell(int row, int column) const;
    QStringList header() const { return _header; }
    // The table as shown, tab-separated, header first; tabs and line breaks inside cells
    // become spaces.
    QString to_tsv() const;

private:
    // The cells of the record'th record of the text (0 is the header).
    QStringList _record(int record) const;
    const QStringList& _row(int row) const;

    QByteArray _csv;
    QList<qsizetype> _starts; // where each record starts; one past the last holds the end
    QStringList _header;
    int _columns = 0;
    QList<int> _order; // shown row -> data row; empty: the text's order
    mutable QHash<int, QStringList> _cache;
};

} // namespace orvane
