// The hashing of the backups on one file, page cache warm: SHA-256 as the trailing reader takes it (one
// thread, OpenSSL's libcrypto), SHA-256 as the writers take it (the hasher's own thread fed in
// 1 MiB pieces), and the one-time GMAC that proves an AVI read back is the one written. Prints
// "BYTES SHA256_READ_MBPS SHA256_HASHER_MBPS GMAC_MBPS" (the median of RUNS runs each).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "writers/FileProof.h"
#include "writers/Sha256.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads the whole file in 1 MiB pieces, handing each to `take`; returns the bytes read.
template <class Take>
uint64_t ReadAll(const char* path, Take take) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t total = 0;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        take(buffer.data(), n);
        total += n;
    }
    std::fclose(file);
    return total;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hash_bench FILE [RUNS]\n");
        return 2;
    }
    const char* path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    uint64_t bytes = ReadAll(path, [](const uint8_t*, size_t) {});  // warms the cache
    if (bytes == 0) return 1;
    std::vector<double> read, hasher, mac;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::string hex, error;
        if (!Sha256OfFile(path, hex, error)) return 1;
        read.push_back(bytes / Seconds(start) / 1e6);

        start = std::chrono::steady_clock::now();
        {
            Sha256Hasher h;
            ReadAll(path, [&](const uint8_t* data, size_t n) { h.Update(data, n); });
            if (h.Finish() != hex) return 1;
        }
        hasher.push_back(bytes / Seconds(start) / 1e6);

        std::array<uint8_t, 32> key{};
        std::array<uint8_t, 12> nonce{};
        OneTimeMac::NewKey(key, nonce);
        start = std::chrono::steady_clock::now();
        OneTimeMac m(key, nonce);
        ReadAll(path, [&](const uint8_t* data, size_t n) { m.Update(data, n); });
        m.Finish();
        mac.push_back(bytes / Seconds(start) / 1e6);
    }
    std::printf("%llu %.1f %.1f %.1f\n", static_cast<unsigned long long>(bytes), Median(read), Median(hasher), Median(mac));
    return 0;
}
