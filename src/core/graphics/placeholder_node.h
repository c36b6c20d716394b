#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QGraphicsItem;

// Placeholders: function nodes whose type the catalogue does not know (a custom node that failed
// to load, a plugin not installed here, a misspelt name in a hand-edited file). They keep their
// position, parameter values and wires so that saving the canvas never destroys them, are drawn
// in the error colours with the missing type, and a run that reaches one fails naming the type.
// When the type appears in the catalogue they turn into the real node in place.
namespace orvane {

class SimpleNodeItem;

// Whether the node is a placeholder: it has no catalogue function behind it.
bool is_placeholder(const SimpleNodeItem* node);

// Gives a placeholder the ports its file named: inputs and outputs in the order given.
void setup_placeholder_ports(SimpleNodeItem* node, const QStringList& inputs,
                             const QStringList& outputs);

// Turns every placeholder of `type` among `items` into the real node of the catalogue's current
// entry: ports from the function, the stored parameter values over its defaults, every wire
// whose port the function has reconnected (the others are removed, with a line). Returns how
// many placeholders changed; 0 while the catalogue still lacks the type.
int upgrade_placeholders(const QList<QGraphicsItem*>& items, const QString& type);

// The line shown for a placeholder and the run failure of one.
QString missing_type_message(const QString& type);

} // namespace orvane
