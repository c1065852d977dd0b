/*
 * Sets a file's modification time from a 32-bit packed date and time in the DOS layout, read as
 * local time.
 */
#include "common/utils/FileDate.h"

#include "common/Log.h"

#include <boost/filesystem/operations.hpp>

#include <ctime>

namespace common::utils {

bool changeFileDate(const std::string &path, std::uint32_t v)
{
    // Seconds are stored in two-second units: low bits of 7 give 14 seconds, so odd seconds cannot
    // be expressed.
    const int seconds = static_cast<int>(2 * (v & 0x1F));
    const int minutes = static_cast<int>((v >> 5) & 0x3F);
    const int hours = static_cast<int>((v >> 11) & 0x1F);
    const int day = static_cast<int>((v >> 16) & 0x1F);
    const int month = static_cast<int>((v >> 21) & 0xF);
    // The top seven bits count years from 1980.
    const int year = 1980 + static_cast<int>(v >> 25);
    if (seconds > 59 || minutes > 59 || hours > 23 || day == 0 || month < 1 || month > 12)
        return false;

    std::tm fields{};
    fields.tm_sec = seconds;
    fields.tm_min = minutes;
    fields.tm_hour = hours;
    fields.tm_mday = day;
    fields.tm_mon = month - 1;
    fields.tm_year = year - 1900;
    // -1 lets mktime decide daylight saving for the local time zone.
    fields.tm_isdst = -1;
    const std::time_t when = std::mktime(&fields);

    boost::system::error_code error;
    boost::filesystem::last_write_time(path, when, error);
    // A failure is only logged at Debug level and reported by the false return.
    if (error) {
        Log(LogLevel::Debug)
            .printf("%s: boost::filesystem::last_write_time() failed: %s, error code: %d, error msg: %s",
                    "changeFileDate", path.c_str(), error.value(), error.message().c_str());
        return false;
    }
    return true;
}

} // namespace common::utils
