#pragma once

#include <QString>

// Keeps the custom nodes across runs in custom_nodes.json in the storage folder. Records that a
// load skips (unsafe, invalid, a name already taken, a failing definition) are held in memory
// and written back unchanged by the next save, so a stored node is never dropped without the
// user asking for it. Used from the GUI thread (or the thread of a headless run) only.
namespace orvane {

// The file's path; the storage folder is created when missing.
QString get_storage_path();

// Writes the nodes of every custom category, then the records kept from the last load.
bool save_custom_nodes();

// Registers every stored node that reads, passes the safety check and evaluates; false only
// when the file itself cannot be read or is not a list of records.
bool load_custom_nodes();

// Keeps every stored record without loading any, so that a save when automatic loading is off
// does not empty the file.
void keep_stored_custom_nodes();

} // namespace orvane
