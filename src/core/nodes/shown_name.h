#pragma once

#include <QString>

namespace orvane {

// A name (of a node, loop, multithread node, group or category) as it is printed: the
// characters Python's repr would escape inside a string are escaped the same way (a line break
// as \n, a backslash as \\, other unprintable characters as \xNN, \uNNNN or \UNNNNNNNN),
// so a name can never end a console or log line or imitate another one. Quotes stay as they
// are. Stored names are never changed; only what is printed.
QString shown_name(const QString& name);

} // namespace orvane
