// The merivane commands that move distortions in and out as pictures:
// `export` (distortion mesh to ST map or displacement map) and `import`
// (map to distortion mesh).
#pragma once

#include <string>

#include "cli_args.h"

namespace mvtool {

extern const CommandSpec kExportCommand;
extern const CommandSpec kImportCommand;

// True for the command names below.
bool IsMapCommand(const std::string &command);

// Runs `merivane export ...` or `merivane import ...` (argv[1] is the
// command) and returns the exit code: 0 done, 1 a problem with the files,
// 2 a malformed command line, 130 cancelled with Ctrl-C. Messages go to
// stderr, the summary to stdout.
int RunMapCommand(int argc, char **argv);

}  // namespace mvtool
