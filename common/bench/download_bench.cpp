// Downloads one URL into a file with FileDownloader, as the client does (with a stall
// detector on the progress), and prints the wall time:
//   download_bench URL OUTPUT
#include "common/helpers/ProgressDetector.h"
#include "common/utils/Curl.h"
#include "common/utils/FileDownloader.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

// Downloads argv[1] into the file argv[2] and prints the byte count and wall time, exiting 2 on
// wrong arguments and 1 when the output cannot be opened or anything throws. FileDownloader hands
// each chunk to the write callback, which counts it and writes it. The progress callback passes
// the current byte count to the ProgressDetector.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        common::utils::Curl curl(3);
        // The fclose deleter closes the output on every return, exceptions included; a failed
        // fopen leaves the pointer empty, which the next line checks.
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> output(std::fopen(argv[2], "wb"), std::fclose);
        if (!output) {
            std::perror(argv[2]);
            return 1;
        }
        common::helpers::ProgressDetector<long long> detector(0, 10000);
        long long received = 0;
        common::utils::FileDownloader downloader(
            argv[1],
            [&](const void *data, std::size_t size) {
                received += static_cast<long long>(size);
                // The downloader gets fwrite's count back, so a short write shows as fewer bytes
                // taken.
                return std::fwrite(data, 1, size, output.get());
            },
            [&](long long, long long now) { return detector.isProgress(now); }, 5);
        // The clock starts after all setup, so the time covers download() alone.
        const auto start = std::chrono::steady_clock::now();
        downloader.download();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("downloaded %lld bytes in %.3f s\n", received, elapsed.count());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
