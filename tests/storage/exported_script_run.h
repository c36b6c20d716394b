#pragma once

#include "test_support.h"
#include "values/json_reader.h"

#include <QFile>
#include <QProcess>

// Running an exported script for real, with the system Python, and reading back what its main
// function held at its end.
namespace orvane::testing {

// Runs an exported script under the node interpreter and hands back what its main function
// held at its end: every node's entry ("results") and the loops' and multithread nodes'
// collected lists ("aggregates"), with what the script printed.
inline const char* CAPTURE = R"PY(
import json, runpy, sys
captured = {}
def watch(frame, event, arg):
    if event == 'return' and frame.f_code.co_name == 'main' and frame.f_back is not None \
            and frame.f_back.f_code.co_filename == sys.argv[1]:
        captured.update(frame.f_locals)
sys.setprofile(watch)
runpy.run_path(sys.argv[1], run_name='__main__')
sys.setprofile(None)
out = {'results': captured.get('results', {}),
       'aggregates': {k: v for k, v in captured.items()
                      if k.startswith(('loop_result_', 'thread_result_'))}}
print('@@CAPTURED@@' + json.dumps(out, ensure_ascii=False, default=str))
)PY";

struct ScriptRun {
    int exit_code = -1;
    QString out;
    Json captured;
};

// `script_arguments` follow the script's path on its command line.
inline ScriptRun run_exported(const QString& script_path, const QString& work,
                              const QStringList& script_arguments = {}) {
    const QString capture = work + QStringLiteral("/capture.py");
    QFile file(capture);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(CAPTURE);
    file.close();
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{capture, script_path} + script_arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    ScriptRun run;
    run.exit_code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    const qsizetype at = run.out.indexOf(QStringLiteral("@@CAPTURED@@"));
    if (at >= 0)
        run.captured = read_json(run.out.mid(at + 12).trimmed().toStdString()).value_or(Json());
    return run;
}

} // namespace orvane::testing
