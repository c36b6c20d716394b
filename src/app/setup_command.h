#pragma once

// `orvane setup install|uninstall|info [--version V] [--target-dir D]`: prepares, removes or
// describes the node interpreter without a window. Exit status 0 on success, 1 on failure,
// 2 for wrong arguments.
namespace orvane {

// `argv[1]` is "setup"; the rest are the sub-command's arguments.
int run_setup_command(int argc, char** argv);

} // namespace orvane
