#pragma once

#include "core/engine/node_import_check.h"

#include <QString>
#include <QStringList>
#include <vector>

// Keeps the custom nodes across runs in custom_nodes.json in the storage folder. Records that a
// load skips (unsafe, invalid, a name already taken, a failing definition) are held in memory
// and written back unchanged by the next save, so a stored node is never dropped without the
// user asking for it. Used from the GUI thread (or the thread of a headless run) only.
namespace orvane {

// The file's path; the storage folder is created when missing.
QString get_storage_path();

// The outcome of writing the file. Tested as a truth value it is `ok`.
struct CustomNodeSave {
    bool ok = false;
    int count = 0;        // records written
    QString path;         // the file
    QString error;        // why it failed (empty on success)
    bool skipped = false; // automatic saving is off; nothing was written

    explicit operator bool() const { return ok; }
};

// Writes every custom node (those of the custom categories and those filed under a built-in
// category), then the records kept from the last load. Atomic: a failed write leaves the old
// file whole. A failure is printed in the error colour.
CustomNodeSave save_custom_nodes();

// The save after a custom node was created, edited, renamed, re-categorised, deleted or
// imported, so that a kill at any moment loses nothing; skipped (ok) when the setting
// nodes.auto_save_custom_nodes is off.
CustomNodeSave save_custom_nodes_after_change();

// Registers every stored node that reads (one top-level function) and passes the safety check;
// false only when the file itself cannot be read or is not a list of records. The sources are
// read from their syntax trees and never run.
bool load_custom_nodes();

// A stored record the last load did not register, and why.
struct StoredNodeProblem {
    QString name;
    QString reason;
};
const std::vector<StoredNodeProblem>& stored_node_problems();
// One console line per problem, for the window's console.
QStringList stored_node_problem_lines();

// "成功加载 N 个自定义节点", with the count of records that did not load when there are any.
QString custom_node_load_summary();

// For the window's console once it exists: a line per stored record that did not load (or
// the reason the file could not be read) and the load summary.
void report_custom_nodes_in_console();

// Looks up the modules of every custom node in the catalogue in the node interpreter, in one
// child process.
NodeImportReport check_custom_node_imports();

// Keeps every stored record without loading any, so that a save when automatic loading is off
// does not empty the file.
void keep_stored_custom_nodes();

} // namespace orvane
