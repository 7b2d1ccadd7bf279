// Kompak beside zlib (levels 1 and 6) and LZ4 on the same inputs: compress
// and decompress throughput (bytes of uncompressed data a second) and the
// ratio (compressed size / input size, lower is better).
//
// Inputs: the project's own source text, the benchmark's own binary and a
// synthetic game data file (vertex and index buffers, a texture, entity
// records and animation keys in engine chunks).

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "basaltcore/codec/codec.h"
#include "compression/kompakcompressor.h"

namespace {

using Bytes = std::vector<uint8_t>;
// 4 MiB, applied to the text and the binary; the generated game data has its own fixed size.
constexpr size_t kCorpusLimit = 4u << 20;

// Only the size is used. Blocks from here must go back through FreeVector, so the two are
// installed as a pair.
void* MallocVector(const char*, uint32_t size, uint32_t, uint32_t, uint32_t) {
    return std::malloc(size);
}
void FreeVector(void* block) { std::free(block); }

// The file is read whole and then cut, so the limit bounds the result and not the reading. A file
// that cannot be opened gives an empty vector.
Bytes ReadFile(const std::filesystem::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

// The repository's sources and documents, in path order.
Bytes SourceText() {
    const std::filesystem::path root = std::filesystem::path(HALDEN_SOURCE_DIR);
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Skipping the entry alone would still descend into it; disable_recursion_pending keeps
        // build output and hidden directories out of the corpus.
        if (it->is_directory() && (name == "build" || name.front() == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file() &&
            (ext == ".h" || ext == ".cpp" || ext == ".md" || name == "CMakeLists.txt"))
            files.push_back(it->path());
    }
    // Directory iteration has no specified order, and with the size limit the order decides which
    // files get in.
    std::sort(files.begin(), files.end());
    Bytes text;
    for (const auto& file : files) {
        const Bytes bytes = ReadFile(file, kCorpusLimit);
        text.insert(text.end(), bytes.begin(), bytes.end());
        if (text.size() >= kCorpusLimit) break;
    }
    // Cuts what the last file added beyond the limit. The min matters for a short text, which a
    // plain resize would pad with zeros.
    text.resize(std::min(text.size(), kCorpusLimit));
    return text;
}

template <typename T>
void Put(Bytes& out, T value) {
    // Appends the bytes as they lie in memory, so the type of the argument sets the width: callers
    // write uint32_t{0} where four bytes are meant. T must be trivially copyable.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Twelve bytes in front of each part. The size is written as given and not checked; the entity and
// animation parts pass 0.
void ChunkHeader(Bytes& out, uint32_t type, uint32_t size) {
    Put(out, type);
    Put(out, size);
    Put(out, uint32_t{0x36003});
}

// A level-sized data file: what a stream section of a game typically holds.
Bytes GameData() {
    // The fixed seed repeats the data from run to run, which keeps the ratios comparable. All
    // parts draw from this one generator, so an extra draw in one changes the random values in
    // those after it.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    Bytes out;

    // A 160 x 160 height-field mesh: position, normal, uv.
    constexpr int kGrid = 160;
    // 32 bytes are the eight floats of a vertex, 819,200 bytes in all.
    ChunkHeader(out, 0x0F, kGrid * kGrid * 32);
    for (int z = 0; z < kGrid; ++z) {
        for (int x = 0; x < kGrid; ++x) {
            const float h = 4.0f * std::sin(x * 0.07f) * std::cos(z * 0.05f) + noise(rng);
            for (float v :
                 {x * 0.5f, h, z * 0.5f, 0.0f, 1.0f, 0.0f, x / float(kGrid), z / float(kGrid)})
                Put(out, v);
        }
    }
    // Its triangle list.
    ChunkHeader(out, 0x10, (kGrid - 1) * (kGrid - 1) * 12);
    for (int z = 0; z + 1 < kGrid; ++z) {
        for (int x = 0; x + 1 < kGrid; ++x) {
            // The highest index is 160 * 160 - 1 = 25,599, which fits 16 bits. Cell x = 0, z = 1
            // has i = 160 and gives the triangles 160, 320, 161 and 161, 320, 321.
            const uint16_t i = static_cast<uint16_t>(z * kGrid + x);
            for (uint16_t v : {i, uint16_t(i + kGrid), uint16_t(i + 1), uint16_t(i + 1),
                               uint16_t(i + kGrid), uint16_t(i + kGrid + 1)})
                Put(out, v);
        }
    }
    // A 512 x 512 texture: gradients, some noise, a few flat panels.
    ChunkHeader(out, 0x15, 512 * 512 * 4);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            // Panels are 64 pixels square, and those whose column and row add up to 0, 5 or 10 are
            // flat: no grain and a constant third byte, though the two gradients go on.
            const bool flat = ((x / 64) + (y / 64)) % 5 == 0;
            const uint8_t grain = flat ? 0 : static_cast<uint8_t>(rng() % 6);
            // The sum can pass 255 and wraps in the cast: x = 511 with grain 5 is 260, stored as
            // 4.
            out.push_back(static_cast<uint8_t>(x / 2 + grain));
            out.push_back(static_cast<uint8_t>(y / 2 + grain));
            out.push_back(flat ? 0x80 : static_cast<uint8_t>((x ^ y) & 0xFF));
            out.push_back(0xFF);
        }
    }
    // Entity records: a name, an id, a transform and a few flags.
    static const char* const kKinds[] = {"Tree", "Rock", "Crate", "Lamp", "Barrel", "Fence"};
    ChunkHeader(out, 0x20, 0);
    for (int i = 0; i < 6000; ++i) {
        char name[32] = {};
        // The longest name, such as Entity_Barrel_5999, has 18 characters. All 32 bytes are
        // stored, and the zeroed array makes the tail a run of zeros.
        std::snprintf(name, sizeof name, "Entity_%s_%04d", kKinds[rng() % 6], i);
        out.insert(out.end(), name, name + sizeof name);
        // Sixteen random bytes an entity, which a compressor can hardly shrink, set against the
        // repetitive name and matrix. A whole record is 32 + 16 + 64 + 8 = 120 bytes.
        for (int k = 0; k < 4; ++k) Put(out, static_cast<uint32_t>(rng()));
        const float tx = (rng() % 8000) * 0.1f;
        const float tz = (rng() % 8000) * 0.1f;
        for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, tx,
                        0.0f, tz, 1.0f})
            Put(out, v);
        Put(out, static_cast<uint32_t>(rng() % 4));
        Put(out, uint32_t{0});
    }
    // Animation keys: slowly turning quaternions and times.
    ChunkHeader(out, 0x1B, 0);
    for (int bone = 0; bone < 40; ++bone) {
        for (int key = 0; key < 400; ++key) {
            // Neighbouring keys differ by only 0.01 in angle, so the floats change slowly but
            // seldom repeat exactly. Five floats a key make 320,000 bytes.
            const float a = (bone * 0.3f + key * 0.01f);
            for (float v : {std::sin(a), 0.0f, 0.0f, std::cos(a), key / 30.0f}) Put(out, v);
        }
    }
    return out;
}

struct Corpus {
    const char* name;
    Bytes data;
};

// Built once, on the first call. The registered benchmarks hold references to the elements, so the
// vector must not grow or shrink afterwards.
std::vector<Corpus>& Corpora() {
    static std::vector<Corpus> corpora = [] {
        std::vector<Corpus> c;
        c.push_back({"text", SourceText()});
        // On Linux this path is the running executable, so the input, and with it the ratio,
        // changes with the build.
        c.push_back({"binary", ReadFile("/proc/self/exe", kCorpusLimit)});
        c.push_back({"gamedata", GameData()});
        return c;
    }();
    return corpora;
}

// One codec under comparison: compress into a buffer large enough for the
// worst case and answer the size; decompress into a buffer of the input's
// size.
struct Peer {
    const char* name;
    size_t (*bound)(size_t);
    // The caller sizes out with bound first; the function leaves the vector's size alone and
    // returns the bytes written. The zlib and LZ4 versions return 0 on failure.
    size_t (*compress)(const Bytes& in, Bytes& out);
    // True only if exactly size bytes came out.
    bool (*decompress)(const Bytes& in, size_t size, Bytes& out);
};

// For 1 MiB this is 1,048,576 + 9,362 + 1,024 = 1,058,962 bytes.
size_t KompakBound(size_t n) { return n + n / 112 + 1024; }
size_t KompakCompress(const Bytes& in, Bytes& out) {
    BasaltCodec::Kompak codec;
    // Compress is not told how large out is, so the caller must have sized it with KompakBound.
    return codec.Compress(in.data(), static_cast<uint32_t>(in.size()), out.data());
}
bool KompakDecompress(const Bytes& in, size_t size, Bytes& out) {
    BasaltCodec::Kompak codec;
    return codec.Decompress(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                            static_cast<uint32_t>(out.size())) == size;
}

// The stream manager's way: stepwise, 64 KiB a step, through the compressor.
bool KompakStepDecompress(const Bytes& in, size_t size, Bytes& out) {
    // Relies on the static compressor that g_registered creates before any benchmark can run.
    KompakCompressor* compressor = KompakCompressor::GetSingletonPtr();
    const uint8_t* src = in.data();
    // Passed by address and moved on by the steps, so its distance from the start of out is the
    // number of bytes written.
    uint8_t* dest = out.data();
    ICompressor::DecompressBounds bounds;
    ICompressor::DecompressorState state =
        compressor->DecompressBegin(&src, static_cast<uint32_t>(in.size()), &dest,
                                    static_cast<uint32_t>(out.size()), nullptr, &bounds);
    // Any state other than running ends the loop, an error included; the return below tells the
    // two apart.
    while (state == ICompressor::DECOMPRESSOR_STATE_RUNNING)
        state = compressor->DecompressStep(&src, &dest, nullptr, 64 * 1024, &bounds);
    return state == ICompressor::DECOMPRESSOR_STATE_FINISHED &&
           static_cast<size_t>(dest - out.data()) == size;
}

size_t ZlibBound(size_t n) { return compressBound(static_cast<uLong>(n)); }
template <int kLevel>
size_t ZlibCompress(const Bytes& in, Bytes& out) {
    // Goes in as the capacity of out and comes back as the compressed size.
    uLongf size = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), kLevel) != Z_OK)
        return 0;
    return size;
}
bool ZlibDecompress(const Bytes& in, size_t size, Bytes& out) {
    uLongf outSize = static_cast<uLongf>(out.size());
    return uncompress(out.data(), &outSize, in.data(), static_cast<uLong>(in.size())) == Z_OK &&
           outSize == size;
}

// LZ4 takes its sizes as int, which the corpora of at most 4 MiB stay far below.
size_t Lz4Bound(size_t n) { return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))); }
size_t Lz4Compress(const Bytes& in, Bytes& out) {
    const int size = LZ4_compress_default(
        reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
        static_cast<int>(in.size()), static_cast<int>(out.size()));
    return size > 0 ? static_cast<size_t>(size) : 0;
}
bool Lz4Decompress(const Bytes& in, size_t size, Bytes& out) {
    // A malformed input gives a negative result, which cannot equal the expected size.
    return LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()),
                               reinterpret_cast<char*>(out.data()), static_cast<int>(in.size()),
                               static_cast<int>(out.size())) == static_cast<int>(size);
}

// The first two rows share a compressor and differ only in how they unpack. The registered lambdas
// refer to these entries, so the array needs static lifetime.
const Peer kPeers[] = {
    {"kompak", &KompakBound, &KompakCompress, &KompakDecompress},
    {"kompak_step64k", &KompakBound, &KompakCompress, &KompakStepDecompress},
    {"zlib1", &ZlibBound, &ZlibCompress<1>, &ZlibDecompress},
    {"zlib6", &ZlibBound, &ZlibCompress<6>, &ZlibDecompress},
    {"lz4", &Lz4Bound, &Lz4Compress, &Lz4Decompress},
};

Bytes CompressOnce(const Peer& peer, const Bytes& in) {
    Bytes out(peer.bound(in.size()));
    // The buffer starts at the worst case and is then cut to the real size, so that the
    // decompressors see only the packed bytes.
    out.resize(peer.compress(in, out));
    return out;
}

void BM_Compress(benchmark::State& state, const Peer* peer, const Corpus* corpus) {
    Bytes out(peer->bound(corpus->data.size()));
    size_t size = 0;
    for (auto _ : state) {
        size = peer->compress(corpus->data, out);
        benchmark::DoNotOptimize(out.data());
    }
    if (size == 0) state.SkipWithError("compression failed");
    // Counts input bytes, not compressed ones, so the codecs' speeds compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus->data.size()));
    state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(corpus->data.size());
}

void BM_Decompress(benchmark::State& state, const Peer* peer, const Corpus* corpus) {
    const Bytes packed = CompressOnce(*peer, corpus->data);
    Bytes out(corpus->data.size());
    bool ok = true;
    for (auto _ : state) {
        // The call stands left of && so that it still runs after an earlier failure; the other way
        // round, later iterations would time nothing.
        ok = peer->decompress(packed, corpus->data.size(), out) && ok;
        benchmark::DoNotOptimize(out.data());
    }
    // The contents are compared once, outside the timing, and so cover the last iteration's
    // output.
    if (!ok || out != corpus->data) state.SkipWithError("decompression failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus->data.size()));
    state.counters["ratio"] =
        static_cast<double>(packed.size()) / static_cast<double>(corpus->data.size());
}

// Decompressed where stream sections are: the compressed bytes at the end of
// a buffer of the input size plus the in-place overhead found at compression.
void BM_KompakInPlace(benchmark::State& state, const Corpus* corpus) {
    KompakCompressor* compressor = KompakCompressor::GetSingletonPtr();
    const size_t n = corpus->data.size();
    ICompressor::CompressResult packed{};
    if (!compressor->Compress(corpus->data.data(), static_cast<uint32_t>(n), &packed,
                              GetDefaultAllocator()) ||
        packed.inPlaceOverhead == ICompressor::INPLACE_OVERHEAD_NONE) {
        state.SkipWithError("no in-place layout");
        return;
    }
    Bytes buffer(n + packed.inPlaceOverhead);
    // Packed bytes end flush with the buffer. With n = 1000, an overhead of 16 and 400 packed
    // bytes, they start at offset 616, and output grows from offset 0 towards them.
    uint8_t* at = buffer.data() + buffer.size() - packed.compressedSize;
    bool ok = true;
    for (auto _ : state) {
        // The output overwrites the packed bytes, so they are put back before each run, with the
        // clock stopped to leave the copy out.
        state.PauseTiming();
        std::memcpy(at, packed.pData, packed.compressedSize);
        state.ResumeTiming();
        ok = compressor->Decompress(at, packed.compressedSize, buffer.data(),
                                    static_cast<uint32_t>(n),
                                    nullptr) == ICompressor::DECOMPRESSOR_STATE_FINISHED &&
             ok;
    }
    // Only the first n bytes are output; the buffer is longer by the overhead, so the two vectors
    // cannot be compared whole.
    if (!ok || !std::equal(corpus->data.begin(), corpus->data.end(), buffer.begin()))
        state.SkipWithError("in-place decompression failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
    state.counters["overhead"] = packed.inPlaceOverhead;
    // The block goes back to the allocator named in the result, before the reference to that
    // allocator is released.
    packed.pAllocator->Free(packed.pData, packed.compressedSize);
    packed.pAllocator->Release();
}

// The stepwise decoder belongs to the compressor, which points the codec's
// memory vectors at its own hooks; the codec's own benchmarks take them back.
void UseMallocVectors() { BasaltCodec::SetMemVectors(&MallocVector, &FreeVector); }

// The initialiser does the registering before main runs; the bool only gives it a place to happen.
// It also builds all the corpora at start-up.
const bool g_registered = [] {
    // Static because the benchmarks run long after this lambda has returned and still reach the
    // compressor through its singleton pointer.
    static KompakCompressor compressor;
    for (const Corpus& corpus : Corpora()) {
        for (const Peer& peer : kPeers) {
            // Its compress function is the same as that of the kompak row, so timing it again
            // would add nothing.
            if (std::strcmp(peer.name, "kompak_step64k") != 0) {
                benchmark::RegisterBenchmark(
                    (std::string("compress/") + corpus.name + "/" + peer.name).c_str(),
                    [&peer, &corpus](benchmark::State& s) {
                        UseMallocVectors();
                        BM_Compress(s, &peer, &corpus);
                    })
                    ->Unit(benchmark::kMillisecond);
            }
            benchmark::RegisterBenchmark(
                (std::string("decompress/") + corpus.name + "/" + peer.name).c_str(),
                [&peer, &corpus](benchmark::State& s) {
                    UseMallocVectors();
                    BM_Decompress(s, &peer, &corpus);
                })
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(
            (std::string("decompress/") + corpus.name + "/kompak_inplace").c_str(),
            [&corpus](benchmark::State& s) {
                // Set at the start of each run, because the vectors are global to the codec and an
                // earlier benchmark may have changed them.
                UseMallocVectors();
                BM_KompakInPlace(s, &corpus);
            })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
