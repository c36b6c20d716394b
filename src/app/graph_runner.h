#pragma once

#include <QString>

// `orvane run PATH.json`: loads a saved graph into a scene that no view shows and runs it as the
// toolbar's run command does, printing every console message to standard output.
namespace orvane {

// Exit statuses of a headless run.
enum RunExitStatus { RUN_OK = 0, RUN_NODE_FAILED = 1, RUN_LOAD_FAILED = 2 };

int run_saved_graph(int argc, char** argv, const QString& path);

} // namespace orvane
