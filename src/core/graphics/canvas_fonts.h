#pragma once

#include <QFont>
#include <QList>

class QGraphicsItem;

// The fonts of the text drawn on the canvas. They follow the interface font size setting: at the
// default size (10 points) a node's name is bold Arial 10, its signs bold Arial 8 and a
// container's name bold Arial 13.
namespace orvane {

inline constexpr int DEFAULT_CANVAS_FONT_SIZE = 10;

// The interface font size in points the canvas text is drawn at.
int canvas_font_size();
// Changes the size; returns false when it was already that size. Items already on a canvas keep
// their layout until `lay_out_canvas_text` runs over them.
bool set_canvas_font_size(int points);
// Counts the changes of size, so that text laid out earlier knows when it is stale.
int canvas_font_generation();

const QFont& node_name_font();
const QFont& node_sign_font();
// A container's header is fixed in height: its name grows with the setting only as far as the
// header holds it.
QFont container_name_font();

// Lays out again the text of these items (node sizes, their ports and wires, container names
// and the containers around the nodes) after the size changed.
void lay_out_canvas_text(const QList<QGraphicsItem*>& items);

} // namespace orvane
