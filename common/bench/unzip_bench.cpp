// Unpacks one archive with ZipUnpacker, overwriting, and prints the wall time:
//   unzip_bench ARCHIVE DESTINATION
#include "common/Log.h"
#include "common/utils/ZipUnpacker.h"

#include <chrono>
#include <cstdio>
#include <exception>

// Extracts argv[1] into argv[2], overwriting what is there, and prints the time taken; exits 2 on
// wrong arguments and 1 when anything throws.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE DESTINATION\n", argv[0]);
        return 2;
    }
    // Lines below Info are dropped at the level test, so detailed logging stays out of the
    // measurement.
    common::Log::setLevel(common::LogLevel::Info);
    try {
        const auto start = std::chrono::steady_clock::now();
        common::utils::ZipUnpacker(argv[1], boost::none).extract(argv[2], true);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("unpacked in %.3f s\n", elapsed.count());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
