#pragma once
// Hiding secret values in the trace dumps of the bytes that the socket clients send and receive.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace common::network {

/// While one lives, the TraceLo dumps that the socket clients write on this thread for pieces of
/// bytes show each range ([begin, end) offsets into bytes) as "***", whatever pieces the bytes
/// are sent in: a sender that hides a value in its own trace line hides it in the dump too. The
/// bytes must outlive the mask. A mask made while another lives serves until it ends.
class SentBytesMask {
public:
    using Range = std::pair<std::size_t, std::size_t>;

    /// ranges in ascending order, not overlapping.
    SentBytesMask(const std::vector<unsigned char> &bytes, std::vector<Range> ranges);
    ~SentBytesMask();
    SentBytesMask(const SentBytesMask &) = delete;
    SentBytesMask &operator=(const SentBytesMask &) = delete;

    /// What a dump shows for size bytes at data, or none when they do not lie within the bytes
    /// of the mask that serves on this thread (they are shown as they are).
    static std::optional<std::vector<unsigned char>> shown(const void *data, std::size_t size);

private:
    const std::vector<unsigned char> &bytes;
    const std::vector<Range> ranges;
    SentBytesMask *const previous;
};

/// While one lives, the socket clients' TraceLo dumps of the bytes they receive on this thread
/// are left to its owner, which knows where secrets lie only once the whole frame is in: when
/// it ends, the bytes given to received() (the frame, however far it came) are dumped as one
/// piece with each range shown as "***", with the prefix the clients use for received data.
class ReceivedBytesDump {
public:
    using Range = SentBytesMask::Range;

    /// Holds the dumps only while the log writes TraceLo lines; description: the device's.
    explicit ReceivedBytesDump(std::string description);
    ~ReceivedBytesDump();
    ReceivedBytesDump(const ReceivedBytesDump &) = delete;
    ReceivedBytesDump &operator=(const ReceivedBytesDump &) = delete;

    /// What was received, and the ranges to hide in it (ascending, not overlapping); both must
    /// outlive this object.
    void received(const std::vector<unsigned char> &bytes, std::vector<Range> ranges);

    /// Whether the socket clients leave their dumps of received data on this thread alone.
    static bool holding();

private:
    const std::string description;
    const bool active;
    const std::vector<unsigned char> *bytes = nullptr;
    std::vector<Range> ranges;
    ReceivedBytesDump *const previous;
};

} // namespace common::network
