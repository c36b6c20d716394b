#pragma once

#include <QStringList>

// The saves of the exit sequence: the custom nodes (when automatic saving is on) and the
// settings, with the lines that frame them. The window runs them while it is still on screen, so
// that a failure can be shown to the user; the process's exit routine runs them when the window
// never did.
namespace orvane {

// Runs the saves once; a later call does nothing and returns an empty list. The result names
// each save that failed, one line each ("设置: {cause}").
QStringList cleanup_application();

// Whether cleanup_application has run.
bool cleanup_application_done();

} // namespace orvane
