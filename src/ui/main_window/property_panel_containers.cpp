// The editors of the loop and multithread containers. Every change goes through the container's
// checking setter, so the item keeps only valid settings; the loop previews show what it stored.

#include "ui/main_window/property_panel.h"

#include "core/graphics/canvas_commands.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "ui/main_window/property_panel_texts.h"
#include "ui/main_window/wide_spin_box.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace orvane {

namespace {

// Action names recorded with each edit of a loop's or multithread node's settings.
const QString LOOP_EDIT_TEXT = QStringLiteral("修改循环设置");
const QString THREAD_EDIT_TEXT = QStringLiteral("修改多线程设置");

WideSpinBox* add_spin_box(QGroupBox* group, const QString& label, qint64 minimum, qint64 maximum,
                          qint64 value, const QString& tooltip = QString()) {
    group->layout()->addWidget(new QLabel(label, group));
    auto* spin = new WideSpinBox(group);
    // A stored setting outside the editor's usual range (from a graph file) is what the preview
    // and the run use, so the range grows to show it as it is.
    spin->setRange(std::min(minimum, value), std::max(maximum, value));
    // Set before any connection exists, so filling in the stored value records no edit. For
    // example, a stored start of 20000 with the usual -10000 to 10000 gives a range of -10000 to
    // 20000, so setValue keeps 20000 instead of clamping it.
    spin->setValue(value);
    if (!tooltip.isEmpty())
        spin->setToolTip(tooltip);
    group->layout()->addWidget(spin);
    return spin;
}

QTextEdit* add_text_field(QGroupBox* group, int max_height, const QString& text) {
    auto* field = new QTextEdit(group);
    field->setAcceptRichText(false);
    field->setMaximumHeight(max_height);
    // The text is filled before the caller connects textChanged, so showing the stored text
    // changes nothing on the node.
    field->setPlainText(text);
    group->layout()->addWidget(field);
    return field;
}

} // namespace

LoopNodeItem* PropertyPanel::_current_loop(const QString& loop_type) const {
    auto* loop = qgraphicsitem_cast<LoopNodeItem*>(_live_current_node_item());
    // A loop of the other kind counts as absent, so a range editor never writes into a list loop.
    return loop && loop->loop_type() == loop_type ? loop : nullptr;
}

MultithreadNodeItem* PropertyPanel::_current_multithread() const {
    return qgraphicsitem_cast<MultithreadNodeItem*>(_live_current_node_item());
}

void PropertyPanel::_show_loop_editors(QGraphicsItem* item) {
    auto* loop = qgraphicsitem_cast<LoopNodeItem*>(item);
    if (!loop)
        return;
    // The handlers below capture no item pointer. Each looks up the current loop again through the
    // liveness check, so an edit never reaches a deleted item.
    _remove_param_widgets();
    _set_current_node_item(loop);
    const bool range = loop->loop_type() == LoopNodeItem::LOOP_TYPE_RANGE;
    doc_view->setPlainText(range ? range_loop_documentation(true) : list_loop_documentation(true));
    source_view->setPlainText(LOOP_SOURCE_TEXT);
    _set_error_views_visible(false);

    auto* group =
        new QGroupBox(range ? QStringLiteral("循环参数") : QStringLiteral("列表数据"), param_area);
    // Constructed with the group as parent, the layout is installed on the group, and the helpers
    // reach it through group->layout().
    new QVBoxLayout(group);
    if (range) {
        WideSpinBox* start =
            add_spin_box(group, QStringLiteral("最小值:"), -10000, 10000, loop->range_start(),
                         QStringLiteral("循环起始值（包含）"));
        WideSpinBox* end = add_spin_box(group, QStringLiteral("最大值:"), -10000, 10000,
                                        loop->range_end(), QStringLiteral("循环结束值（不包含）"));
        WideSpinBox* step = add_spin_box(group, QStringLiteral("步长:"), 1, 1000,
                                         loop->range_step(), QStringLiteral("每次迭代的增量"));
        // Each entry pairs a spin box with its member-function setter and the field name recorded
        // with the edit, so the three connections share one handler body.
        struct Setter {
            WideSpinBox* spin;
            void (LoopNodeItem::*set)(const ParamValue&);
            QString field;
        };
        const QList<Setter> setters = {
            {start, &LoopNodeItem::set_range_start, QStringLiteral("range_start")},
            {end, &LoopNodeItem::set_range_end, QStringLiteral("range_end")},
            {step, &LoopNodeItem::set_range_step, QStringLiteral("range_step")}};
        for (const Setter& setter : setters) {
            connect(setter.spin, &WideSpinBox::valueChanged, this, [this, setter](qint64 value) {
                if (LoopNodeItem* current = _current_loop(LoopNodeItem::LOOP_TYPE_RANGE)) {
                    // The state is captured before the setter runs, so the edit is recorded
                    // against the settings as they were.
                    const ParamValue before = node_state(current);
                    (current->*setter.set)(value);
                    record_node_edit(current, before, setter.field, LOOP_EDIT_TEXT);
                    _refresh_range_preview();
                }
            });
        }
        // Assigned after _remove_param_widgets set it to null, so preview_label() returns this
        // loop's label until the next rebuild.
        _preview_label = new QLabel(group);
        _preview_label->setStyleSheet(QStringLiteral("color: #4CAF50; font-size: 12px;"));
        // Wrapped, so that a long preview never makes the panel wider than its dock.
        _preview_label->setWordWrap(true);
        group->layout()->addWidget(_preview_label);
        // Filled once now, then again after each accepted change.
        _refresh_range_preview();
    } else {
        group->layout()->addWidget(new QLabel(QStringLiteral("JSON 列表数据:"), group));
        QTextEdit* field = add_text_field(group, 150, loop->list_data());
        field->setPlaceholderText(QStringLiteral("例如：[\"apple\", \"banana\", \"orange\"]"));
        connect(field, &QTextEdit::textChanged, this, [this, field] {
            if (LoopNodeItem* current = _current_loop(LoopNodeItem::LOOP_TYPE_LIST)) {
                const ParamValue before = node_state(current);
                // Every text change, each keystroke included, stores the whole text and records
                // its own edit.
                current->set_list_data(field->toPlainText().toStdString());
                record_node_edit(current, before, QStringLiteral("list_data"), LOOP_EDIT_TEXT);
                _refresh_list_preview();
            }
        });
        _preview_label = new QLabel(group);
        _preview_label->setStyleSheet(QStringLiteral("color: #2196F3; font-size: 12px;"));
        _preview_label->setWordWrap(true);
        group->layout()->addWidget(_preview_label);
        _refresh_list_preview();
    }
    param_layout->addWidget(group);
    param_layout->addStretch();
}

void PropertyPanel::_refresh_range_preview() {
    // Returns without doing anything when no range loop is shown or no label exists, for example
    // after a switch to another node.
    LoopNodeItem* loop = _current_loop(LoopNodeItem::LOOP_TYPE_RANGE);
    if (!loop || !_preview_label)
        return;
    const qint64 count = loop->iteration_count();
    // The count comes first because it decides how many leading iterator values are requested for
    // the preview text.
    _preview_label->setText(
        range_preview_text(count, loop->first_iterator_values(range_preview_length(count))));
}

void PropertyPanel::_refresh_list_preview() {
    LoopNodeItem* loop = _current_loop(LoopNodeItem::LOOP_TYPE_LIST);
    if (!loop || !_preview_label)
        return;
    _preview_label->setText(list_preview_text(loop->list_data()));
}

void PropertyPanel::_show_multithread_editors(QGraphicsItem* item) {
    auto* node = qgraphicsitem_cast<MultithreadNodeItem*>(item);
    if (!node)
        return;
    _set_current_node_item(node);
    doc_view->setPlainText(multithread_documentation());
    source_view->setPlainText(MULTITHREAD_SOURCE_TEXT);
    _set_error_views_visible(false);
    // This also sets _preview_label to null; a multithread node has no live preview label.
    _remove_param_widgets();

    auto* group = new QGroupBox(QStringLiteral("多线程参数"), param_area);
    new QVBoxLayout(group);
    group->layout()->addWidget(new QLabel(QStringLiteral("输入列表（JSON 格式）："), group));
    QTextEdit* input = add_text_field(group, 80, node->input_list());
    connect(input, &QTextEdit::textChanged, this, [this, input] {
        if (MultithreadNodeItem* current = _current_multithread()) {
            const ParamValue before = node_state(current);
            current->set_input_list(input->toPlainText().toStdString());
            record_node_edit(current, before, QStringLiteral("input_list"), THREAD_EDIT_TEXT);
        }
    });

    WideSpinBox* threads =
        add_spin_box(group, QStringLiteral("线程数量："), 1, 999999, node->thread_count());
    connect(threads, &WideSpinBox::valueChanged, this, [this](qint64 value) {
        if (MultithreadNodeItem* current = _current_multithread()) {
            const ParamValue before = node_state(current);
            current->set_thread_count(value);
            record_node_edit(current, before, QStringLiteral("thread_count"), THREAD_EDIT_TEXT);
        }
    });

    group->layout()->addWidget(new QLabel(QStringLiteral("返回顺序："), group));
    auto* order = new QComboBox(group);
    order->addItems({MultithreadNodeItem::ORDER_INPUT, MultithreadNodeItem::ORDER_COMPLETION});
    // Set before the connection, so showing the stored order records no edit.
    order->setCurrentText(node->return_order());
    connect(order, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (MultithreadNodeItem* current = _current_multithread()) {
            const ParamValue before = node_state(current);
            current->set_return_order(text.toStdString());
            record_node_edit(current, before, QStringLiteral("return_order"), THREAD_EDIT_TEXT);
        }
    });
    group->layout()->addWidget(order);
    param_layout->addWidget(group);
}

} // namespace orvane
