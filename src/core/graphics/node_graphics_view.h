#pragma once

#include <QGraphicsView>

// The canvas view of the main window's scene.
namespace orvane {

class NodeGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    explicit NodeGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);
};

} // namespace orvane
