/*
 * Keeps one process-wide font state in a function-local static: the size setting, a change counter
 * and the bold Arial fonts for node names and signs built from that size. Changing the size
 * rebuilds both fonts and bumps the counter. Readers get references to the cached fonts. A
 * container's name font is built afresh on each call from the current size. Relaying text handles
 * function nodes before containers, because containers fit themselves around their members.
 */
#include "core/graphics/canvas_fonts.h"

#include "core/graphics/container_node_item.h"
#include "core/graphics/simple_node_item.h"

#include <QGraphicsItem>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

struct CanvasFonts {
    int size = DEFAULT_CANVAS_FONT_SIZE;
    int generation = 0;
    QFont name = make(DEFAULT_CANVAS_FONT_SIZE);
    // At the default size this integer arithmetic gives 10 * 8 / 10 = 8, the same value the
    // rounding in set_canvas_font_size gives for 10.
    QFont sign = make(DEFAULT_CANVAS_FONT_SIZE * 8 / 10);

    static QFont make(int points) {
        // The size is clamped to at least 1 point.
        QFont font(QStringLiteral("Arial"), std::max(1, points), QFont::Bold);
        return font;
    }
};

CanvasFonts& fonts() {
    static CanvasFonts state;
    return state;
}

// The largest container name that fits the fixed header with its margins.
constexpr qreal MAX_CONTAINER_NAME_POINTS = 15;

} // namespace

int canvas_font_size() {
    return fonts().size;
}

bool set_canvas_font_size(int points) {
    CanvasFonts& state = fonts();
    // Non-positive sizes and the current size are refused, so the generation counts only real
    // changes.
    if (points <= 0 || points == state.size)
        return false;
    state.size = points;
    ++state.generation;
    state.name = CanvasFonts::make(points);
    // The sign font is 80% of the name font, rounded: 13 gives 10.4, so 10; 7 gives 5.6, so 6.
    state.sign = CanvasFonts::make(int(std::lround(points * 0.8)));
    return true;
}

int canvas_font_generation() {
    return fonts().generation;
}

const QFont& node_name_font() {
    return fonts().name;
}

const QFont& node_sign_font() {
    return fonts().sign;
}

QFont container_name_font() {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    // The size scales from 13 points at the default setting: a setting of 12 gives 15.6, which is
    // capped at 15, and a setting of 8 gives 10.4.
    const qreal points = 13.0 * canvas_font_size() / DEFAULT_CANVAS_FONT_SIZE;
    font.setPointSizeF(std::min(points, MAX_CONTAINER_NAME_POINTS));
    return font;
}

void lay_out_canvas_text(const QList<QGraphicsItem*>& items) {
    // Nodes first: the containers fit themselves around their members afterwards.
    QList<ContainerNodeItem*> containers;
    for (QGraphicsItem* item : items) {
        if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item))
            node->lay_out_text();
        else if (auto* container = dynamic_cast<ContainerNodeItem*>(item))
            containers.append(container);
    }
    for (ContainerNodeItem* container : std::as_const(containers))
        container->lay_out_text();
}

} // namespace orvane
