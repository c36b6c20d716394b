#pragma once

#include <QObject>
#include <QString>

// What the catalogue tells the rest of the program when it changes: whoever shows nodes of a
// type that was missing (the canvas's placeholders) listens here, so that loading a custom node,
// creating one or importing a plugin makes those nodes real without a restart.
namespace orvane {

class NodeLibraryEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A node type was put into the catalogue (new, or replaced under the same name).
    void node_type_added(const QString& name);
};

// The one notifier of the process-wide catalogue; GUI thread only, like the catalogue.
NodeLibraryEvents& node_library_events();

} // namespace orvane
