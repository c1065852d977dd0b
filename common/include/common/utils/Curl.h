#pragma once
// The process-wide libcurl guard: libcurl is initialised once, before any transfer, and
// cleaned up after the last one.
//
//   int main() { common::utils::Curl curl(3); ... }
#include <boost/core/noncopyable.hpp>

#include <string>

namespace common::utils {

/// libcurl's global-initialisation bits (CURL_GLOBAL_ALL is 3).
using CurlFlags = long;

class Curl : private boost::noncopyable {
public:
    /// Initialises libcurl globally; throws CurlException when libcurl refuses.
    explicit Curl(CurlFlags flags);
    ~Curl();
};

/// libcurl's text for one of its result codes, or "code: " and the number when it has none.
std::string curlCodeText(int code);

} // namespace common::utils
