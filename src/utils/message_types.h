#pragma once

#include <QString>
#include <QTextCharFormat>

// Console message types: "normal", "error", "warning", "info", "success", "debug", "system".
// Each type has a look (theme colour, boldness); plain printed text gets its type from its wording.
namespace orvane {

// The character format of a message type, with the current theme's colour. Unknown types look
// like "normal".
QTextCharFormat get_message_format(const QString& type);

// The type a plain printed text is shown with: "error", "warning", "success", "system" or
// "normal". "info" and "debug" are never detected; they only come from typed printing.
QString detect_message_type(const QString& text);

} // namespace orvane
