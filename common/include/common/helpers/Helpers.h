#pragma once
// Host and process helpers and the scrambler of stored password hashes.
#include <cstdint>
#include <string>

namespace common::helpers {

/// The host name, or an empty text when it cannot be read or is longer than 64 characters.
std::string getHostName();
int getProcessId();
/// The low 32 bits of the calling thread's system-wide id (what log lines print).
std::uint32_t getThreadId();
/// "[" errno "] " and the system's message for it (nothing after "] " when it has none).
std::string getErrnoText(int errorNumber);

/// The stored form of a profile's password hash, and back. The stored form is kept in
/// profile files, so it must never change between versions.
std::string scramblePassword(const std::string &text);
std::string unscramblePassword(const std::string &stored);

} // namespace common::helpers
