/*
 * Ties libcurl's global set-up and tear-down to one object's lifetime and turns CURLcode values
 * into readable text.
 */
#include "common/utils/Curl.h"

#include "common/Exception.h"

#include <curl/curl.h>

#include <cstring>

namespace common::utils {

std::string curlCodeText(int code)
{
    const char *text = curl_easy_strerror(static_cast<CURLcode>(code));
    // libcurl answers "Unknown error" for codes it does not know.
    if (text == nullptr || *text == '\0' || std::strcmp(text, "Unknown error") == 0)
        return "code: " + std::to_string(code);
    return text;
}

Curl::Curl(CurlFlags flags)
{
    const CURLcode result = curl_global_init(flags);
    // A failing curl_global_init throws, so no Curl object exists without the global state.
    if (result != CURLE_OK)
        COMMON_THROW(CurlException,
                     "Unable to initialize curl library, returned error: " << curlCodeText(result));
}

Curl::~Curl()
{
    curl_global_cleanup();
}

} // namespace common::utils
