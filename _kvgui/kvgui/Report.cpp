/*
 * reportProblem logs and then writes standard error, so a silenced log still leaves the message
 * visible.
 */
#include "kvgui/Report.h"

#include "common/Log.h"

#include <iostream>

namespace kvgui {

void tellStandardError(const std::string &message)
{
    std::cerr << "kvgui: " << message << std::endl;
}

void reportProblem(const std::string &message)
{
    common::Log(common::LogLevel::Warning) << message;
    tellStandardError(message);
}

} // namespace kvgui
