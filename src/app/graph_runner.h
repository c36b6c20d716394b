#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// `orvane run PATH.json` and `orvane export PATH.json OUT.py`: read a saved graph into a model,
// then run it as the toolbar's run command does or export it as the toolbar's export command
// does, printing every console message to standard output. Neither needs a display: the
// program is a core application, with no GUI platform and no canvas.
namespace orvane {

// Exit statuses of a headless run.
enum RunExitStatus { RUN_OK = 0, RUN_NODE_FAILED = 1, RUN_LOAD_FAILED = 2 };

// What `orvane run` was given: the graph; with --dask-scheduler ADDRESS (or
// --dask-scheduler=ADDRESS) the scheduler for this run (nullopt: the setting's); with
// --previews FOLDER (or --previews=FOLDER) the folder that every node's previews are written
// into after the run, one file each ("<node id>-<node name>.png|.jpg|.svg|.csv|.html|.md"),
// with one line printed per file.
struct RunArguments {
    QString graph_path;
    std::optional<QString> dask_scheduler;
    QString previews_dir;
};

// The arguments after "run"; nullopt when they are not one graph and each option at most once.
std::optional<RunArguments> parse_run_arguments(const QStringList& arguments);

int run_saved_graph(int argc, char** argv, const RunArguments& arguments);

// `orvane export GRAPH.json OUT.py`: loads the graph as `orvane run` does and writes it as a
// stand-alone Python script. 0 when written, RUN_LOAD_FAILED when the graph cannot be loaded,
// 1 when writing fails.
int export_saved_graph(int argc, char** argv, const QString& graph_path, const QString& out_path);

} // namespace orvane
