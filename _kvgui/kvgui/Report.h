#pragma once
// What the user must hear of even when the log is off: a failure to start, and a problem that
// makes the program show something else than the user configured (a profile that does not
// load, a configured profile that is not there, a project that does not load).
#include <string>

namespace kvgui {

/// Writes "kvgui: " and message as one line to standard error, whatever the log's sink.
void tellStandardError(const std::string &message);

/// Logs message at level Warning and tells it on standard error.
void reportProblem(const std::string &message);

} // namespace kvgui
