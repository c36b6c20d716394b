#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The Python packages a custom node's code needs beyond the standard library, and the names
// under which pip installs them. Plugin files carry these names from one installation to
// another, so a name read from a file is outside input until dependency_name_error clears it.
namespace orvane {

// Top-level names of the standard library; a module in it is never a dependency.
extern const QSet<QString> PYTHON_STDLIB;

// Top-level module names imported anywhere in the source (inside functions too): "import a.b"
// gives "a", "from x.y import z" gives "x", a relative import's dots are dropped and a from-import
// of dots alone adds nothing. A source that does not parse gives the empty set.
QSet<QString> extract_imports_from_source(const QString& source_code);

// Keeps the names that are non-empty, do not begin with "." and are not in PYTHON_STDLIB.
QSet<QString> filter_third_party_packages(const QSet<QString>& names);

// The name pip installs a module under: a known install name, else the name in lower case.
QString normalize_package_name(const QString& name);

// A node's dependencies, sorted.
QStringList node_dependencies(const QString& source_code);

// Why `requirement` may not be handed to pip, or an empty string when it may: a distribution
// name (letters, digits, ".", "_", "-", beginning with a letter or digit) optionally followed
// by version clauses such as "==1.2" or ">=1,<2". Options, paths, URLs, archives and anything
// with whitespace or shell characters are refused, and so is any requirement on pip, setuptools
// or wheel: they install everything else, and a plugin must not downgrade or replace them.
QString dependency_name_error(const QString& requirement);

// A name as Python's repr shows it between its quotes: the backslash, line breaks, tabs, control
// and format characters, separators other than the space, and the single quote escaped, so that
// one name can never look like two and no hidden character stays hidden.
QString escaped_name(const QString& name);

// "U+0430" for each distinct character outside ASCII, in the order they appear: a Cyrillic "а"
// looks like a Latin "a" once shown.
QStringList non_ascii_code_points(const QString& name);

// The distribution part of a requirement in pip's comparable form ("Py_YAML>=6" -> "py-yaml").
QString canonical_distribution_name(const QString& requirement);

} // namespace orvane
