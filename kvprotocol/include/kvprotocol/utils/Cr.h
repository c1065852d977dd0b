#pragma once
// Password hashing and the credentials analysis of an exchange.
//
// A profile keeps Cr::ep of the typed password. When the server hands out a salt, the client
// answers with Cr::epConcat(stored hash, salt) as the "password" of its "credentials" command.
#include "kvprotocol/Command.h"
#include "kvprotocol/Exception.h"

#include <string>
#include <vector>

namespace kvprotocol::utils {

/// A failed step of the SHA-256 computation.
COMMON_DECLARE_EXCEPTION(CrException, kvprotocol::Exception);

class Cr {
public:
    /// The password hash of the text's bytes: SHA-256 folded to 16 bytes, as 32 lowercase
    /// hexadecimal digits. Throws CrException.
    static std::string ep(const std::string &text);
    /// ep(first + second): the answer to a salt, with the stored hash first and the salt second.
    static std::string epConcat(const std::string &first, const std::string &second);
};

/// What a query (the commands sent) says about credentials.
using CrQueryFlags = unsigned int;
inline constexpr CrQueryFlags CRQ_CREDENTIALS = 0x01;
inline constexpr CrQueryFlags CRQ_INVALID = 0x02;
inline constexpr CrQueryFlags CRQ_PASSWORD = 0x04;
inline constexpr CrQueryFlags CRQ_READ = 0x08;
inline constexpr CrQueryFlags CRQ_WRITE = 0x10;

/// The credentials outcome of a reply to a query.
using CrResponseFlags = unsigned int;
inline constexpr CrResponseFlags CRR_ACCEPTED = 0x001;
inline constexpr CrResponseFlags CRR_UNAUTHORIZED = 0x002;
inline constexpr CrResponseFlags CRR_READ_DENIED = 0x004;
inline constexpr CrResponseFlags CRR_WRITE_DENIED = 0x008;
inline constexpr CrResponseFlags CRR_PASSWORD_ACCEPTED = 0x010;
inline constexpr CrResponseFlags CRR_PASSWORD_REJECTED = 0x020;
inline constexpr CrResponseFlags CRR_NO_CREDENTIALS = 0x040;
inline constexpr CrResponseFlags CRR_SALT = 0x080;
inline constexpr CrResponseFlags CRR_NOT_SUPPORTED = 0x100;
inline constexpr CrResponseFlags CRR_DISABLED = 0x200;
inline constexpr CrResponseFlags CRR_BAD_QUERY = 0x400;

/// Condenses the credentials outcome of an exchange into flags and keeps the salt that the
/// server sent last. Protocol problems are reported by flags and Notice log lines; errors of
/// the command and expression readers pass through.
class CrResponseAnalyzer {
public:
    CrResponseAnalyzer() = default;

    CrQueryFlags analyzeQuery(const std::vector<Command> &query) const;
    /// Also replaces the stored salt when the reply carries one.
    CrResponseFlags analyzeResponse(const std::vector<Command> &query,
                                    const std::vector<Command> &reply);
    std::string getSalt() const { return salt; }

private:
    std::string salt;
};

} // namespace kvprotocol::utils
