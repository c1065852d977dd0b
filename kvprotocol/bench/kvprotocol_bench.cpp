// Throughput of the protocol's codecs: CRC, frames, reading a large get_resp reply, escaping.
#include "kvprotocol/Command.h"
#include "kvprotocol/Expression.h"
#include "kvprotocol/Frame.h"
#include "kvprotocol/Message.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<unsigned char> zeroMac(6, 0);

std::string payload(std::size_t size)
{
    std::string text(size, 'x');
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
BENCHMARK(BM_Crc16)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

void BM_FrameBuild(benchmark::State &state)
{
    const std::string message = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        kvprotocol::Frame frame(message, zeroMac, false);
        benchmark::DoNotOptimize(frame.getBytes().data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameBuild)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

// Reception as transmit does it: pieces of 512 bytes, then the message.
void BM_FrameParse(benchmark::State &state)
{
    const auto bytes = kvprotocol::Frame(payload(static_cast<std::size_t>(state.range(0))), zeroMac, false).getBytes();
    for (auto _ : state) {
        kvprotocol::Frame frame;
        for (std::size_t at = 0; at < bytes.size(); at += 512)
            frame.onReceived(bytes.data() + at, static_cast<int>(std::min<std::size_t>(512, bytes.size() - at)));
        benchmark::DoNotOptimize(frame.getMessage().toString().data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameParse)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

// A get_resp reply of 10,000 variables read down to names and values.
void BM_ReadGetResp(benchmark::State &state)
{
    std::vector<kvprotocol::Expression> values;
    for (int i = 0; i < 10000; ++i)
        values.emplace_back("plant.line" + std::to_string(i % 17) + ".value" + std::to_string(i),
                            std::string(i % 3 ? "12345" : "text; with (escapes)=1"));
    const kvprotocol::Message message({kvprotocol::Command(values, "get_resp")});
    std::vector<kvprotocol::Command> commands;
    std::vector<kvprotocol::Expression> expressions;
    std::string lvalue, rvalue;
    for (auto _ : state) {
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
BENCHMARK(BM_ReadGetResp);

// Escaping and unescaping a 1 MiB value of plain letters (0) or of ";" only (1).
void BM_EscapeRoundTrip(benchmark::State &state)
{
    const std::string value = state.range(0) ? std::string(1 << 20, ';') : payload(1 << 20);
    std::string lvalue, rvalue;
    for (auto _ : state) {
        const kvprotocol::Expression expression("x", value);
        kvprotocol::Expression::getExpressionComponents(expression.toString(), lvalue, rvalue);
        benchmark::DoNotOptimize(rvalue.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(value.size()));
}
BENCHMARK(BM_EscapeRoundTrip)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
