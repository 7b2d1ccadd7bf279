// The video manager over the movie player, the software device, the sound
// library and the timer on the manual clock: starts and ends by message,
// placement, pacing, looping, failures and subtitles.
#include "framework/modules/videomanager/videomanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "basaltcore/debug/print.h"
#include "basaltcore/std/loc.h"
#include "basaltcore/system/timer.h"
#include "common/byteorder.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/toolkits/font/fontmanager.h"
#include "framework/mainloop/mainloop.h"
#include "lumo_layer/lumomanager.h"
#include "tools/localewriter/localewriter.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "tests/vidra/playerfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/av/cmn/avsubtitle.h"
#include "vidra/source/decoder/cmn/vidrasys.h"
#include "vidra/source/vd/cmn/qvvd_xbox.h"

namespace {

constexpr uint32_t kFrames = 10;

// The game heap's placement: 16 bytes unless asked, and the alignment
// holding `offset` bytes into the block when an offset is given.
class PlacingAllocator : public IAllocator {
public:
    ~PlacingAllocator() override { EXPECT_TRUE(m_live.empty()) << m_live.size() << " blocks left"; }
    void* Alloc(uint32_t size, AllocParam* params) override {
        uintptr_t align = 16, offset = 0;
        for (AllocParam* p = params; p != nullptr; p = p->m_pNext) {
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_ALIGNMENT && p->m_value != 0) align = p->m_value;
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET) offset = p->m_value;
        }
        void* raw = std::malloc(size + align + offset + 1);
        if (raw == nullptr) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + offset;
        void* block = reinterpret_cast<void*>((start + align - 1) / align * align - offset);
        m_live[block] = raw;
        return block;
    }
    void Free(void* block, uint32_t) override {
        auto it = m_live.find(block);
        if (it == m_live.end()) return;
        std::free(it->second);
        m_live.erase(it);
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override { return m_refs == 0 ? 0 : --m_refs; }
    size_t Live() const { return m_live.size(); }

private:
    std::map<void*, void*> m_live;
    uint32_t m_refs = 0;
};

// What "VideoClose" carried, in order.
class CloseWatch : public CEventHandler {
public:
    CloseWatch() { LinkMsg(iMsgVideoClose, nullptr, 0x9000); }
    ~CloseWatch() override { UnLinkMsg(iMsgVideoClose); }
    void HandleEvents(const CMsg& msg) override {
        reasons.push_back(msg.Data != 0 ? *reinterpret_cast<const int32_t*>(msg.Data) : -1);
    }
    std::vector<int32_t> reasons;
};

class VideoManagerTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        world.emplace();
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterRenderMessages();
        manager.emplace();
        VideoManager::Init(&allocator);
        VideoManager::RegisterMsg(iMsgVideoClose, "VideoClose", nullptr, VideoManager::kMessagePriority);
        watch.emplace();
        // Every wait of the manager moves the clock 10 ms, as a frame of
        // the game would.
        SYSTASK_add(StepTask, SYSTASK_EVERY_RUN, 0, reinterpret_cast<uintptr_t>(this));
        screen = MakeCamera(640, 480);
    }
    void TearDown() override {
        SYSTASK_remove(StepTask);
        watch.reset();
        manager.reset();
        VideoManager::Shutdown();
        UnRegisterRenderMessages();
        // Every sender registers again; the ids are the program's.
        for (CEventId* id : {&iMsgVideoStart, &iMsgVideoClose})
            while (id->IsRegistered()) CEventHandler::UnRegisterMsg(*id);
        CEventHandler::Close();
        test::Toolkit2dTest::TearDown();
        for (const auto& a : world->aborts.aborts) ADD_FAILURE() << a.text;
        world.reset();
    }
    static void StepTask(uintptr_t self, int32_t) {
        auto* t = reinterpret_cast<VideoManagerTest*>(self);
        t->world->Step();
        t->now += 10;
    }
    // A 25 frames a second movie of w x h with its sound interleaved.
    void AddMovie(const char* name, uint16_t w, uint16_t h, uint32_t frames = kFrames) {
        const auto vp6 = vidratest::MakeVp6Frames(h / 16u, w / 16u, frames, 5, 11);
        const vidratest::Bytes file = vidratest::Interleave(vidratest::WriteMovie(w, h, 25, 1, vp6),
                                                            vidratest::LevelSound(static_cast<int32_t>(4 * frames)), 4);
        world->drive.AddFile(name, std::string(file.begin(), file.end()));
    }
    static VideoPlayParams Params(const char* movie) {
        VideoPlayParams p;
        std::snprintf(p.videoFile, sizeof p.videoFile, "%s", movie);
        return p;
    }
    static void Start(VideoPlayParams& p) {
        VideoManager::RegisterMsg(iMsgVideoStart, "Video Start", nullptr, VideoManager::kMessagePriority);
        CEventHandler::SendMsgIfLinked(CMsg(iMsgVideoStart, &p));
    }
    void Render(QvCamera* c) { CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRender, c)); }
    bool Rendering() const { return VideoManager::mDispatcher->IsLinkedToMsg(iMsgDoRender); }

    std::optional<vidratest::PlayerWorld> world;
    PlacingAllocator allocator;
    std::optional<VideoManager> manager;
    std::optional<CloseWatch> watch;
    QvCamera* screen = nullptr;
    int64_t now = 0;
};

TEST_F(VideoManagerTest, AMoviePlaysPacedToItsRateAndClosesWithReasonZero) {
    AddMovie("M:movie.vp6", 48, 32);
    VideoPlayParams p = Params("M:movie.vp6");
    Start(p);
    ASSERT_NE(manager->GetPlayer(), nullptr);
    EXPECT_TRUE(Rendering());
    EXPECT_FALSE(VideoManager::mDispatcher->IsLinkedToMsg(iMsgVideoStart)) << "no second start while it plays";
    EXPECT_EQ(manager->GetSpeed(), 0.0f) << "paused until the first render";

    std::vector<int64_t> renders;
    for (int i = 0; i < 200 && watch->reasons.empty(); ++i) {
        renders.push_back(now);
        Render(screen);
    }
    EXPECT_EQ(watch->reasons, std::vector<int32_t>{0});
    EXPECT_FALSE(Rendering());
    EXPECT_EQ(manager->GetPlayer(), nullptr);
    EXPECT_EQ(manager->GetDisplay(), nullptr);
    EXPECT_EQ(manager->GetPositionX(), -999.0f);
    EXPECT_EQ(manager->GetScaleY(), -1.0f);
    EXPECT_TRUE(VideoManager::mDispatcher->IsLinkedToMsg(iMsgVideoStart) == false);
    // One render a picture, each 40 ms after the one before (the clock
    // moves in 10 ms steps while the manager waits).
    ASSERT_GE(renders.size(), kFrames);
    for (size_t i = 2; i < kFrames; ++i) EXPECT_EQ(renders[i] - renders[i - 1], 40) << i;
    EXPECT_GE(manager->GetStats().frameCount, kFrames - 1);
    EXPECT_GT(manager->GetElapsedSeconds(), 0.3f);
    EXPECT_EQ(allocator.Live(), 0u);
}

TEST_F(VideoManagerTest, AStuckPlayerIsWaitedForTwoFramePeriodsAtMost) {
    AddMovie("M:movie.vp6", 48, 32);
    VideoPlayParams p = Params("M:movie.vp6");
    Start(p);
    Render(screen);
    // A clock that stands still: the next picture never comes due.
    manager->SetSpeed(0.0f);
    const int64_t before = now;
    Render(screen);
    EXPECT_GE(now - before, 80);
    EXPECT_LE(now - before, 100);
    Render(screen);  // the last picture again, waiting once more
    EXPECT_LE(now - before, 200);
    EXPECT_TRUE(watch->reasons.empty());
    // Going on, it plays to its end.
    manager->SetSpeed(1.0f);
    for (int i = 0; i < 200 && watch->reasons.empty(); ++i) Render(screen);
    EXPECT_EQ(watch->reasons, std::vector<int32_t>{0});
}

// A speed asked for before the first render is the one it starts at: a
// movie held before it shows stays at its first picture however long its
// renders take, and the next movie starts at normal speed again.
TEST_F(VideoManagerTest, ASpeedAskedBeforeTheFirstRenderIsKept) {
    AddMovie("M:movie.vp6", 48, 32);
    VideoPlayParams p = Params("M:movie.vp6");
    Start(p);
    manager->SetSpeed(0.0f);
    Render(screen);
    EXPECT_EQ(manager->GetSpeed(), 0.0f);
    const uint32_t first = manager->GetPlayer()->m_CurrentFrameNumber;
    for (int i = 0; i < 5; ++i) Render(screen);
    EXPECT_EQ(manager->GetPlayer()->m_CurrentFrameNumber, first) << "it played on";
    EXPECT_TRUE(watch->reasons.empty());
    manager->SetSpeed(1.0f);
    for (int i = 0; i < 200 && watch->reasons.empty(); ++i) Render(screen);
    EXPECT_EQ(watch->reasons, std::vector<int32_t>{0});

    ASSERT_TRUE(manager->Play(p));
    manager->Render(screen);
    EXPECT_EQ(manager->GetSpeed(), 1.0f);
    manager->Stop();
}

// Placed from the raster's centre: on the 640 x 480 screen the picture's
// top-left corner stands at (left, top) in screen pixels (a centred one stood
// at the top left).
TEST_F(VideoManagerTest, ThePictureIsPlacedByTheDisplayMode) {
    AddMovie("M:big.vp6", 320, 240, 2);
    struct Case {
        uint32_t mode;
        int32_t rect[4];
        float x, y, sx, sy;
        float left, top;
    } cases[] = {
        {0, {}, -320.0f, -240.0f, 2.0f, 2.0f, 0.0f, 0.0f},
        {1, {}, -160.0f, -120.0f, 1.0f, 1.0f, 160.0f, 120.0f},
        {2, {100, 50, 160, 480}, 20.0f, -190.0f, 0.5f, 2.0f, 340.0f, 50.0f},
    };
    for (const Case& c : cases) {
        VideoPlayParams p = Params("M:big.vp6");
        p.displayMode = c.mode;
        std::copy(c.rect, c.rect + 4, p.rect);
        ASSERT_TRUE(manager->Play(p)) << c.mode;
        manager->Render(screen);
        EXPECT_EQ(manager->GetPositionX(), c.x) << c.mode;
        EXPECT_EQ(manager->GetPositionY(), c.y) << c.mode;
        EXPECT_EQ(manager->GetScaleX(), c.sx) << c.mode;
        EXPECT_EQ(manager->GetScaleY(), c.sy) << c.mode;
        const auto* display = static_cast<const Vidra::QV_VD_DRIVER_XBOX*>(manager->GetDisplay());
        ASSERT_NE(display, nullptr);
        EXPECT_FLOAT_EQ(display->GetQuad()[2].x, c.left) << c.mode;
        EXPECT_FLOAT_EQ(display->GetQuad()[2].y, c.top) << c.mode;
        EXPECT_EQ(manager->GetSpeed(), 1.0f);
        manager->Stop();
    }
}

TEST_F(VideoManagerTest, ALoopingMovieRestartsUntilClosedOnRequest) {
    AddMovie("M:loop.vp6", 48, 32, 3);
    VideoPlayParams p = Params("M:loop.vp6");
    p.loop = 1;
    Start(p);
    for (int i = 0; i < 100 && watch->reasons.empty(); ++i) Render(screen);
    ASSERT_EQ(watch->reasons, std::vector<int32_t>{0});
    EXPECT_NE(manager->GetPlayer(), nullptr) << "played again";
    EXPECT_TRUE(Rendering());

    manager->Close(1);
    EXPECT_EQ(watch->reasons, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(manager->GetPlayer(), nullptr);
    EXPECT_FALSE(Rendering());
}

TEST_F(VideoManagerTest, WithoutSoundThePlayerGetsNoAudioFile) {
    AddMovie("M:movie.vp6", 48, 32, 2);
    VideoPlayParams p = Params("M:movie.vp6");
    std::snprintf(p.audioFile, sizeof p.audioFile, "M:missing.snd");
    p.audio = 0;
    ASSERT_TRUE(manager->Play(p));
    EXPECT_EQ(manager->GetPlayer()->m_NoSound, 1u);
    EXPECT_EQ(manager->GetPlayer()->m_SndFromDifferentFile, 0);
    manager->Stop();
}

TEST_F(VideoManagerTest, AMovieThatGivesNoPictureStopsCleanly) {
    VideoPlayParams p = Params("M:missing.vp6");
    p.loop = 1;
    world->aborts.aborts.clear();
    Start(p);
    EXPECT_FALSE(Rendering());
    // Ended as a movie that plays to its end, once, and not played again.
    EXPECT_EQ(watch->reasons, std::vector<int32_t>{0});
    EXPECT_EQ(manager->GetPlayer(), nullptr);
    EXPECT_EQ(allocator.Live(), 0u);
    EXPECT_TRUE(VideoManager::mDispatcher->IsLinkedToMsg(iMsgVideoStart)) << "ready for the next start";
    world->aborts.aborts.clear();  // the file system's own report of the missing file

    // A player that cannot be made: false, nothing left.
    AddMovie("M:movie.vp6", 48, 32, 2);
    test::RecordingAllocator refusing;
    refusing.refuse = true;
    VideoManager::mAllocator = &refusing;
    EXPECT_FALSE(manager->Play(Params("M:movie.vp6")));
    EXPECT_EQ(manager->GetPlayer(), nullptr);
    VideoManager::mAllocator = &allocator;
}

// A movie that is missing or damaged gives one line naming it and what is
// wrong, in every build, and ends as a movie that ends: "VideoClose" with
// reason 0 and nothing left. One cut after its first pictures plays them
// and says where it ended.
TEST_F(VideoManagerTest, ABrokenMovieSaysWhatIsWrongAndEndsAsAMovieThatEnds) {
    test::RecordingDebugMonitor monitor;
    PRINT_init();  // its alert channel goes to the debugger's output
    const vidratest::Bytes good = vidratest::WriteMovie(48, 32, 25, 1, vidratest::MakeVp6Frames(2, 3, 4, 5, 11));
    const std::string whole(good.begin(), good.end());
    // The header chunk, then the frames' chunks, each padded to 128 bytes.
    const uint32_t header = LoadLE32(good.data() + 4), first = LoadLE32(good.data() + header + 4);
    const uint32_t third = header + first + LoadLE32(good.data() + header + first + 4);
    std::string badSize = whole;
    badSize[12] = badSize[13] = '\0';  // the header's width
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: no such file
        std::string what;
    };
    const Case cases[] = {
        {"M:missing.vp6", std::nullopt, "the file is missing or cannot be opened"},
        {"M:empty.vp6", "", "the file is empty"},
        {"M:header.vp6", whole.substr(0, 20), "cut short at byte 20"},
        {"M:frame.vp6", whole.substr(0, header + 40), "cut short at byte " + std::to_string(header + 40)},
        {"M:size.vp6", badSize, "bad header: bad picture size"},
        {"M:noise.vp6", std::string(3000, '\xAB'), "a bad chunk at byte 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes) world->drive.AddFile(c.name, *c.bytes);
        monitor.output.clear();
        watch->reasons.clear();
        VideoPlayParams p = Params(c.name);
        Start(p);
        EXPECT_FALSE(Rendering());
        EXPECT_EQ(watch->reasons, std::vector<int32_t>{0});
        EXPECT_EQ(manager->GetPlayer(), nullptr);
        EXPECT_EQ(allocator.Live(), 0u);
        const std::string line = std::string("error: AV_PLAYER::GetFirstFrame failed for ") + c.name + ": " + c.what + "\n";
        EXPECT_NE(monitor.output.find(line), std::string::npos) << monitor.output;
        EXPECT_EQ(monitor.output.find(line), monitor.output.rfind(line));
        EXPECT_EQ(manager->GetStartFault(), c.what) << "for a console to echo";
        world->aborts.aborts.clear();  // the development builds' own checks on the way
    }
    // Cut inside its third picture: what came before the cut plays, then the end.
    world->drive.AddFile("M:cut.vp6", whole.substr(0, third + 60));
    monitor.output.clear();
    watch->reasons.clear();
    VideoPlayParams p = Params("M:cut.vp6");
    p.audio = 0;  // the movie has no sound to wait for
    Start(p);
    EXPECT_TRUE(Rendering());
    for (int i = 0; i < 100 && watch->reasons.empty(); ++i) Render(screen);
    EXPECT_EQ(watch->reasons, std::vector<int32_t>{0});
    EXPECT_GE(manager->GetStats().frameCount, 1u);
    EXPECT_NE(monitor.output.find("error: movie M:cut.vp6 ends early: cut short at byte " + std::to_string(third + 60) +
                                  "\n"),
              std::string::npos)
        << monitor.output;
    EXPECT_EQ(allocator.Live(), 0u);
    world->aborts.aborts.clear();
    PRINT_restore();
}

TEST_F(VideoManagerTest, TheHooksAssertWithoutAnAllocator) {
    test::RecordingAssertHandler asserts;
    VideoManager::mAllocator = nullptr;
    EXPECT_EQ(Vidra::vidra_sys.Alloc("tag", 64, 16, 0, 0), nullptr);
    int block = 0;
    Vidra::vidra_sys.Free(&block);
    std::vector<std::string> messages;
    for (const test::RecordedAssert& a : asserts.reports) messages.push_back(a.message);
    EXPECT_EQ(messages, test::Reported({"0 != TOVU::Framework::Modules::VideoManager::GetSingleton().mAllocator",
                                        "0 != TOVU::Framework::Modules::VideoManager::GetSingleton().mAllocator"}));
    VideoManager::mAllocator = &allocator;

    // Subtitles set up without their parts are refused and nothing is kept.
    Vidra::AV_SUBTITLE_ARRAY schedule;
    const char text[4] = {};
    asserts.reports.clear();
    manager->SetSubtitles(nullptr, 0, nullptr, &schedule, screen);
    manager->SetSubtitles(text, sizeof text, nullptr, nullptr, screen);
    manager->SetSubtitles(text, sizeof text, nullptr, &schedule, screen);
    messages.clear();
    for (const test::RecordedAssert& a : asserts.reports) messages.push_back(a.message);
    EXPECT_EQ(messages, test::Reported({"locFile != 0", "subtitleArray != 0", "font != 0"}));
    EXPECT_EQ(manager->GetSubtitleArray(), nullptr);
}

TEST_F(VideoManagerTest, SubtitlesLoadWithTheirDefaultBoxAndAFaultyFileIsReported) {
    AddMovie("M:movie.vp6", 48, 32, 2);
    const std::string stf = vidratest::StfText({{"FRAME", "STRINGID", "X", "Y", "WIDTH", "HEIGHT"}, {"0", "0", "0", "0", "0", "0"}, {"4", "1", "7", "8", "9", "10"}});
    world->drive.AddFile("M:movie.stf", stf);
    const std::vector<uint8_t> loc = test::WriteLocaleFile({{"one", "two"}, {"un", "deux"}}).bytes;
    world->drive.AddFile("M:movie.loc", std::string(loc.begin(), loc.end()));
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);

    VideoPlayParams p = Params("M:movie.vp6");
    std::snprintf(p.timingFile, sizeof p.timingFile, "M:movie.stf");
    std::snprintf(p.localeFile, sizeof p.localeFile, "M:movie.loc");
    ASSERT_TRUE(manager->Play(p));
    manager->Stop();
    p.subtitleLanguage = 2;  // the language count: language 0
    ASSERT_TRUE(manager->Play(p));
    manager->LoadSubtitles();
    Vidra::AV_SUBTITLE_ARRAY* pSubtitles = manager->GetSubtitleArray();
    ASSERT_NE(pSubtitles, nullptr);
    ASSERT_EQ(pSubtitles->GetCount(), 2u);
    const Vidra::AV_SUBTITLE* first = pSubtitles->GetSubtitle(0);
    EXPECT_EQ(std::vector<uint32_t>({first->GetX(), first->GetY(), first->GetWidth(), first->GetHeight()}),
              (std::vector<uint32_t>{32, 350, 600, 50}));
    EXPECT_EQ(pSubtitles->GetSubtitle(1)->GetX(), 7u) << "a box of its own is kept";
    manager->Stop();
    EXPECT_EQ(manager->GetSubtitleArray(), nullptr);

    std::snprintf(p.timingFile, sizeof p.timingFile, "M:none.stf");
    ASSERT_TRUE(manager->Play(p));
    manager->LoadSubtitles();
    EXPECT_EQ(manager->GetSubtitleArray(), nullptr);
    EXPECT_EQ(reports.Text(), "Subtitle timings M:none.stf: cannot be read; the video plays without subtitles\n");
    manager->Render(screen);  // plays on without subtitles
    manager->Stop();
    ReportRemoveTarget(0);
}

// A start that asks for subtitles and names only its movie finds their
// timings and texts beside it; they draw in the font it names, which goes
// with the movie, or else in the font manager's current one. Without any
// font the movie plays on without them, reported.
TEST_F(VideoManagerTest, AStartAskingForSubtitlesFindsThemBesideTheMovie) {
    AddMovie("M:movie.vp6", 48, 32, 3);
    world->drive.AddFile("M:movie.stf", vidratest::StfText({{"FRAME", "STRINGID"}, {"0", "0"}, {"1", "1"}}));
    const std::vector<uint8_t> loc = test::WriteLocaleFile({{"A", "AA"}}).bytes;
    world->drive.AddFile("M:movie.loc", std::string(loc.begin(), loc.end()));
    WriteFont("subs", "METRICS3\nn\n A\nbegin\nmoveto 0 0\nlineto 0.5 1\nlineto 1 0\nclosepath\nend\n");
    FontManager fonts(&allocator);
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    const auto playToTheEnd = [&] {
        watch->reasons.clear();
        for (int i = 0; i < 100 && watch->reasons.empty(); ++i) Render(screen);
        EXPECT_EQ(watch->reasons, std::vector<int32_t>{0});
    };

    VideoPlayParams p = Params("M:movie.vp6");
    p.subtitles = VideoPlayParams::SUBTITLES_UTF8;
    Start(p);
    ASSERT_NE(manager->GetSubtitleArray(), nullptr) << reports.Text();
    EXPECT_STREQ(manager->GetParams().timingFile, "M:movie.stf");
    EXPECT_STREQ(manager->GetParams().localeFile, "M:movie.loc");
    EXPECT_EQ(manager->GetPlayer()->m_pSubtitles, manager->GetSubtitleArray()) << "given before the first picture";
    Render(screen);
    EXPECT_EQ(manager->GetSubtitleArray(), nullptr);
    EXPECT_EQ(manager->GetPlayer()->m_pSubtitles, nullptr);
    EXPECT_EQ(reports.Text(), "Movie M:movie.vp6: no font for its subtitles; the video plays without subtitles\n");
    playToTheEnd();

    std::snprintf(p.fontFile, sizeof p.fontFile, "d:\\subs.met");
    reports.writes.clear();
    Start(p);
    Render(screen);
    EXPECT_NE(manager->GetSubtitleArray(), nullptr);
    EXPECT_TRUE(fonts.HasFont(CommonHash("subs")));
    playToTheEnd();
    EXPECT_FALSE(fonts.HasFont(CommonHash("subs"))) << "the movie's own font goes with it";

    p.fontFile[0] = '\0';
    ASSERT_NE(fonts.LoadFont("d:\\", "subs", 7), nullptr);  // the first font is the current one
    Start(p);
    Render(screen);
    EXPECT_NE(manager->GetSubtitleArray(), nullptr);
    playToTheEnd();
    EXPECT_TRUE(fonts.HasFont(7)) << "the current font stays";
    EXPECT_EQ(reports.Text(), "");
    ReportRemoveTarget(0);
}

// A subtitle file that cannot be used is one line of its own that names it,
// and the movie plays to its end without subtitles.
TEST_F(VideoManagerTest, AnUnusableSubtitleFileIsOneLineNamingIt) {
    const std::string stf = vidratest::StfText({{"FRAME", "STRINGID"}, {"0", "0"}});
    const std::vector<uint8_t> loc = test::WriteLocaleFile({{"A"}}).bytes;
    const std::string texts(loc.begin(), loc.end());
    WriteFont("other", "METRICS3\nn\n A\nbegin\nmoveto 0 0\nlineto 0.5 1\nlineto 1 0\nclosepath\nend\n");
    FontManager fonts(&allocator);
    ASSERT_NE(fonts.LoadFont("d:\\", "other", 7), nullptr);
    struct Case {
        const char* movie;
        std::optional<std::string> timings, texts;
        const char* font;
        const char* line;
    } cases[] = {
        {"M:a.vp6", std::nullopt, texts, "",
         "Subtitle timings M:a.stf: cannot be read; the video plays without subtitles\n"},
        {"M:b.vp6", "FRAME\tSTRINGID\n", texts, "",
         "Subtitle timings M:b.stf: hold no subtitle; the video plays without subtitles\n"},
        {"M:c.vp6", stf, std::nullopt, "",
         "Subtitle texts M:c.loc: cannot be read; the video plays without subtitles\n"},
        {"M:d.vp6", stf, "not a locale file", "",
         "Subtitle texts M:d.loc: cannot be read; the video plays without subtitles\n"},
        {"M:e.vp6", stf, texts, "d:\\none.met",
         "Subtitle font d:\\none.met: cannot be read; the video plays without subtitles\n"},
    };
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    for (const Case& c : cases) {
        const std::string name(c.movie, std::strlen(c.movie) - 4);
        AddMovie(c.movie, 48, 32, 3);
        if (c.timings) world->drive.AddFile(name + ".stf", *c.timings);
        if (c.texts) world->drive.AddFile(name + ".loc", *c.texts);
        reports.writes.clear();
        watch->reasons.clear();
        VideoPlayParams p = Params(c.movie);
        p.subtitles = VideoPlayParams::SUBTITLES_UTF8;
        std::snprintf(p.fontFile, sizeof p.fontFile, "%s", c.font);
        Start(p);
        ASSERT_NE(manager->GetPlayer(), nullptr) << c.movie;
        for (int i = 0; i < 100 && watch->reasons.empty(); ++i) Render(screen);
        EXPECT_EQ(watch->reasons, std::vector<int32_t>{0}) << c.movie;
        EXPECT_GE(manager->GetStats().frameCount, 2u) << c.movie;
        EXPECT_EQ(reports.Text(), c.line) << c.movie;
        world->aborts.aborts.clear();  // the file system's and the toolkit's own word on a missing file
    }
    ReportRemoveTarget(0);
}

// As in the front end, the UI module's full-screen frame follows the movie's
// in every render pass while its screens are not drawn. The first subtitle
// (rose, low down) gives way to the second (sky blue, higher up): none of its
// pixels stays on the pictures after it, which each cover the whole screen.
TEST_F(VideoManagerTest, AReplacedSubtitleLeavesNoPixelOnThePicturesAfterIt) {
    QvCameraEndUpdate(camera);
    device.SetBackEnd(nullptr);  // rasterise
    QvRaster* depth = QvRasterCreate(640, 480, 0, qvRASTERTYPEZBUFFER);
    QvCameraSetZRaster(screen, depth);
    RegisterLogicMessages();
    MainLoop::Render::SetCamera(screen);
    // Colours away from the corners and edges of the colour cube, where a
    // picture's clamped colours gather.
    constexpr uint32_t kRose = 0xFFC83C8Cu, kSky = 0xFF3C8CC8u;
    const auto count = [](const test::Image& image, uint32_t colour) {
        return std::count(image.pixels.begin(), image.pixels.end(), colour);
    };
    {
        FontManager fonts(&allocator);
        ASSERT_NE(FontTexture("sub", 32), nullptr);
        WriteFont("sub", "METRICS1\nsub\n0\n65 0 0 16 16\n66 16 0 32 16\n");
        ASSERT_NE(fonts.LoadFont("d:\\", "sub", 7), nullptr);
        LumoModule screens(&allocator, {0, 512.0f, 448.0f, 0, 0, 0, 0, 0, 0});
        AddMovie("M:movie.vp6", 48, 32, 12);
        world->drive.AddFile("M:movie.stf", vidratest::StfText({{"FRAME", "STRINGID", "Y", "R", "G", "B"},
                                                                {"0", "0", "400", "200", "60", "140"},
                                                                {"4", "1", "200", "60", "140", "200"}}));
        const std::vector<uint8_t> loc = test::WriteLocaleFile({{"ABBA", "BABA"}}).bytes;
        world->drive.AddFile("M:movie.loc", std::string(loc.begin(), loc.end()));
        VideoPlayParams p = Params("M:movie.vp6");
        p.subtitles = VideoPlayParams::SUBTITLES_UTF8;
        p.displayMode = VideoPlayParams::DISPLAY_FULLSCREEN;
        Start(p);
        ASSERT_NE(manager->GetSubtitleArray(), nullptr);
        // What the frames before the movie left: a cleared screen.
        QvRGBA black = {0, 0, 0, 0xFF};
        QvCameraClear(screen, &black, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);

        std::vector<test::Image> firstShown, secondShown;
        for (int i = 0; i < 100 && watch->reasons.empty(); ++i) {
            const Vidra::AV_SUBTITLE* shown = manager->GetPlayer()->GetSubtitle();
            ASSERT_NE(shown, nullptr);
            const uint32_t id = shown->GetStringId();
            Render(screen);
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgDoRenderFullScreen, screen), &screens);
            (id == 0 ? firstShown : secondShown).push_back(test::CaptureRenderTarget());
        }
        EXPECT_EQ(watch->reasons, std::vector<int32_t>{0});
        ASSERT_GE(firstShown.size(), 2u);
        ASSERT_GE(secondShown.size(), 2u);
        // Where the first subtitle's text was on its last picture.
        const std::vector<uint32_t>& last = firstShown.back().pixels;
        std::vector<size_t> text;
        for (size_t i = 0; i < last.size(); ++i)
            if (last[i] == kRose) text.push_back(i);
        EXPECT_GT(text.size(), 100u);
        for (size_t f = 0; f < secondShown.size(); ++f) {
            const std::vector<uint32_t>& pixels = secondShown[f].pixels;
            ASSERT_EQ(pixels.size(), last.size());
            const auto kept = std::count_if(text.begin(), text.end(), [&](size_t i) { return pixels[i] == kRose; });
            EXPECT_EQ(kept, 0) << "picture " << f << " of the second subtitle";
            EXPECT_GT(count(secondShown[f], kSky), 100) << "picture " << f << " of the second subtitle";
        }
    }
    MainLoop::Render::SetCamera(nullptr);
    UnRegisterLogicMessages();
    QvCameraSetZRaster(screen, nullptr);
    QvRasterDestroy(depth);
}

}  // namespace

// The sample data's movie, as the tool wrote it, plays whole through the
// manager, a picture a frame, and each subtitle comes on from its frame.
TEST_F(VideoManagerTest, TheSampleMoviePlaysWholeAndItsSubtitlesComeOnAtTheirFrames) {
    std::string texts;
    for (const char* path : {sampledata::kSampleMovie, sampledata::kSampleMovieTimings, sampledata::kSampleMovieTexts}) {
        std::ifstream in(std::string(HALDEN_SAMPLE_DATA) + "/" + path, std::ios::binary);
        ASSERT_TRUE(in.is_open()) << path;
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        world->drive.AddFile("M:" + std::string(std::strrchr(path, '/') + 1), bytes);
        texts = bytes;
    }
    // The texts are the locale file's strings, in the subtitles' order.
    ASSERT_NE(LOC_prepare(texts.data(), texts.size(), 0), nullptr);
    for (uint32_t s = 0; s < sampledata::kSampleSubtitleCount; ++s)
        EXPECT_STREQ(LOC_getstring(texts.data(), texts.size(), static_cast<int32_t>(s)), sampledata::kSampleSubtitles[s]);
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    VideoPlayParams p = Params("M:sample.vp6");
    p.audio = 0;
    std::snprintf(p.timingFile, sizeof p.timingFile, "M:sample.stf");
    std::snprintf(p.localeFile, sizeof p.localeFile, "M:sample.loc");
    Start(p);
    ASSERT_NE(manager->GetPlayer(), nullptr);
    manager->LoadSubtitles();
    ASSERT_NE(manager->GetSubtitleArray(), nullptr) << reports.Text();
    ASSERT_EQ(manager->GetSubtitleArray()->GetCount(), sampledata::kSampleSubtitleCount);
    manager->GetPlayer()->SetSubtitles(manager->GetSubtitleArray());

    // The count of pictures shown when each string first shows.
    std::map<uint32_t, uint32_t> firstShown;
    for (int i = 0; i < 1000 && watch->reasons.empty(); ++i) {
        Render(screen);
        if (manager->GetPlayer() == nullptr) continue;
        const Vidra::AV_SUBTITLE* shown = manager->GetPlayer()->GetSubtitle();
        if (shown != nullptr) firstShown.emplace(shown->GetStringId(), manager->GetStats().frameCount);
    }
    EXPECT_EQ(watch->reasons, std::vector<int32_t>{0});
    EXPECT_GE(manager->GetStats().frameCount, sampledata::kSampleMovieFrames - 1) << "every frame was shown";
    ASSERT_EQ(firstShown.size(), sampledata::kSampleSubtitleCount);
    EXPECT_LE(firstShown[0], 1u) << "the empty entry holds from the start";
    for (uint32_t s = 1; s < sampledata::kSampleSubtitleCount; ++s)
        EXPECT_NEAR(firstShown[s], sampledata::kSampleSubtitleFrames[s], 1.0) << "string " << s << ", within a frame";
    EXPECT_EQ(reports.Text(), "");
    ReportRemoveTarget(0);
}
