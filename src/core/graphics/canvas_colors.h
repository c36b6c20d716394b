#pragma once

#include <QColor>

// The theme colours that canvas items read on every paint, looked up through the theme service
// once per theme and then served from a table. A theme switch is noticed on the next read.
// GUI thread only.
namespace orvane {

enum class CanvasColor {
    NODE_BG,
    NODE_BG_SELECTED,
    NODE_BORDER,
    NODE_TEXT,
    NODE_RUNNING,
    NODE_RUNNING_BORDER,
    NODE_ERROR,
    NODE_ERROR_BORDER,
    NODE_ERROR_TEXT,
    INPUT_PORT,
    OUTPUT_PORT,
    PORT_BORDER,
    CONNECTION,
    SELECTION,
    COUNT
};

const QColor& canvas_color(CanvasColor key);

// The text of a running node, in both themes: the running fills are light yellows on which the
// dark theme's white text cannot be read.
inline const QColor RUNNING_TEXT_COLOR{0x21, 0x21, 0x21};

} // namespace orvane
