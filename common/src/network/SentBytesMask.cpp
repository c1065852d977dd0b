#include "common/network/SentBytesMask.h"

#include <algorithm>
#include <functional>

namespace common::network {

namespace {

constexpr unsigned char maskText[] = {'*', '*', '*'};

thread_local SentBytesMask *serving = nullptr;

} // namespace

SentBytesMask::SentBytesMask(const std::vector<unsigned char> &bytes, std::vector<Range> ranges)
    : bytes(bytes), ranges(std::move(ranges)), previous(serving)
{
    serving = this;
}

SentBytesMask::~SentBytesMask()
{
    serving = previous;
}

std::optional<std::vector<unsigned char>> SentBytesMask::shown(const void *data, std::size_t size)
{
    const auto *piece = static_cast<const unsigned char *>(data);
    if (serving == nullptr || serving->bytes.empty())
        return std::nullopt;
    const unsigned char *const first = serving->bytes.data();
    const std::less_equal<const unsigned char *> notAfter;
    if (!notAfter(first, piece) || !notAfter(piece + size, first + serving->bytes.size()))
        return std::nullopt;

    // The mask stands where a range begins; the rest of a range begun in an earlier piece is left out.
    const auto begin = static_cast<std::size_t>(piece - first);
    const std::size_t end = begin + size;
    std::vector<unsigned char> result;
    result.reserve(size);
    std::size_t copied = begin;
    for (const auto &[from, to] : serving->ranges) {
        if (to < begin || from >= end || (to == begin && from < begin))
            continue;
        if (from >= begin) {
            result.insert(result.end(), first + copied, first + from);
            result.insert(result.end(), std::begin(maskText), std::end(maskText));
        }
        copied = std::max(copied, std::min(to, end));
    }
    result.insert(result.end(), first + copied, first + end);
    return result;
}

} // namespace common::network
