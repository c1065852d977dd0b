// Throughput of the protocol's codecs: CRC, frames, reading a large get_resp reply, escaping.
#include "kvprotocol/Command.h"
#include "kvprotocol/Expression.h"
#include "kvprotocol/Frame.h"
#include "kvprotocol/Message.h"
#include "kvprotocol/MessageReader.h"
#include "kvprotocol/Transmission.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Measures the throughput of the protocol library with Google Benchmark: the CRC, building and
// parsing frames, three readers of one get_resp reply, and an escaping round trip. Each benchmark
// builds its input before the timed loop and reports bytes per iteration, so results read as
// rates. The three readers share getResp, so they compare like for like: in-place views, Command
// and Expression copies, and a hand-written reader. zeroMac has the six bytes that Frame requires.
const std::vector<unsigned char> zeroMac(6, 0);

std::string payload(std::size_t size)
{
    std::string text(size, 'x');
    // Letters cycle a to z, so i = 27 gives 'b'. The text holds no ";", ")", "=" or backslash, so
    // escaping leaves it unchanged.
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

void BM_Crc16(benchmark::State &state)
{
    const std::string data = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kvprotocol::crc16Modbus(reinterpret_cast<const unsigned char *>(data.data()), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Multiplier 32 from 1 KiB to 1 MiB runs 1024, 32768 and 1048576 bytes.
BENCHMARK(BM_Crc16)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

void BM_FrameBuild(benchmark::State &state)
{
    const std::string message = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The frame is rebuilt, CRC included, on every iteration.
        kvprotocol::Frame frame(message, zeroMac, false);
        benchmark::DoNotOptimize(frame.getBytes().data());
    }
    // Only message bytes are counted, not the 15 bytes of framing.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameBuild)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

// Reception as transmit does it: pieces of receiveChunk bytes, then the message.
void BM_FrameParse(benchmark::State &state)
{
    const auto bytes = kvprotocol::Frame(payload(static_cast<std::size_t>(state.range(0))), zeroMac, false).getBytes();
    for (auto _ : state) {
        // A fresh Frame each time, since onReceived throws once a frame is complete.
        kvprotocol::Frame frame;
        constexpr std::size_t piece = kvprotocol::receiveChunk;
        // For 1 MiB the frame has 1048591 bytes: sixteen 65536-byte pieces, then 15 bytes, which
        // min trims. A 1 KiB frame arrives in one piece.
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            frame.onReceived(bytes.data() + at, static_cast<int>(std::min(piece, bytes.size() - at)));
        benchmark::DoNotOptimize(frame.getMessage().toString().data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameParse)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

// A get_resp reply of N variables, a third of them with escapes in their values.
kvprotocol::Message getResp(int count)
{
    std::vector<kvprotocol::Expression> values;
    values.reserve(static_cast<std::size_t>(count));
    // The value has escapes when i % 3 is zero, so i = 0, 3, 6 and so on get the escaped text. The
    // index i keeps each name distinct.
    for (int i = 0; i < count; ++i)
        values.emplace_back("plant.line" + std::to_string(i % 17) + ".value" + std::to_string(i),
                            std::string(i % 3 ? "12345" : "text; with (escapes)=1"));
    return kvprotocol::Message({kvprotocol::Command(values, "get_resp")});
}

// Reading the reply down to names and unescaped values in place, as the client reads it.
void BM_ReadGetResp(benchmark::State &state)
{
    const kvprotocol::Message message = getResp(static_cast<int>(state.range(0)));
    // Reused across expressions; an r-value view into it lasts only until the next splitExpression
    // call.
    std::string buffer;
    for (auto _ : state) {
        // toString returns a reference, so the loop reads the stored text.
        kvprotocol::forEachCommand(message.toString(), [&](std::string_view name, std::string_view command) {
            if (name != "get_resp")
                return;
            kvprotocol::forEachExpression(command, [&](std::string_view expression) {
                std::string_view lvalue;
                const std::string_view rvalue = kvprotocol::splitExpression(expression, lvalue, buffer);
                benchmark::DoNotOptimize(lvalue.data());
                benchmark::DoNotOptimize(rvalue.data());
            });
        });
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.toString().size()));
}
BENCHMARK(BM_ReadGetResp)->Arg(100)->Arg(10000)->Arg(100000);

// The same through Command and Expression objects, each piece a string of its own.
void BM_ReadGetRespCommands(benchmark::State &state)
{
    const kvprotocol::Message message = getResp(static_cast<int>(state.range(0)));
    std::vector<kvprotocol::Command> commands;
    std::vector<kvprotocol::Expression> expressions;
    std::string lvalue, rvalue;
    for (auto _ : state) {
        // getCommands and getExpressions replace the vectors' contents, so the vectors are reused
        // across iterations.
        message.getCommands(commands);
        for (const auto &command : commands) {
            command.getExpressions(expressions);
            for (const auto &expression : expressions) {
                kvprotocol::Expression::getExpressionComponents(expression.toString(), lvalue, rvalue);
                benchmark::DoNotOptimize(rvalue.data());
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.toString().size()));
}
BENCHMARK(BM_ReadGetRespCommands)->Arg(100)->Arg(10000)->Arg(100000);

// The reference: a reader that copies nothing but the values that hold escapes, written for
// this reply alone (it knows the one command and checks nothing else).
void BM_ReadGetRespReference(benchmark::State &state)
{
    const kvprotocol::Message message = getResp(static_cast<int>(state.range(0)));
    const std::string &text = message.toString();
    std::string unescaped;
    for (auto _ : state) {
        // The command's expressions start after its first "("; get_resp is the only command here.
        const char *p = text.data() + text.find('(') + 1;
        const char *const end = text.data() + text.size() - 2; // ")" and ";"
        while (p < end) {
            const char *equal = static_cast<const char *>(std::memchr(p, '=', end - p));
            const char *stop = equal + 1;
            bool escaped = false;
            // A ";" ends a value only when no backslash precedes it. Escaped ones such as "text\;"
            // are passed over and mark the value as escaped.
            while (*stop != ';' || stop[-1] == '\\') {
                escaped |= *stop == '\\';
                ++stop;
            }
            benchmark::DoNotOptimize(p);
            if (escaped) {
                unescaped.clear();
                // These values hold no backslash of their own, so dropping each one undoes the
                // escaping.
                for (const char *c = equal + 1; c < stop; ++c)
                    if (*c != '\\')
                        unescaped += *c;
                benchmark::DoNotOptimize(unescaped.data());
            } else {
                benchmark::DoNotOptimize(equal);
            }
            // Steps over the ";" to the next l-value.
            p = stop + 1;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadGetRespReference)->Arg(100)->Arg(10000)->Arg(100000);

// Escaping and unescaping a 1 MiB value of plain letters (0) or of ";" only (1).
void BM_EscapeRoundTrip(benchmark::State &state)
{
    // With 1, every character is escaped, so the expression text is about 2 MiB.
    const std::string value = state.range(0) ? std::string(1 << 20, ';') : payload(1 << 20);
    std::string lvalue, rvalue;
    for (auto _ : state) {
        const kvprotocol::Expression expression("x", value);
        // Writing escapes the value, and splitting unescapes it back into rvalue.
        kvprotocol::Expression::getExpressionComponents(expression.toString(), lvalue, rvalue);
        benchmark::DoNotOptimize(rvalue.data());
    }
    // Counts the value's bytes, not the escaped text.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(value.size()));
}
BENCHMARK(BM_EscapeRoundTrip)->Arg(0)->Arg(1);

} // namespace

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
