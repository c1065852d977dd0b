#pragma once
// The time that one whole exchange may take, and its owner's request to end it at once: every
// wait of the exchange asks the same object how long it may wait, so a peer that sends a byte
// now and then cannot stretch the exchange, and a stop is noticed within a few milliseconds.
//
//   const common::Deadline deadline(std::chrono::milliseconds(3000), &stopFlag);
//   common::network::TcpClient client(host, port, 3000, &deadline);
//   kvprotocol::transmit(client, query, deadline);
#include <atomic>
#include <chrono>
#include <climits>

namespace common {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    /// The longest single wait while a stop can be requested: how late a stop is noticed.
    static constexpr std::chrono::milliseconds stopCheckInterval{20};

    /// Ends limit after now. stop may be null; once it is set, the exchange is to end now.
    explicit Deadline(std::chrono::milliseconds limit, const std::atomic_bool *stop = nullptr);

    /// The whole time given at construction.
    std::chrono::milliseconds limit() const { return total; }
    bool stopRequested() const { return stop != nullptr && stop->load(); }
    bool passed() const { return Clock::now() >= end; }

    /// The next single wait in milliseconds: the time left (0 once it has passed or a stop is
    /// requested; a fraction of a millisecond counts as one), at most stopCheckInterval when a
    /// stop can be requested, and at most capMs.
    int nextWaitMs(int capMs = INT_MAX) const;

private:
    Clock::time_point end;
    std::chrono::milliseconds total;
    const std::atomic_bool *stop;
};

} // namespace common
