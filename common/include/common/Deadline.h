#pragma once
// How long waits may take, and their owner's request to end them at once: every wait asks the
// same object how long it may wait, so a stop is noticed within a few milliseconds.
//
// A plain deadline ends its limit after it was made. The deadline of an exchange bounds its
// stalls, not its transfer: it ends once a window of the time-out has passed in which fewer
// than minimumProgress bytes moved and no step was done (the connection made, the request sent
// whole: stepDone), so a reply that keeps flowing is read however long it is,
// while a peer that stops, or drips a byte now and then, ends it about one time-out after it
// stopped making progress. A generous cap bounds the whole exchange as well.
//
//   common::Deadline deadline = common::Deadline::forExchange(std::chrono::milliseconds(3000), &stopFlag);
//   common::network::TcpClient client(host, port, 3000, &deadline);
//   kvprotocol::transmit(client, query, deadline);
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>

namespace common {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    /// The longest single wait while a stop can be requested: how late a stop is noticed.
    static constexpr std::chrono::milliseconds stopCheckInterval{20};

    /// Ends limit after now. stop may be null; once it is set, the waits are to end now.
    explicit Deadline(std::chrono::milliseconds limit, const std::atomic_bool *stop = nullptr);

    /// The deadline of one exchange whose time-out is window: it ends when a window passes with
    /// fewer than minimumProgress(window) bytes moved (see progressed), or exchangeCap(window)
    /// after now, whichever comes first.
    static Deadline forExchange(std::chrono::milliseconds window, const std::atomic_bool *stop = nullptr);
    /// The same rule for a transfer whose owner sets its cap: it ends when a window passes with
    /// fewer than minimumProgress(window) bytes moved, or cap after now. A window of 0 or less
    /// sets no stall rule (a plain deadline), a cap of 0 or less no cap (a year).
    static Deadline forTransfer(std::chrono::milliseconds window, std::chrono::milliseconds cap,
                                const std::atomic_bool *stop = nullptr);
    /// The bytes an exchange must move in every window: 256, or 4 for every second of the
    /// window when that is more, so that a peer dripping 2 bytes a second fails whatever the
    /// time-out, while any link that carries a reply at all is far above it.
    static std::size_t minimumProgress(std::chrono::milliseconds window);
    /// The most one exchange may take however it goes: 10 minutes, or 100 windows when that is
    /// longer (the longest frame, 64 MiB, over a link of 1.5 Mbit/s takes about 6 minutes).
    static std::chrono::milliseconds exchangeCap(std::chrono::milliseconds window);

    /// Bytes moved (sent or received): once the window's minimum has moved, the next window
    /// begins. Nothing for a plain deadline.
    void progressed(std::size_t bytes);
    /// A step of the exchange is done (the address found, the connection made, the request
    /// sent whole): the next window begins, so that each step and the answer after it get a
    /// whole window of their own. A peer that drips makes no step. Nothing for a plain
    /// deadline.
    void stepDone();

    enum class State {
        Running,
        Stopped, ///< its owner asked it to end
        Stalled, ///< a window passed with too little moved
        Over,    ///< the limit (the cap, for an exchange) has passed
    };
    State state() const;

    /// The whole time given at construction (the cap, for an exchange).
    std::chrono::milliseconds limit() const { return total; }
    /// The window of an exchange; zero for a plain deadline.
    std::chrono::milliseconds window() const { return stallWindow; }
    /// The bytes each window needs; zero for a plain deadline.
    std::size_t needed() const { return windowNeeds; }
    bool stopRequested() const { return stop != nullptr && stop->load(); }
    /// The deadline has ended, by its limit or by a stall.
    bool passed() const;

    /// The next single wait in milliseconds: until the limit or the end of the window (0 once
    /// it has ended or a stop is requested; a fraction of a millisecond counts as one), at most
    /// stopCheckInterval when a stop can be requested, and at most capMs.
    int nextWaitMs(int capMs = INT_MAX) const;

private:
    Deadline(std::chrono::milliseconds limit, std::chrono::milliseconds window, std::size_t needs,
             const std::atomic_bool *stop);

    Clock::time_point end;
    std::chrono::milliseconds total;
    std::chrono::milliseconds stallWindow{0};
    std::size_t windowNeeds = 0;
    Clock::time_point windowStart;
    std::size_t windowMoved = 0;
    const std::atomic_bool *stop;
};

} // namespace common
