#pragma once
// Base64 (RFC 4648, one line) over OpenSSL's Base64 filter.
#include <cstddef>
#include <string>

namespace common::utils {

std::string cryptoBase64Encode(const void *data, std::size_t length);
/// The number of bytes the text decodes to, from its length and its "=" fill.
std::size_t cryptoBase64DecodedSize(const std::string &text);
/// Decodes into buffer, which must hold cryptoBase64DecodedSize(text) bytes; returns the count.
std::size_t cryptoBase64Decode(const std::string &text, void *buffer, std::size_t length);

} // namespace common::utils
