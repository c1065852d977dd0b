/*
 * Reads from a device through receiveAnyData. receiveAllData gathers pieces until the buffer is
 * full or a read returns 0. purge drains whatever is waiting, dumping each piece at TraceLo.
 */
#include "common/ICommDev.h"

#include "common/Log.h"

namespace common {

int ICommDev::receiveAllData(void *buffer, int length, int timeoutMs)
{
    auto *bytes = static_cast<char *>(buffer);
    int total = 0;
    while (total < length) {
        const int received = receiveAnyData(bytes + total, length - total, timeoutMs);
        // A read of 0 ends the loop, so the returned total may be below length.
        if (received == 0)
            break;
        total += received;
    }
    return total;
}

void ICommDev::purge()
{
    purge(5);
}

void ICommDev::purge(int timeoutMs)
{
    char buffer[64];
    const std::string prefix = "SOCKET(PURG) " + getDescription() + " << ";
    for (;;) {
        const int received = receiveAnyData(buffer, sizeof(buffer), timeoutMs);
        if (received == 0)
            return;
        Log::dump(buffer, static_cast<std::size_t>(received), prefix, LogLevel::TraceLo);
    }
}

} // namespace common
