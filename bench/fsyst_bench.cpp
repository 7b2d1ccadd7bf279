// Reading a 64 MiB file in 64 KiB pieces, page cache warm, three ways in one
// run on the same file:
// - QvFread on a file opened through the file-system manager (synchronous);
// - asynchronous reads through the console file system, each polled with
//   fSync until it is observed (the way the stream manager reads);
// - positioned reads (pread) straight on the file, the peer to match.
// Bytes per second are reported; every variant reads the whole file.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/file.h"
#include "tests/vandre/qvimagefixture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"

namespace {

constexpr size_t fileSize = size_t{64} << 20;
constexpr uint32_t pieceSize = 64 << 10;

// The engine's memory and text functions, the manager with the console file
// system, and the file on a temporary D: drive, for the whole program.
struct Setup {
    test::EngineImageModule modules;
    std::filesystem::path root;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(pieceSize);

    Setup() {
        std::random_device random;
        root = std::filesystem::temp_directory_path() /
               ("halden-fsyst-bench-" + std::to_string(random()));
        std::filesystem::create_directories(root);
        platform::kernel::SetDriveRoot('D', root.c_str());
        std::ofstream file(root / "big.bin", std::ios::binary);
        std::vector<char> bytes(1 << 20);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
        for (size_t written = 0; written < fileSize; written += bytes.size())
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();

        QzFSManagerOpen(-1);
        QzFileSystem* console = QzXboxFSystemInit(20, "d:", "xbox");
        QzFSManagerRegister(console);
        QzFSManagerSetDefaultFileSystem(console);
    }
    ~Setup() {
        QzFSManagerClose();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void Finish(benchmark::State& state, uint64_t total) {
    if (total != fileSize) state.SkipWithError("the file was not read whole");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

void BM_QvFread(benchmark::State& state) {
    Setup& setup = TheSetup();
    uint64_t total = 0;
    for (auto _ : state) {
        void* file = QvFopen("big.bin", "rb");
        total = 0;
        while (uint32_t count = QvFread(setup.buffer.data(), 1, pieceSize, file)) total += count;
        QvFclose(file);
    }
    Finish(state, total);
}

uint64_t asyncTotal = 0;
void Count(QzFile*, uint32_t bytes, int32_t, int32_t operation, void*) {
    if (operation == QZFS_FILEOP_READ) asyncTotal += bytes;
}

void BM_AsyncReadPolled(benchmark::State& state) {
    Setup& setup = TheSetup();
    for (auto _ : state) {
        QzFile* file = QzFSManagerFOpen("big.bin", QZFILE_ACCESS_OPEN_READ | QZFILE_ACCESS_OPEN_ASYNC,
                                        Count, nullptr);
        QzFileSystem* fs = file->fileSystem;
        while (fs->fSync(file, false) == QZFILE_STATUS_PENDING) {}
        asyncTotal = 0;
        while (!QvFeof(file)) {
            QvFread(setup.buffer.data(), 1, pieceSize, file);
            while (fs->fSync(file, false) == QZFILE_STATUS_PENDING) {}
        }
        QvFclose(file);
    }
    Finish(state, asyncTotal);
}

void BM_Pread(benchmark::State& state) {
    Setup& setup = TheSetup();
    uint64_t total = 0;
    for (auto _ : state) {
        const platform::kernel::FileHandle file =
            platform::kernel::FileOpen("d:\\big.bin", platform::kernel::FileCreation::OpenExisting, 0);
        total = 0;
        while (true) {
            const int64_t count = platform::kernel::FileReadAt(file, total, setup.buffer.data(), pieceSize);
            if (count <= 0) break;
            total += static_cast<uint64_t>(count);
        }
        platform::kernel::FileClose(file);
    }
    Finish(state, total);
}

// pread first, so the page cache is warm for all three.
BENCHMARK(BM_Pread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsyncReadPolled)->Unit(benchmark::kMillisecond);

}  // namespace
