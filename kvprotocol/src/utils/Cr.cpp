/*
 * Derives hex digests with OpenSSL and checks a credentials exchange. Cr::ep hashes a string with
 * SHA-256 and folds the digest into 32 hex characters, and epConcat hashes two strings joined.
 * CrResponseAnalyzer::analyzeQuery flags what a query asks for and whether its credentials are
 * well formed; analyzeResponse combines those flags with the reply's error and
 * credentials-response commands and keeps the salt the reply carried.
 */
#include "kvprotocol/utils/Cr.h"

#include "kvprotocol/ProtocolNames.h"

#include "common/Log.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>

namespace kvprotocol::utils {

namespace {

// SHA-256 gives 32 bytes; folding halves them to 16, shown as 32 hex characters.
constexpr std::size_t digestSize = 32;
constexpr std::size_t foldedSize = digestSize / 2;

void notice(const char *text)
{
    common::Log(common::LogLevel::Notice) << "CrResponseAnalyzer - " << text;
}

bool isReadCommand(const std::string &name)
{
    // These four count as reads, both as query commands and as the r-value of an access denial.
    return name == names::get || name == names::getAll || name == names::describe ||
           name == names::describeAll;
}

// Calls visit(lvalue, rvalue) for each expression of the command, in order, until it
// returns false.
template <typename Visitor>
void forEachComponent(const Command &command, Visitor visit)
{
    std::vector<Expression> expressions;
    command.getExpressions(expressions);
    std::string lvalue;
    std::string rvalue;
    for (const auto &expression : expressions) {
        Expression::getExpressionComponents(expression.toString(), lvalue, rvalue);
        if (!visit(lvalue, rvalue))
            return;
    }
}

} // namespace

std::string Cr::ep(const std::string &text)
{
    // The context is freed by its unique_ptr on every path, each throw included.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        COMMON_THROW(CrException, "SHA256_Init() function failed");
    if (EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1)
        COMMON_THROW(CrException, "SHA256_Update() function failed");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    // A digest of any other size is refused, so the fold never reads past what was written.
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != digestSize)
        COMMON_THROW(CrException, "SHA256_Final() function failed");

    std::string result(2 * foldedSize, '0');
    static const char hexDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < foldedSize; ++i) {
        // Byte i is XORed with byte i+16 and with i itself. Example: at i=3, bytes 0xff and 0x0f
        // give 0xf0, then 0xf3, written "f3".
        const auto folded = static_cast<unsigned char>(digest[i] ^ digest[i + foldedSize] ^ i);
        result[2 * i] = hexDigits[folded >> 4];
        result[2 * i + 1] = hexDigits[folded & 0x0f];
    }
    return result;
}

std::string Cr::epConcat(const std::string &first, const std::string &second)
{
    // The strings are joined with no separator, so ("ab","c") and ("a","bc") give the same result.
    return ep(first + second);
}

CrQueryFlags CrResponseAnalyzer::analyzeQuery(const std::vector<Command> &query) const
{
    // An empty query yields CRQ_INVALID alone.
    if (query.empty()) {
        notice("sent empty frame");
        return CRQ_INVALID;
    }
    CrQueryFlags flags = 0;
    int credentialsCount = 0;
    int usernameCount = 0;
    int passwordCount = 0;
    // Flags from all commands accumulate; CRQ_INVALID is added alongside them, never in place of
    // them.
    for (const auto &command : query) {
        const std::string &name = command.name();
        if (name == names::set)
            flags |= CRQ_WRITE;
        else if (isReadCommand(name))
            flags |= CRQ_READ;
        // Only credentials commands are searched for username and password l-values.
        if (name != names::credentials)
            continue;
        flags |= CRQ_CREDENTIALS;
        ++credentialsCount;
        bool hasUsername = false;
        forEachComponent(command, [&](const std::string &lvalue, const std::string &) {
            if (lvalue == names::username) {
                hasUsername = true;
                ++usernameCount;
            } else if (lvalue == names::password) {
                flags |= CRQ_PASSWORD;
                ++passwordCount;
            }
            return true;
        });
        // Every credentials command must name a username; a password is optional.
        if (!hasUsername) {
            notice("username was not sent in query");
            flags |= CRQ_INVALID;
        }
    }
    // The counts span the whole query: two username l-values, in one command or in two, make it
    // invalid.
    if (credentialsCount > 1) {
        notice("detected more than 1 credentials commands in query");
        flags |= CRQ_INVALID;
    }
    if (usernameCount > 1) {
        notice("detected more than 1 username expression l-values in all query commands");
        flags |= CRQ_INVALID;
    }
    if (passwordCount > 1) {
        notice("detected more than 1 password expression l-values in all query commands");
        flags |= CRQ_INVALID;
    }
    return flags;
}

// Not const, because salt is stored in the analyzer; analyzeQuery runs again here and repeats its
// notices.
CrResponseFlags CrResponseAnalyzer::analyzeResponse(const std::vector<Command> &query,
                                                    const std::vector<Command> &reply)
{
    const CrQueryFlags queryFlags = analyzeQuery(query);
    bool saltArrived = false;
    bool unauthorized = false;
    bool readDenied = false;
    bool writeDenied = false;
    bool badQuery = false;
    bool notSupported = false;
    bool disabled = false;

    for (const auto &command : reply) {
        const std::string &name = command.name();
        if (name == names::credentialsResp) {
            // Only the first salt in a credentials response is taken; a later credentials response
            // replaces it.
            forEachComponent(command, [&](const std::string &lvalue, const std::string &rvalue) {
                if (lvalue != names::salt)
                    return true;
                salt = rvalue;
                saltArrived = true;
                return false;
            });
        } else if (name == names::error) {
            // Each l-value is checked separately, so one error command can set several of these.
            forEachComponent(command, [&](const std::string &lvalue, const std::string &rvalue) {
                if (lvalue == names::accessDenied) {
                    if (rvalue == names::set) {
                        writeDenied = true;
                    } else if (isReadCommand(rvalue)) {
                        readDenied = true;
                    } else {
                        notice("unexpected r-value for access_denied l-value in kv-expression in "
                               "error command");
                        badQuery = true;
                    }
                } else if (lvalue == names::unauthorizedAccess) {
                    unauthorized = true;
                } else if (lvalue == names::credentialsDisabled) {
                    disabled = true;
                } else if (lvalue == names::noCommand && rvalue == names::credentials) {
                    notSupported = true;
                }
                return true;
            });
        }
    }

    const bool withPassword = (queryFlags & CRQ_PASSWORD) != 0;
    // Example: a query with username and password, answered with a salt and an access denial for
    // set, gives CRR_ACCEPTED, CRR_WRITE_DENIED, CRR_PASSWORD_ACCEPTED and CRR_SALT.
    CrResponseFlags flags = unauthorized ? CRR_UNAUTHORIZED : CRR_ACCEPTED;
    if (readDenied)
        flags |= CRR_READ_DENIED;
    if (writeDenied)
        flags |= CRR_WRITE_DENIED;
    // A password counts as accepted only when a salt came back and nothing refused, lacked or
    // disabled credentials.
    if (withPassword && saltArrived && !unauthorized && !notSupported && !disabled)
        flags |= CRR_PASSWORD_ACCEPTED;
    if (withPassword && unauthorized)
        flags |= CRR_PASSWORD_REJECTED;
    // A query without credentials is marked only while the server did not call it unauthorized.
    if ((queryFlags & CRQ_CREDENTIALS) == 0 && !unauthorized)
        flags |= CRR_NO_CREDENTIALS;
    if (saltArrived)
        flags |= CRR_SALT;
    if (notSupported)
        flags |= CRR_NOT_SUPPORTED;
    if (disabled)
        flags |= CRR_DISABLED;
    if ((queryFlags & CRQ_INVALID) != 0 || badQuery)
        flags |= CRR_BAD_QUERY;
    return flags;
}

} // namespace kvprotocol::utils
