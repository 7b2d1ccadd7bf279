#pragma once

// The music library with its own sound binding over the recording sound
// library double: tracks made by the binding, every sound library call
// recorded with its lock depth.

#include <memory>

#include "audio/orvane/pathtosnd.h"
#include "tests/audio/orvane/orvanefixture.h"
#include "tests/support/snd_recorder.h"

namespace test {

class SndBindingTest : public OrvaneTest {
protected:
    void SetUp() override {
        OrvaneTest::SetUp();
        m_binding = new Path::PathToSnd;
        PATHI_setbindingsfortest(m_file, m_binding);
        m_snd = nullptr;
        snd.calls.clear();
    }

    // A track made by the binding, owned by the test.
    template <class Track>
    struct Owned {
        void operator()(Track* t) const { delete t; }
    };
    std::unique_ptr<Path::PathTrackSndBank, Owned<Path::PathTrackSndBank>> Bank(int maxSubBanks = 4) {
        Path::IPathTrack* out = nullptr;
        EXPECT_EQ(m_binding->CreateBankTrack(&out, maxSubBanks), 0);
        auto* track = static_cast<Path::PathTrackSndBank*>(out);
        if (track != nullptr) track->SetName("1bank");
        snd.calls.clear();
        return decltype(Bank()){track};
    }
    std::unique_ptr<Path::PathTrackSndStream, Owned<Path::PathTrackSndStream>> Stream(int maxRequests = 4,
                                                                                       float seconds = 0.5f) {
        Path::IPathTrack* out = nullptr;
        EXPECT_EQ(m_binding->CreateStreamTrack(&out, maxRequests, seconds, 48), 0);
        auto* track = static_cast<Path::PathTrackSndStream*>(out);
        if (track != nullptr) {
            track->SetName("1strm");
            track->SetFileName("music\\score.mus");
        }
        snd.calls.clear();
        return decltype(Stream()){track};
    }

    SndRecorder snd;
    Path::PathToSnd* m_binding = nullptr;
};

}  // namespace test
