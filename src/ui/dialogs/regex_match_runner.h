#pragma once

#include "core/engine/stop_token.h"

#include <QString>
#include <QStringList>

// Runs a regular expression over sample lines in a short-lived node interpreter, so that the
// matches are exactly what the regex extraction node will find, and so that a pattern that
// backtracks without end is ended by a time-out instead of hanging the editor.
namespace orvane {

inline constexpr int REGEX_TEST_TIMEOUT_MS = 5000;

struct RegexMatchOutcome {
    enum class Status { Matched, SyntaxError, TimedOut, Stopped, Failed };
    Status status = Status::Failed;
    // Every match of every line in order: the whole match without groups, the group's text with
    // one group, the groups' texts joined by " | " with more (a group that took no part is
    // empty text).
    QStringList matches;
    QString error; // the compiler's message for SyntaxError, the reason for Failed
};

RegexMatchOutcome run_regex_matches(const QString& python_exe, const QString& pattern,
                                    const QStringList& lines, int timeout_ms,
                                    const StopToken* stop = nullptr);

} // namespace orvane
