#pragma once
// The program's entry: options, environment, Qt's messages, type registration and the
// application object.

namespace kvgui {

/// What main() does: answers --help and --version, or runs the application; the exit status.
int runMain(int argc, char **argv);

} // namespace kvgui
