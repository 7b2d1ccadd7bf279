#pragma once

// A decoder's chunk source over chunks held in memory (no streamer): the
// chunks of a movie in order, every get and release logged, and a check
// that each chunk handed out comes back exactly once.

#include <cstdint>
#include <string>
#include <vector>

#include "vidra/source/decoder/cmn/vidrabase.h"

namespace vidratest {

struct MemoryChunkSource {
    explicit MemoryChunkSource(const std::vector<uint8_t>& movie) {
        for (size_t at = 0; at + 8 <= movie.size();) {
            const uint32_t size = Vidra::ReadLittleEndian(movie.data() + at + 4, 4);
            if (size < 8 || size > movie.size() - at) break;
            chunks.push_back({nullptr, movie.data() + at, size});
            at += size;
        }
        outstanding.assign(chunks.size(), 0);
    }

    static uint32_t Get(Vidra::DECODER*, void* context, Vidra::AV_CHUNK** out) {
        auto* self = static_cast<MemoryChunkSource*>(context);
        *out = nullptr;
        if (self->next >= self->chunks.size()) return 1;
        self->log.push_back("get " + std::to_string(self->next));
        ++self->outstanding[self->next];
        *out = &self->chunks[self->next++];
        return 1;
    }
    static void Release(Vidra::DECODER*, void* context, Vidra::AV_CHUNK* chunk) {
        auto* self = static_cast<MemoryChunkSource*>(context);
        const size_t index = static_cast<size_t>(chunk - self->chunks.data());
        self->log.push_back("release " + std::to_string(index));
        --self->outstanding[index];
    }
    Vidra::AV_CHUNK_SOURCE Source(uint32_t extraFrames = Vidra::kDefaultExtraFrames) {
        return {this, &Get, &Release, extraFrames};
    }
    // Chunks handed out and not given back (a pending one included).
    int Outstanding() const {
        int n = 0;
        for (int o : outstanding) n += o;
        return n;
    }

    std::vector<Vidra::AV_CHUNK> chunks;
    size_t next = 0;
    std::vector<int> outstanding;
    std::vector<std::string> log;
};

}  // namespace vidratest
