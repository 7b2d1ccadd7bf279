#pragma once

// A stream channel of the sound library over the software sound device: the
// capture fixture with the file system started over an in-memory device (the
// stream's reader needs it) and one channel of four requests and eight
// packets, destroyed before the library stops.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/snd/cmn/sndstrm.h"
#include "tests/audio/snd/capturefixture.h"
#include "tests/basaltcore/file/filesysfixture.h"

namespace test {

class StreamCaptureTest : public SndCaptureTest {
protected:
    StreamCaptureTest() {
        FILESYSOPTS opts{};
        opts.size = sizeof opts;
        FILESYS_getdefaultopts(&opts);
        opts.allocator = &allocator;
        EXPECT_TRUE(FILE_setopts(&opts));
        EXPECT_TRUE(FILE_init(nullptr, 0));
        EXPECT_GE(BasaltFile::AddDevice(&files), 0);
        SNDPLAYOPTS o;
        SNDplaysetdef(&o);
        const int32_t size = SNDSTRM_getmemsize(4, 8) + 65536;
        memory.resize(static_cast<size_t>(size) / 8 + 1);
        channel = SNDSTRM_create(&o, 4, 8, memory.data(), size);
    }
    ~StreamCaptureTest() override {
        SNDSTRM_destroy(channel);
        FILE_restore();
    }

    // The state of a request (3: finished or unknown).
    uint32_t State(int32_t request) {
        SNDSTRMREQUESTSTATUS s{};
        Locked([&] { SNDSTRM_requeststatus(request, &s); });
        return s.state;
    }

    CountingAllocator allocator;
    MemoryDevice files;
    std::vector<uint64_t> memory;
    // The stream image a request plays from memory.
    std::vector<uint8_t> image;
    int32_t channel = -1;
};

}  // namespace test
