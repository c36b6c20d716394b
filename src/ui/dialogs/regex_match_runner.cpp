/*
 * Runs a pattern over sample lines in a child Python interpreter and turns its answer into a
 * RegexMatchOutcome. The pattern and lines go into one JSON payload that the script reads back,
 * and the script prints either a syntax error or the list of matches. Time-out, stop, start
 * failure and crash are checked in that order before the answer is read.
 */
#include "ui/dialogs/regex_match_runner.h"

#include "core/engine/child_process.h"
#include "core/nodes/python_literal.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

namespace orvane {

namespace {

// The child answers with one line of JSON (ASCII only, so no encoding can garble it).
const char* const MATCH_SCRIPT = R"PY(import json
import re

payload = json.loads(%1)
try:
    compiled = re.compile(payload["pattern"])
except Exception as error:
    print(json.dumps({"syntax_error": str(error) or type(error).__name__}))
    raise SystemExit(0)
matches = []
for line in payload["lines"]:
    for match in compiled.finditer(line):
        if compiled.groups == 0:
            matches.append(match.group(0))
        elif compiled.groups == 1:
            matches.append(match.group(1) or "")
        else:
            matches.append(" | ".join(group or "" for group in match.groups()))
print(json.dumps({"matches": matches}))
)PY";

// Status keeps its default of Failed, so only the reason needs setting.
RegexMatchOutcome failed(const QString& reason) {
    RegexMatchOutcome outcome;
    outcome.error = reason;
    return outcome;
}

} // namespace

RegexMatchOutcome run_regex_matches(const QString& python_exe, const QString& pattern,
                                    const QStringList& lines, int timeout_ms,
                                    const StopToken* stop) {
    Json payload = {{"pattern", pattern.toStdString()}, {"lines", Json::array()}};
    for (const QString& line : lines)
        payload["lines"].push_back(line.toStdString());
    // The JSON text, passed through python_string_repr, replaces %1 in the script, where
    // json.loads reads it back.
    const QString script =
        QString::fromUtf8(MATCH_SCRIPT)
            .arg(QString::fromStdString(python_string_repr(write_json(payload))));
    const ChildResult result = run_python_script(
        python_exe, script, QStringLiteral("orvane_regex_"), QString(), timeout_ms, stop);
    RegexMatchOutcome outcome;
    // A time-out or stop is reported before start and crash checks, and never with an error text.
    if (result.timed_out) {
        outcome.status = RegexMatchOutcome::Status::TimedOut;
        return outcome;
    }
    if (result.stopped) {
        outcome.status = RegexMatchOutcome::Status::Stopped;
        return outcome;
    }
    if (!result.started)
        return failed(result.error);
    if (result.crashed)
        return failed(crash_report(result));
    // Only the last non-empty output line is parsed, so for output "note\n{...}\n" the reader sees
    // "{...}".
    const QString last_line = result.std_out.trimmed().section(QLatin1Char('\n'), -1);
    const std::optional<Json> answer = read_json(last_line.toStdString());
    // A non-zero exit, text that is not JSON, or JSON that is not an object all fail, with stderr
    // as the reason or stdout when stderr is empty.
    if (result.exit_code != 0 || !answer || !answer->is_object()) {
        const QString details = result.std_err.trimmed();
        return failed(details.isEmpty() ? result.std_out.trimmed() : details);
    }
    if (answer->contains("syntax_error")) {
        outcome.status = RegexMatchOutcome::Status::SyntaxError;
        outcome.error = QString::fromStdString(answer->at("syntax_error").get<std::string>());
        return outcome;
    }
    outcome.status = RegexMatchOutcome::Status::Matched;
    // A missing "matches" key reads as an empty array, which the dialog shows as no matches.
    for (const Json& match : answer->value("matches", Json::array()))
        outcome.matches << QString::fromStdString(match.get<std::string>());
    return outcome;
}

} // namespace orvane
