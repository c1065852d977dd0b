/*
 * Encodes and decodes Base64 through OpenSSL BIO chains: a base64 filter pushed in front of a
 * memory BIO, with newlines turned off so the text is one unbroken line. cryptoBase64DecodedSize
 * gives the byte count that decoding needs, and cryptoBase64Decode checks the caller's buffer
 * against it before reading.
 */
#include "common/utils/Crypto.h"

#include "common/Exception.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace common::utils {

namespace {
using BioChain = std::shared_ptr<BIO>;

BioChain makeChain(BIO *filter, BIO *end)
{
    // The shared_ptr frees the whole chain with BIO_free_all, so once this returns neither BIO may
    // be freed on its own.
    return BioChain(BIO_push(filter, end), BIO_free_all);
}
} // namespace

std::string cryptoBase64Encode(const void *data, std::size_t length)
{
    if (length == 0)
        return {};
    // BIO_write takes an int length, hence the limit.
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        COMMON_THROW(CryptoException, "data too long to encode: " << length);
    BIO *filter = BIO_new(BIO_f_base64());
    if (filter == nullptr)
        COMMON_THROW(CryptoException, "::BIO_new(::BIO_f_base64()) failed");
    BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    BIO *sink = BIO_new(BIO_s_mem());
    if (sink == nullptr) {
        BIO_free(filter);
        COMMON_THROW(CryptoException, "::BIO_new(::BIO_s_mem()) failed");
    }
    BioChain chain = makeChain(filter, sink);
    if (BIO_write(chain.get(), data, static_cast<int>(length)) < 1)
        COMMON_THROW(CryptoException, "::BIO_write() failed");
    // Flushing pushes out the last partial group and its '=' padding, which could otherwise stay
    // inside the filter.
    if (BIO_flush(chain.get()) < 1)
        COMMON_THROW(CryptoException, "::BIO_flush() failed");
    char *text = nullptr;
    // text points into sink's memory, which chain owns; it is copied into the string before chain
    // frees it on return.
    const long textLength = BIO_get_mem_data(sink, &text);
    if (text == nullptr)
        COMMON_THROW(CryptoException, "::BIO_get_mem_data() failed");
    return std::string(text, static_cast<std::size_t>(textLength));
}

std::size_t cryptoBase64DecodedSize(const std::string &text)
{
    const std::size_t n = text.size();
    if (n == 0)
        return 0;
    // Each 4 characters give 3 bytes, less one for each trailing '='. Example: 8 characters ending
    // in "==" give 6 − 2 = 4.
    std::size_t size = 3 * (n / 4);
    std::size_t fill = 0;
    if (n >= 2 && text[n - 1] == '=' && text[n - 2] == '=')
        fill = 2;
    else if (text[n - 1] == '=')
        fill = 1;
    // A text too short for its fill (such as "=") decodes to nothing.
    return size >= fill ? size - fill : 0;
}

std::size_t cryptoBase64Decode(const std::string &text, void *buffer, std::size_t length)
{
    if (text.empty())
        return 0;
    const std::size_t expected = cryptoBase64DecodedSize(text);
    if (length < expected)
        COMMON_THROW(CryptoException, "wrong calculated decoded data size, expected at least: "
                                          << expected << ", arrived: " << length);
    BIO *filter = BIO_new(BIO_f_base64());
    if (filter == nullptr)
        COMMON_THROW(CryptoException, "::BIO_new(::BIO_f_base64()) failed");
    BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    // A length of -1 makes OpenSSL take the length of the NUL-terminated text, which is read in
    // place and outlives chain within this call.
    BIO *source = BIO_new_mem_buf(text.c_str(), -1);
    if (source == nullptr) {
        BIO_free(filter);
        COMMON_THROW(CryptoException, "::BIO_new(::BIO_s_mem()) failed");
    }
    BioChain chain = makeChain(filter, source);
    const int toRead = static_cast<int>(std::min<std::size_t>(length, std::numeric_limits<int>::max()));
    const int result = BIO_read(chain.get(), buffer, toRead);
    // A result of 0 is treated as failure, while a negative result returns 0 bytes.
    if (result == 0)
        COMMON_THROW(CryptoException, "::BIO_read() failed");
    return result < 0 ? 0 : static_cast<std::size_t>(result);
}

} // namespace common::utils
