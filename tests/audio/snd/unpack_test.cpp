// The unpack filters: PCM from memory and packets with exact sequences, and
// the MT and XA filters against scripted decoders that log what they are
// told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/snd/mix/unpack.h"
#include "tests/audio/snd/mixfixture.h"

namespace {

using test::MixTest;

// What the scripted decoders were told, and how they map input to samples:
// sample k of an input at data is (data - origin) x framesPerByte + k.
struct Script {
    // Entries pile up in call order until Log() swaps them out, so an expected list covers just
    // the decoder calls since the last Log().
    std::vector<std::string> log;
    const uint8_t* origin = nullptr;
    // At 1 a sample's value is its byte offset plus its frame index, so the output shows which
    // data was decoded. The XA test sets 28/15, where offset 15 gives sample 28.
    float framesPerByte = 1.0f;
    // Decode answers -1 while this is set, before it touches the output or the frames left;
    // SetInput is not affected.
    bool fail = false;
};
Script g_script;

// %g prints whole numbers without a decimal point up to six digits, which the expected strings
// rely on. A format with two conversions ignores the third value.
std::string Format(const char* format, double a, double b, double c) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The MT and XA position calls sit here together, without `override`, because each base declares
// just one of the two sets. MtFake and XaFake override their own set and forward to it by a
// qualified name, which keeps the call from dispatching back to themselves.
template <typename Base>
class FakeDecoder : public Base {
public:
    void Delete() override {
        g_script.log.push_back("delete");
        delete this;
    }
    int32_t SetInput(const uint8_t* data, int32_t bytes, int32_t frames) override {
        // An input is refused while frames of the last one remain, so a filter that moves on too
        // early gets -1. The last test in this file expects the same of the decoders Create()
        // gives.
        if (data == nullptr || m_left > 0) return -1;
        g_script.log.push_back(Format("in(%g,%g,%g)", static_cast<double>(data - g_script.origin), bytes, frames));
        m_base = static_cast<float>(data - g_script.origin) * g_script.framesPerByte;
        m_left = frames;
        m_done = 0;
        return 0;
    }
    int32_t Decode(float* cursor, int32_t frames) override {
        if (g_script.fail) return -1;
        const int32_t n = std::min(frames, m_left);
        for (int32_t k = 0; k < n; ++k) {
            // m_h1 is the newest sample and m_h2 the one before it. After frames 0 to 27 they hold
            // 27 and 26, the pair the XA loop test expects back as hist(27,26).
            m_h2 = m_h1;
            m_h1 = cursor[k] = m_base + static_cast<float>(m_done + k);
        }
        m_left -= n;
        m_done += n;
        // A used-up input answers 0, not an error; a negative answer comes from `fail` alone.
        return n;
    }
    // MT
    void GetPos(uint32_t* bitbuf, int32_t* blockleft, int32_t* headerflag) {
        *bitbuf = m_bitbuf;
        *blockleft = m_blockleft;
        *headerflag = m_headerflag;
    }
    void SetPos(uint32_t bitbuf, int32_t blockleft, int32_t headerflag) {
        g_script.log.push_back(Format("pos(%g,%g,%g)", bitbuf, blockleft, headerflag));
        m_bitbuf = bitbuf;
        m_blockleft = blockleft;
        m_headerflag = headerflag;
    }
    void SetMarkerMode(int32_t mode) { g_script.log.push_back("marker(" + std::to_string(mode) + ")"); }
    // XA
    void GetHistory(float* h1, float* h2) {
        g_script.log.push_back("gethist");
        *h1 = m_h1;
        *h2 = m_h2;
    }
    void SetHistory(float h1, float h2) {
        g_script.log.push_back(Format("hist(%g,%g)", h1, h2, 0));
        m_h1 = h1;
        m_h2 = h2;
    }

private:
    float m_base = 0.0f;
    int32_t m_left = 0;
    int32_t m_done = 0;
    // Unlike nonzero starting values show which fields a filter passes through: pos(11,7,1) keeps
    // the first two and sets the header flag, while pos(0,0,1) wipes both.
    uint32_t m_bitbuf = 11;
    int32_t m_blockleft = 7;
    int32_t m_headerflag = 0;
    float m_h1 = 0.0f;
    float m_h2 = 0.0f;
};

class MtFake final : public FakeDecoder<CMTBLKDecf> {
public:
    void GetPos(uint32_t* a, int32_t* b, int32_t* c) override { FakeDecoder::GetPos(a, b, c); }
    void SetPos(uint32_t a, int32_t b, int32_t c) override { FakeDecoder::SetPos(a, b, c); }
    void SetMarkerMode(int32_t mode) override { FakeDecoder::SetMarkerMode(mode); }
};
class XaFake final : public FakeDecoder<CZuXABLKDecf> {
public:
    void GetHistory(float* h1, float* h2) override { FakeDecoder::GetHistory(h1, h2); }
    void SetHistory(float h1, float h2) override { FakeDecoder::SetHistory(h1, h2); }
};

class UnpackTest : public MixTest {
protected:
    void SetUp() override {
        MixTest::SetUp();
        // A fresh script clears what an earlier test left, such as `fail` or the XA frame ratio.
        // The factories must be in place before any init function runs, since init already creates
        // the decoder and talks to it.
        g_script = Script{};
        g_script.origin = bytes.data();
        CMTBLKDecf::SetFactory([]() -> CMTBLKDecf* { return new MtFake; });
        CZuXABLKDecf::SetFactory([]() -> CZuXABLKDecf* { return new XaFake; });
    }
    void TearDown() override {
        // The factories outlive the test, so a fake left installed would also answer the Create()
        // calls in the MixTest case at the end of this file.
        CMTBLKDecf::SetFactory(nullptr);
        CZuXABLKDecf::SetFactory(nullptr);
    }

    MIXUNPACKINFO Info(int32_t length, int32_t loopstart = 0, int32_t loopend = 0, int32_t codecversion = 3,
                       const void* loopdata = nullptr) {
        // The fields are filled by position, so a field added in the middle of MIXUNPACKINFO
        // shifts the ones after it. The null is getframe, which init fills in for kinds that
        // report a position.
        return MIXUNPACKINFO{bytes.data(), loopdata, 1, length, loopstart, loopend, 1, 0, 2, codecversion, nullptr, 0};
    }
    // Pulls frames; the output starts filled with -9 so untouched frames show.
    int32_t Pull(SNDFILTER* f, int32_t frames) {
        // Both buffers are eight frames longer than the request, so results are read through
        // Out(frames) and not by comparing `out` whole.
        out.assign(static_cast<size_t>(frames) + 8, -9.0f);
        work.assign(out.size(), -9.0f);
        return f->process(f, frames, work.data(), out.data(), 0);
    }
    // Both ends are included: Range(0, 63) is 64 values.
    static std::vector<float> Range(float from, float to) {
        std::vector<float> r;
        for (float x = from; x <= to; x += 1.0f) r.push_back(x);
        return r;
    }
    std::vector<float> Out(int32_t frames) const { return std::vector<float>(out.begin(), out.begin() + frames); }
    static std::vector<float> Cat(std::initializer_list<std::vector<float>> parts) {
        std::vector<float> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    // Taking the log also empties it, so a bare Log() drops entries a test does not care about,
    // such as those from init.
    std::vector<std::string> Log() {
        std::vector<std::string> log;
        log.swap(g_script.log);
        return log;
    }

    // `origin` points into this vector, so it must not be resized during a test. The fake decoders
    // use its addresses alone; its contents matter just for PCM samples and the history at the
    // head of old XA packets.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096);
    std::vector<float> out, work;
};

using Strings = std::vector<std::string>;

TEST_F(UnpackTest, PcmFromMemoryGivesExactSequences) {
    std::vector<int16_t> pcm(100);
    for (int16_t i = 0; i < 100; ++i) pcm[i] = i;
    std::memcpy(bytes.data(), pcm.data(), pcm.size() * 2);

    SFILTERPCM one{};
    MIXUNPACKINFO info = Info(100);
    SFILTER_unpackpcmfinit(&one.header, &info);
    // The PCM and MT filters that read memory answer 1 for a request they served; the XA filters
    // and the streams answer a frame count.
    EXPECT_EQ(Pull(&one.header, 64), 1);
    EXPECT_EQ(Out(64), Range(0, 63));
    EXPECT_EQ(Pull(&one.header, 64), 1);
    EXPECT_EQ(Out(64), Cat({Range(64, 99), std::vector<float>(28, 0.0f)}));
    // The position moves by the whole request, zero fill included: 64 + 64 = 128 although the
    // sample has 100 frames. The next pull finds it past the end and answers -1 without writing.
    EXPECT_EQ(info.getframe(&one.header), 128);
    EXPECT_EQ(Pull(&one.header, 64), -1);
    EXPECT_EQ(out[0], -9.0f);

    SFILTERPCML loop{};
    info = Info(100, 10, 19);
    SFILTER_unpackpcmlfinit(&loop.header, &info);
    // Set after init, to start inside the loop. The loop end is inclusive, so 10 to 19 is ten
    // frames: 32 frames are 5 up to the end, two full passes and 7 more, which leaves the position
    // at 17.
    loop.position = 15;
    EXPECT_EQ(Pull(&loop.header, 32), 1);
    EXPECT_EQ(Out(32), Cat({Range(15, 19), Range(10, 19), Range(10, 19), Range(10, 16)}));
    EXPECT_EQ(info.getframe(&loop.header), 17);
    // Without the output flag nothing is written, but the position moves on.
    loop.output = 0;
    EXPECT_EQ(Pull(&loop.header, 16), 1);
    EXPECT_EQ(out[0], -9.0f);
    // From 17, three frames reach the loop end, ten make a full pass and three more start at 10,
    // which gives 13.
    EXPECT_EQ(loop.position, 13);
}

// A stream that runs dry after it has played glides from its last sample to
// silence over 240 frames (zero-filling the rest), and what comes after a
// dry spell fades in over as many with the glide still under it; before it
// has played, a dry stream writes nothing.
TEST_F(UnpackTest, PcmStreamsTakePacketsReleasePlayedFramesAndFadeAroundADrySpell) {
    const int32_t handle = OwnSound(5);
    SFILTERPCMP s{};
    MIXUNPACKINFO info = Info(0, -1, -1);
    // The voice ties the filter to the packets submitted through the handle of OwnSound(5). A
    // stream has no length, and its loop points are -1.
    info.voice = 5;
    SFILTER_unpackpcmpfinit(&s.header, &info);
    EXPECT_EQ(info.getframe, nullptr);
    EXPECT_EQ(s.packetframes, -1);

    EXPECT_EQ(Pull(&s.header, 64), 0);  // nothing queued: silent, nothing written
    EXPECT_EQ(out[0], -9.0f);
    std::vector<int16_t> a(40), b(10), c(30);
    for (int16_t i = 0; i < 40; ++i) a[i] = static_cast<int16_t>(100 + i);
    for (int16_t i = 0; i < 10; ++i) b[i] = static_cast<int16_t>(200 + i);
    for (int16_t i = 0; i < 30; ++i) c[i] = static_cast<int16_t>(210 + i);
    // The mixer's arithmetic: a fade in's step `in` of 240, a glide from
    // `from` with `tail` frames of it left.
    constexpr float kSteps = 241.0f;
    // The fade runs from 1/241 at step 0 to 240/241 at step 239, so it meets neither silence nor
    // full level exactly.
    const auto fadedIn = [&](float sample, int32_t in) { return sample * (static_cast<float>(in + 1) / kSteps); };
    const auto glide = [&](float from, int32_t tail) { return from * static_cast<float>(tail) / kSteps; };
    const auto expectNear = [&](const std::vector<float>& want) {
        const std::vector<float> got = Out(static_cast<int32_t>(want.size()));
        for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-3f) << k;
    };

    Submit(handle, a.data(), 40);
    EXPECT_EQ(Pull(&s.header, 64), 64) << "the glide after the data is heard";
    std::vector<float> want = Range(100, 139);
    // 40 data frames leave 24 for the glide, which uses tails 240 down to 217. The next pull
    // therefore goes on at 216.
    for (int32_t j = 0; j < 24; ++j) want.push_back(glide(139.0f, 240 - j));
    expectNear(want);
    EXPECT_EQ(Played(), 0);  // released at the next call
    Submit(handle, b.data(), 10);
    Submit(handle, c.data(), 30, true);
    EXPECT_EQ(Pull(&s.header, 32), 32);
    want.clear();
    // The pull takes all ten frames of b and 22 of c, whose values run on as 200 to 231. Frame 0
    // is 200 x 1/241 + 139 x 216/241: the fade in and the old glide are summed, not switched.
    for (int32_t k = 0; k < 32; ++k) want.push_back(fadedIn(200.0f + k, k) + glide(139.0f, 216 - k));
    expectNear(want);
    // Just a's 40 frames count so far. The pull also went past the end of b, but those ten frames
    // are not reported yet.
    EXPECT_EQ(Played(), 40);
    EXPECT_EQ(Pull(&s.header, 32), 32);
    want.clear();
    for (int32_t k = 0; k < 8; ++k) want.push_back(fadedIn(232.0f + k, 32 + k) + glide(139.0f, 184 - k));
    // The new glide starts from the last value sent out, old glide included, and not from the raw
    // sample 239. Here that is 239 x 40/241 + 139 x 177/241, about 141.8; starting from 239 would
    // make a jump.
    const float last = want.back();
    for (int32_t j = 0; j < 24; ++j) want.push_back(glide(last, 240 - j));
    expectNear(want);
    EXPECT_EQ(Pull(&s.header, 32), 32);
    want.clear();
    for (int32_t j = 0; j < 32; ++j) want.push_back(glide(last, 216 - j));
    expectNear(want);
    EXPECT_EQ(Played(), 80);
    // 24 + 32 frames of the glide are gone, so 184 remain; six pulls of 32 cover 192 and the next
    // one has nothing left to give.
    for (int32_t i = 0; i < 6; ++i) Pull(&s.header, 32);  // to the glide's end
    EXPECT_EQ(Pull(&s.header, 32), 0) << "silent once the glide is over";
}

TEST_F(UnpackTest, MtFromMemorySetsUpTheDecoderAndRestartsTheLoop) {
    for (int32_t version : {2, 3}) {
        SFILTERMT one{};
        MIXUNPACKINFO info = Info(40, 0, 0, version);
        SFILTER_unpackmtfinit(&one.header, &info);
        // The filter reads the decoder's position and writes it back with the header flag set.
        // Marker mode follows the version, off for 2 and on for 3, and the byte count is four per
        // frame: 40 x 4 = 160.
        EXPECT_EQ(Log(), (Strings{"pos(11,7,1)", version > 2 ? "marker(1)" : "marker(0)", "in(0,160,40)"}));
        EXPECT_EQ(Pull(&one.header, 32), 1);
        EXPECT_EQ(Out(32), Range(0, 31));
        EXPECT_EQ(Pull(&one.header, 32), 1);
        EXPECT_EQ(Out(32), Cat({Range(32, 39), std::vector<float>(24, 0.0f)}));
        EXPECT_EQ(Pull(&one.header, 32), -1);
        one.header.destroy(&one.header);
        EXPECT_EQ(Log(), Strings{"delete"});
    }

    // The first pass plays the frames before the loop from the main data,
    // then the loop data (here 100 bytes on) repeats.
    SFILTERMTL loop{};
    MIXUNPACKINFO info = Info(16, 8, 15, 3, bytes.data() + 100);
    SFILTER_unpackmtlfinit(&loop.header, &info);
    // The first input stops at the loop start, 8 frames, so the decoder runs out exactly where the
    // loop data must take over.
    EXPECT_EQ(Log(), (Strings{"pos(11,7,1)", "in(0,32,8)"}));
    EXPECT_EQ(Pull(&loop.header, 32), 1);
    EXPECT_EQ(Out(32), Cat({Range(0, 7), Range(100, 107), Range(100, 107), Range(100, 107)}));
    EXPECT_EQ(Log(), (Strings{"pos(0,0,1)", "in(100,32,8)", "pos(0,0,1)", "in(100,32,8)", "pos(0,0,1)",
                              "in(100,32,8)"}));
    // Eight frames and three loop passes make 32, which ends right behind the inclusive loop end
    // 15. The wrap waits for the next pull, so the log holds three restarts and not four.
    EXPECT_EQ(loop.position, 16);

    // A loop that starts at frame 0 begins in the loop data at once.
    SFILTERMTL atZero{};
    info = Info(16, 0, 15, 3, bytes.data() + 100);
    SFILTER_unpackmtlfinit(&atZero.header, &info);
    EXPECT_EQ(Pull(&atZero.header, 16), 1);
    EXPECT_EQ(Out(16), Range(100, 115));
    atZero.header.destroy(&atZero.header);
    loop.header.destroy(&loop.header);
}

TEST_F(UnpackTest, MtStreamsSkipEachPacketsFirstByteAndSetTheHeaderByVersion) {
    const int32_t handle = OwnSound(1);
    struct Case {
        int32_t version;
        int32_t continued;
        Strings log;
    };
    // The header flag is set just for a packet that does not continue the last one. Version 3 also
    // clears the second position field for such a packet, while version 2 keeps its 7.
    const Case cases[] = {
        {2, 0, {"pos(11,7,1)", "marker(0)", "in(201,64,16)"}},
        {2, 1, {"pos(11,7,0)", "marker(0)", "in(201,64,16)"}},
        {3, 0, {"pos(11,0,1)", "marker(1)", "in(201,64,16)"}},
        {3, 1, {"pos(11,7,0)", "marker(1)", "in(201,64,16)"}},
    };
    for (const Case& c : cases) {
        SFILTERMTP s{};
        MIXUNPACKINFO info = Info(0, -1, -1, c.version);
        info.voice = 1;
        SFILTER_unpackmtpfinit(&s.header, &info);
        Log();
        // The packet lies at offset 200 but the decoder is given 201, so the samples start at 201
        // as well.
        Submit(handle, bytes.data() + 200, 16, c.continued != 0);
        EXPECT_EQ(Pull(&s.header, 32), 32) << "the data, then the glide of a stream run dry";
        EXPECT_EQ(Out(16), Range(201, 216));
        EXPECT_EQ(Log(), c.log) << c.version << "/" << c.continued;
        s.header.destroy(&s.header);
        Log();
    }
}

TEST_F(UnpackTest, XaOneShotAndTheBlockLoopOfOldFormats) {
    // The samples are compared exactly, so the block offsets used here must map to whole frames:
    // 15 to 28 and 150 to 280.
    g_script.framesPerByte = 28.0f / 15.0f;  // 28 frames in each 15-byte block
    SFILTERXA one{};
    MIXUNPACKINFO info = Info(40);
    SFILTER_unpackxafinit(&one.header, &info);
    EXPECT_EQ(Log(), Strings{"in(0,160,40)"});
    EXPECT_EQ(Pull(&one.header, 32), 32);
    EXPECT_EQ(Pull(&one.header, 32), 32);
    EXPECT_EQ(Out(32), Cat({Range(32, 39), std::vector<float>(24, 0.0f)}));
    EXPECT_EQ(Pull(&one.header, 32), -1);
    one.header.destroy(&one.header);
    Log();

    // Loop start 30: the first pass plays straight to the loop end; later
    // passes restart at frame 28 with the history saved there and drop 28, 29.
    SFILTERXAL loop{};
    // Frame 30 is inside the second block, and decoding can restart just at a block's start: 30
    // rounds down to 28, which is byte 15.
    info = Info(60, 30, 59, 2);
    SFILTER_unpackxalfinit(&loop.header, &info);
    EXPECT_EQ(Log(), Strings{});
    EXPECT_EQ(Pull(&loop.header, 64), 64);
    EXPECT_EQ(Out(64), Cat({Range(0, 59), Range(30, 33)}));
    // The first pass is split at frame 28 so that the history can be read before frame 28 is
    // decoded. On the restart the history goes in after the input, and two frames are decoded and
    // dropped to reach 30.
    EXPECT_EQ(Log(), (Strings{"in(0,112,28)", "in(15,128,32)", "gethist", "in(15,128,32)", "hist(27,26)"}));
    EXPECT_EQ(Pull(&loop.header, 32), 32);
    EXPECT_EQ(Out(32), Cat({Range(34, 59), Range(30, 35)}));
    EXPECT_EQ(Log(), (Strings{"in(15,128,32)", "hist(27,26)"}));
    // 26 frames reach the loop end and six more start at 30, so the next frame is 36.
    EXPECT_EQ(info.getframe(&loop.header), 36);
    loop.header.destroy(&loop.header);
    Log();

    // Newer formats loop on the loop data, the history carrying on.
    SFILTERXAL newer{};
    info = Info(60, 30, 59, 3, bytes.data() + 150);
    SFILTER_unpackxalfinit(&newer.header, &info);
    EXPECT_EQ(Pull(&newer.header, 64), 64);
    EXPECT_EQ(Out(64), Cat({Range(0, 29), Range(280, 309), Range(280, 283)}));
    EXPECT_EQ(Log(), (Strings{"in(0,120,30)", "in(150,120,30)", "in(150,120,30)"}));
    newer.header.destroy(&newer.header);
}

TEST_F(UnpackTest, XaStreamsOfOldFormatsTakeTheHistoryFromEachPacket) {
    const int32_t handle = OwnSound(2);
    // Two little-endian 16-bit values, the newer sample first. Version 2 takes them as the history
    // and starts its input four bytes on, at 304; version 3 treats the same bytes as sound data
    // and starts at 300.
    bytes[300] = 0xFE;  // -2
    bytes[301] = 0xFF;
    bytes[302] = 0x2C;  // 300
    bytes[303] = 0x01;
    for (int32_t version : {2, 3}) {
        SFILTERXAP s{};
        MIXUNPACKINFO info = Info(0, -1, -1, version);
        info.voice = 2;
        SFILTER_unpackxapfinit(&s.header, &info);
        Submit(handle, bytes.data() + 300, 28);
        EXPECT_EQ(Pull(&s.header, 16), 16);
        EXPECT_EQ(Log(), version < 3 ? (Strings{"hist(-2,300)", "in(304,112,28)"}) : Strings{"in(300,112,28)"});
        s.header.destroy(&s.header);
        Log();
    }
}

TEST_F(UnpackTest, ANegativeDecoderResultIsFatal) {
    const int32_t handle = OwnSound(0);
    // Both stream filters read the queue of voice 0. A stream with nothing queued answers 0
    // without calling the decoder, and the failure would not be reached.
    Submit(handle, bytes.data(), 16);
    Submit(handle, bytes.data(), 16);
    SFILTERMT mt{};
    SFILTERMTL mtl{};
    SFILTERMTP mtp{};
    SFILTERXA xa{};
    SFILTERXAL xal{};
    SFILTERXAL xalOld{};
    SFILTERXAP xap{};
    MIXUNPACKINFO info = Info(32, 8, 15, 3, bytes.data());
    info.voice = 0;
    SFILTER_unpackmtfinit(&mt.header, &info);
    SFILTER_unpackmtlfinit(&mtl.header, &info);
    SFILTER_unpackmtpfinit(&mtp.header, &info);
    SFILTER_unpackxafinit(&xa.header, &info);
    SFILTER_unpackxalfinit(&xal.header, &info);
    SFILTER_unpackxapfinit(&xap.header, &info);
    // Changed after the other inits, so that just xalOld takes the block loop. Both loop paths
    // must stop with the same text.
    info.codecversion = 2;
    SFILTER_unpackxalfinit(&xalOld.header, &info);
    const std::pair<SNDFILTER*, const char*> cases[] = {
        {&mt.header, "SFILTER_unpackmtf - return value is less than zero.\n"},
        {&mtl.header, "SFILTER_unpackmtlf - return value is less than zero.\n"},
        {&mtp.header, "SFILTER_unpackmtpf - return value is less than zero.\n"},
        {&xa.header, "SFILTER_unpackxaf - return value is less than zero.\n"},
        {&xal.header, "SFILTER_unpackxalf - return value is less than zero.\n"},
        {&xalOld.header, "SFILTER_unpackxalf - return value is less than zero.\n"},
        {&xap.header, "SFILTER_unpackxapf - return value is less than zero.\n"},
    };
    g_script.fail = true;
    for (auto [filter, message] : cases) {
        // Refused hands back the fatal text and the test goes on, so each filter can still be
        // destroyed after its failure.
        EXPECT_EQ(Refused([&] { Pull(filter, 16); }), message);
        filter->destroy(filter);
    }
}

TEST_F(UnpackTest, ALoopThatYieldsNothingStaysSilentInsteadOfSpinning) {
    // A decoder that gives nothing for its loop input: the rest is silence.
    SFILTERMTL loop{};
    MIXUNPACKINFO info = Info(16, 8, 15, 3, bytes.data() + 100);
    SFILTER_unpackmtlfinit(&loop.header, &info);
    EXPECT_EQ(Pull(&loop.header, 4), 1);
    g_script.fail = false;
    struct Dry final : public FakeDecoder<CMTBLKDecf> {
        int32_t Decode(float*, int32_t) override { return 0; }
        void GetPos(uint32_t* a, int32_t* b, int32_t* c) override { FakeDecoder::GetPos(a, b, c); }
        void SetPos(uint32_t a, int32_t b, int32_t c) override { FakeDecoder::SetPos(a, b, c); }
        void SetMarkerMode(int32_t m) override { FakeDecoder::SetMarkerMode(m); }
    };
    // The filter owns its decoder and deletes it in destroy, so the old one is deleted by hand
    // before the pointer changes; the replacement then goes with the filter.
    loop.decoder->Delete();
    loop.decoder = new Dry;
    // Four frames before the loop are still due, but this decoder gives none there and none after
    // a restart. A filter that restarted until it got a frame would never return from this call.
    EXPECT_EQ(Pull(&loop.header, 16), 1);
    EXPECT_EQ(Out(16), std::vector<float>(16, 0.0f));
    loop.header.destroy(&loop.header);
}

TEST_F(MixTest, DecodersLiveOnTheSoundHeapAndDeliverTheirInputsFrames) {
    CMTBLKDecf* mt = CMTBLKDecf::Create();
    CZuXABLKDecf* xa = CZuXABLKDecf::Create();
    ASSERT_NE(mt, nullptr);
    ASSERT_NE(xa, nullptr);
    // The heap map is text that names the live blocks, so finding a class name shows that the
    // object came from the sound heap.
    auto heapMap = [] {
        std::vector<char> map(16384);
        SNDMEM_heapmap(map.data(), static_cast<int32_t>(map.size()));
        return std::string(map.data());
    };
    EXPECT_NE(heapMap().find("CMTBLKDecf"), std::string::npos);
    EXPECT_NE(heapMap().find("CZuXABLKDecf"), std::string::npos);
    const uint8_t data[64] = {};
    std::vector<float> out(32, -9.0f);
    EXPECT_EQ(mt->SetInput(nullptr, 0, 4), -1);
    EXPECT_EQ(mt->SetInput(data, 40, 10), 0);
    EXPECT_EQ(mt->SetInput(data, 40, 10), -1);  // the previous input still has frames
    EXPECT_EQ(mt->Decode(out.data(), 16), 10);
    EXPECT_EQ(out[9], 0.0f);
    EXPECT_EQ(out[10], -9.0f);
    EXPECT_EQ(mt->Decode(out.data(), 16), 0);
    EXPECT_EQ(mt->SetInput(data, 40, 10), 0);

    xa->SetHistory(3.0f, 4.0f);
    const uint8_t block[15] = {0x10};  // filter 1, every code 0
    EXPECT_EQ(xa->SetInput(block, 15, 28), 0);
    EXPECT_EQ(xa->Decode(out.data(), 30), 28);
    // Filter 1 predicts 15/16 of the newest sample and takes nothing from the one before, so with
    // a zero code the result is 2.8125 and the 4 has no effect.
    EXPECT_EQ(out[0], 0.9375f * 3.0f);  // a new input carries the history on
    mt->Delete();
    xa->Delete();
    EXPECT_EQ(heapMap().find("CMTBLKDecf"), std::string::npos);
}

}  // namespace
