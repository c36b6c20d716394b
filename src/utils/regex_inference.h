#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Deriving a Python regular expression from examples: ready-made templates, inference from a
// sample line whose wanted parts are marked with square brackets, and a keyword lookup for a
// short description. Pure text work; nothing here runs a regular expression engine of Python.
namespace orvane {

struct RegexTemplate {
    QString name;
    QString pattern;
};

// The templates in the order their buttons are shown.
const std::vector<RegexTemplate>& REGEX_TEMPLATES();

// The sample text as lines: split at line breaks, each line trimmed, empty lines dropped.
QStringList regex_sample_lines(const QString& sample);

// The text with a backslash before every character that has a meaning in a pattern (and
// before white space), so that the pattern matches the text literally.
QString escape_regex_literal(const QString& text);

// The pattern of the first keyword row that the description contains (ASCII letters compared
// without case); empty when none does.
QString regex_from_description(const QString& description);

// The pattern for the values one marker stood for.
QString regex_value_pattern(const QStringList& values);

// Builds a pattern from a target in which the wanted parts are marked as [value]: the fixed
// text escaped, every marker a capture group whose pattern is inferred from the values the
// sample lines hold at its place. Empty when the target has no marker.
QString regex_from_marked_target(const QString& target, const QStringList& sample_lines);

// What the generator button produces: the marked inference when the target holds both "[" and
// "]", otherwise the description lookup. Empty when neither gives a pattern.
QString generate_regex(const QString& target, const QStringList& sample_lines);

} // namespace orvane
