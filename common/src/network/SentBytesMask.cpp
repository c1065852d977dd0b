/*
 * Hides byte ranges in trace dumps of socket traffic. A SentBytesMask makes itself the current
 * thread's mask, stacked over the one before it until it is destroyed. shown() rewrites a piece
 * lying inside that mask's buffer, with three asterisks where a range begins. A ReceivedBytesDump,
 * active only at TraceLo, keeps received bytes and their ranges until its destructor dumps them
 * through a temporary mask. Meanwhile holding() tells other dumping code to leave received bytes
 * alone.
 */
#include "common/network/SentBytesMask.h"

#include "common/Log.h"

#include <algorithm>
#include <functional>

namespace common::network {

namespace {

constexpr unsigned char maskText[] = {'*', '*', '*'};

thread_local SentBytesMask *serving = nullptr;
thread_local ReceivedBytesDump *holder = nullptr;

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
    // Only a piece wholly inside the registered buffer is masked; std::less_equal orders pointers
    // even into different objects.
    if (!notAfter(first, piece) || !notAfter(piece + size, first + serving->bytes.size()))
        return std::nullopt;

    // The mask stands where a range begins; the rest of a range begun in an earlier piece is left out.
    const auto begin = static_cast<std::size_t>(piece - first);
    const std::size_t end = begin + size;
    std::vector<unsigned char> result;
    result.reserve(size);
    std::size_t copied = begin;
    for (const auto &[from, to] : serving->ranges) {
        // Skips ranges wholly outside the piece, and one that began before the piece and ends
        // exactly at its start.
        if (to < begin || from >= end || (to == begin && from < begin))
            continue;
        if (from >= begin) {
            result.insert(result.end(), first + copied, first + from);
            result.insert(result.end(), std::begin(maskText), std::end(maskText));
        }
        // For a piece covering offsets 4 to 10 and a range 6 to 8: bytes 4 to 6 are copied, *** is
        // added, copied moves to 8, and the tail 8 to 10 follows, giving 7 bytes.
        copied = std::max(copied, std::min(to, end));
    }
    result.insert(result.end(), first + copied, first + end);
    return result;
}

ReceivedBytesDump::ReceivedBytesDump(std::string description)
    : description(std::move(description))
    , active(Log::getLevel() <= LogLevel::TraceLo)
    , previous(holder)
{
    if (active)
        holder = this;
}

ReceivedBytesDump::~ReceivedBytesDump()
{
    if (!active)
        return;
    holder = previous;
    if (bytes == nullptr || bytes->empty())
        return;
    try {
        const SentBytesMask mask(*bytes, std::move(ranges));
        const std::optional<std::vector<unsigned char>> shown = SentBytesMask::shown(bytes->data(), bytes->size());
        Log::dump(shown->data(), shown->size(), "SOCKET " + description + " << ", LogLevel::TraceLo);
    } catch (...) { // a trace that cannot be written is no failure of the exchange
    }
}

void ReceivedBytesDump::received(const std::vector<unsigned char> &received, std::vector<Range> hidden)
{
    // Only the address is kept, so the vector must outlive this dump.
    bytes = &received;
    ranges = std::move(hidden);
}

bool ReceivedBytesDump::holding()
{
    return holder != nullptr;
}

} // namespace common::network
