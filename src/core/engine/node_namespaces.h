#pragma once

#include <QString>
#include <QStringList>

// Every script the engine writes (the plain batch script, the loop script, the element script,
// the exported script) runs each node's source in a namespace of its own: two nodes that both
// define `K`, or functions or helpers of the same name, cannot replace each other's. The source
// stays in the script as it was written, in a raw text literal, so that the script remains
// readable.
namespace orvane {

// The lines that define the script's `_node_namespace(label, source)` helper, once per script,
// before the first node block. They need nothing imported.
QStringList node_namespace_helper_lines();

// `{binding} = _node_namespace('{label}', r'''{source}''')['{func_name}']`, over the lines of
// the source, at the left margin.
QString node_namespace_block(const QString& binding, const QString& label, const QString& source,
                             const QString& func_name);

// The Python literal that gives back `source` exactly, with a line feed at its end: a raw
// triple-quoted literal with the text as written when that is exact, else an escaped literal.
// A raw literal starts with a line feed that the helper drops.
QString python_source_literal(const QString& source);

} // namespace orvane
