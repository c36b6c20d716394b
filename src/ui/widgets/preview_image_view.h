#pragma once

#include <QGraphicsView>

class QGraphicsScene;

// An image or SVG drawing of a preview: fitted into the view at first, zoomed with the wheel
// around the mouse, shown at its own size (1:1) by a double click and fitted again by the next.
namespace orvane {

class PreviewImageView : public QGraphicsView {
    Q_OBJECT
public:
    explicit PreviewImageView(QWidget* parent = nullptr);

    // False (and nothing shown) when the data is no image or drawing Qt can read.
    bool show_image(const QByteArray& data);
    bool show_svg(const QByteArray& data);
    void clear_picture();

    // Fits the whole picture into the view / shows it at its own size.
    void fit_picture();
    void show_actual_size();
    bool is_fitted() const { return _fitted; }
    // Screen pixels per picture pixel.
    qreal zoom() const;
    // The picture as an image (an SVG drawing rendered at its own size); null when none.
    QImage picture() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QGraphicsScene* _scene;
    bool _fitted = true;
    QImage _image;
    QByteArray _svg;
};

} // namespace orvane
