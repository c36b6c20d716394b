#include "core/nodes/builtin_nodes.h"

// Placeholder until the sources are written.
namespace orvane {

const QHash<QString, QString>& BUILTIN_NODE_SOURCE() {
    static const QHash<QString, QString> sources;
    return sources;
}

QString builtin_display_source(const QString&) { return QString(); }
QString builtin_docstring(const QString&) { return QString(); }

} // namespace orvane
