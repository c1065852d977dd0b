#include "common/Exception.h"

namespace common {

std::string withoutLocation(const std::string &text)
{
    if (text.empty() || text.front() != '[')
        return text;
    const std::size_t end = text.find("]: ");
    return end == std::string::npos ? text : text.substr(end + 3);
}

std::string failureReason(const std::exception &e)
{
    if (const auto *communication = dynamic_cast<const CommunicationException *>(&e);
        communication != nullptr && !communication->reason().empty())
        return communication->reason();
    return withoutLocation(e.what());
}

std::string currentFailureReason()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return failureReason(e);
    } catch (...) {
        return "unknown error";
    }
}

} // namespace common
