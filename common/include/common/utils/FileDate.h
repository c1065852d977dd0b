#pragma once
// File times from the MS-DOS date and time that ZIP entries carry.
#include <cstdint>
#include <string>

namespace common::utils {

/// Sets the modification time of the file at path from an MS-DOS date and time (time in
/// the low 16 bits, date in the high 16 bits), read as local time. Returns false, touching
/// nothing, when a field is out of range, and false with a Debug log line when the file
/// system refuses. Never throws.
bool changeFileDate(const std::string &path, std::uint32_t dosDateTime);

} // namespace common::utils
