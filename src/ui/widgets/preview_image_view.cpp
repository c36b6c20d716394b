/*
 * Shows one decoded image or SVG drawing in a graphics scene whose scene rect is the picture's
 * bounds. An empty rect means nothing is shown, and then fitting and wheel zoom do nothing.
 * _fitted tracks fit mode: loading a picture, a resize while fitted, and a double click from 1:1
 * all refit, while wheel zoom and 1:1 clear it. The decoded image or the raw SVG bytes are kept so
 * picture() can return a raster copy.
 */
#include "ui/widgets/preview_image_view.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QPainter>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <cmath>

namespace orvane {

namespace {

// Each 120-unit wheel notch scales by this factor, and a zoom outside MIN_ZOOM to MAX_ZOOM is
// refused.
constexpr qreal ZOOM_STEP = 1.15;
constexpr qreal MIN_ZOOM = 0.02;
constexpr qreal MAX_ZOOM = 40.0;

} // namespace

PreviewImageView::PreviewImageView(QWidget* parent)
    : QGraphicsView(parent), _scene(new QGraphicsScene(this)) {
    setScene(_scene);
    setRenderHint(QPainter::SmoothPixmapTransform, true);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setAlignment(Qt::AlignCenter);
    setToolTip(QStringLiteral("滚轮缩放，双击在原始大小与适应窗口之间切换"));
}

void PreviewImageView::clear_picture() {
    _scene->clear();
    _image = QImage();
    _svg.clear();
    // With no items left, resetting the rect leaves it empty, which wheelEvent and fit_picture
    // test.
    _scene->setSceneRect(QRectF());
}

bool PreviewImageView::show_image(const QByteArray& data) {
    clear_picture();
    QImage image;
    if (!image.loadFromData(data))
        return false;
    _image = image;
    auto* item = _scene->addPixmap(QPixmap::fromImage(image));
    item->setTransformationMode(Qt::SmoothTransformation);
    _scene->setSceneRect(item->boundingRect());
    fit_picture();
    return true;
}

bool PreviewImageView::show_svg(const QByteArray& data) {
    clear_picture();
    // The scene is the renderer's parent, and the item only shares the renderer.
    auto* renderer = new QSvgRenderer(data, _scene);
    if (!renderer->isValid()) {
        delete renderer;
        return false;
    }
    _svg = data;
    auto* item = new QGraphicsSvgItem();
    item->setSharedRenderer(renderer);
    _scene->addItem(item);
    _scene->setSceneRect(item->boundingRect());
    fit_picture();
    return true;
}

void PreviewImageView::fit_picture() {
    _fitted = true;
    resetTransform();
    if (!_scene->sceneRect().isEmpty())
        fitInView(_scene->sceneRect(), Qt::KeepAspectRatio);
}

void PreviewImageView::show_actual_size() {
    _fitted = false;
    resetTransform();
}

// Reads the horizontal scale only. The code here scales only uniformly (scale with equal factors
// and KeepAspectRatio fits), so this value holds for both axes.
qreal PreviewImageView::zoom() const {
    return transform().m11();
}

QImage PreviewImageView::picture() const {
    if (!_image.isNull())
        return _image;
    if (_svg.isEmpty())
        return QImage();
    QSvgRenderer renderer(_svg);
    // An SVG with no declared size is rendered at 512 by 512.
    const QSize size = renderer.defaultSize().isEmpty() ? QSize(512, 512) : renderer.defaultSize();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

void PreviewImageView::wheelEvent(QWheelEvent* event) {
    if (_scene->sceneRect().isEmpty())
        return;
    // Worked example: one notch forward gives steps 1 and factor 1.15, so zoom 1.0 becomes 1.15.
    // Two notches back give 1.15^-2, about 0.756. Smaller deltas give fractional steps.
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    const qreal factor = std::pow(ZOOM_STEP, steps);
    const qreal next = zoom() * factor;
    // A step that would leave the range is dropped whole rather than clamped, so the zoom stays
    // where it was.
    if (next < MIN_ZOOM || next > MAX_ZOOM)
        return;
    _fitted = false;
    scale(factor, factor);
    event->accept();
}

void PreviewImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (_fitted)
        show_actual_size();
    else
        fit_picture();
    event->accept();
}

void PreviewImageView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    // In fit mode the picture is refitted to the new size; after a wheel zoom or 1:1 the transform
    // is kept.
    if (_fitted)
        fit_picture();
}

} // namespace orvane
