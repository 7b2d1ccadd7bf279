/*
 * Exercises the library's track calls, from creation, naming and implementations to volume, state
 * codes, fades and the choice of active voice and master. A track handle has its voice in the top
 * four bits, its project in the next four and its track in the low bits, each as a single set bit.
 * Tests add a map first, create a track on it, and then compare the track's fields with the calls
 * a fake implementation logged. Fades advance when a test sets g_path.clock and runs the pass
 * itself.
 */
#include "tests/audio/orvane/orvanefixture.h"

namespace test {
namespace {

using PathTrackTest = OrvaneTest;

TEST_F(PathTrackTest, CreationChecksTheHandle) {
    struct Case {
        uint32_t handle;
        int result;
        const char* report;
    };
    // The first three handles each lack one part: 0x11000000 has no track bit, 0x10000001 no
    // project, 0x01000001 no voice. 0x12000001 is complete but names a project without a map. The
    // last two rows belong together: the same handle works once and then finds its place taken.
    const Case cases[] = {
        {0x11000000, PATH_ERR_BAD, "PATH_createtrack - invalid trackhandle (no track ID).\n"},
        {0x10000001, PATH_ERR_BAD, "PATH_createtrack - invalid trackhandle (no project ID).\n"},
        {0x01000001, PATH_ERR_BAD, "PATH_createtrack - invalid trackhandle (no voice ID).\n"},
        {0x12000001, PATH_ERR_BAD, "PATH_createtrack - invalid trackhandle (no mapfile added for voice).\n"},
        {kTrack0, 0, nullptr},
        {kTrack0, PATH_ERR_NOROOM, nullptr},
    };
    ASSERT_EQ(AddMap(SmallMap()), 0);
    for (const Case& c : cases) {
        Log().reports.clear();
        EXPECT_EQ(PATH_createstream(c.handle, "a.mus", 100), c.result) << std::hex << c.handle;
        if (c.report != nullptr) {
            EXPECT_EQ(Reports(), c.report);
        }
    }
    const PathTrack* track = Track(kTrack0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->latency, 100);
    EXPECT_EQ(track->volume, 100);
    EXPECT_EQ(track->volscale, 127);
    EXPECT_EQ(track->node, -1);
    EXPECT_EQ(track->nodebeat, -1);
    EXPECT_EQ(track->state, PATH_STATE_IDLE);
    EXPECT_EQ(track->check, PATH_TRACKCHECK);
    EXPECT_EQ(track->activevoice, 1);
    // -1 marks a fade that is not running. 0 could not stand for no target, being the target of a
    // fade to silence.
    EXPECT_EQ(track->fades[PATH_FADE_VOLUME].fadenum, -1);
    EXPECT_EQ(track->fades[PATH_FADE_VOLUME].to, -1);
}

TEST_F(PathTrackTest, TrackNamesHaveElevenCharacters) {
    struct Case {
        const char* file;
        uint32_t handle;
        const char* name;
    };
    // A name is the voice digit and ten characters, padded with spaces. They come from the file
    // name without directory or drive, up to an underscore or dot: ABCDE_xyz.mus gives 1ABCDE and
    // five spaces, while LongName12345678 is cut after the 12. An empty file name still gives the
    // digit and padding.
    const Case cases[] = {
        {"music\\ABCDE_xyz.mus", kTrack0, "1ABCDE     "},
        {"d:/a/LongName12345678.mus", 0x11000002, "1LongName12"},
        {"T:short", 0x11000004, "1short     "},
        {"", 0x11000008, "1          "},
        {"x/9lives.mus", 0x21000001, "29lives    "},
    };
    ASSERT_EQ(AddMap(SmallMap()), 0);
    ASSERT_EQ(AddImage(LastImage()), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(PATH_createstream(c.handle, c.file, 0), 0) << c.file;
        EXPECT_STREQ(Track(c.handle)->name, c.name);
    }
}

TEST_F(PathTrackTest, ImplementationsReceiveNameFileAndTrackInfo) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    ASSERT_EQ(PATH_createstream(kTrack0, "music\\score.mus", 1000), 0);
    PATH_setverify(0);
    auto* imp = static_cast<FakeTrack*>(PATH_createstreamimp(kTrack0, 4, 1.5f));
    ASSERT_NE(imp, nullptr);
    EXPECT_EQ(m_snd->lastRate, 26);
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"1sc:SetName", "1sc:SetFileName", "1sc:SetTrackInfo"}));
    EXPECT_EQ(imp->fileName, "music\\score.mus");
    EXPECT_EQ(imp->GetNumSubBanks(), 1);
    EXPECT_EQ(PATH_gettrackimp(kTrack0), imp);
    Log().calls.clear();
    const uint8_t head[16] = {};
    EXPECT_EQ(PATH_cachestreamdata(kTrack0, head, sizeof head), 0);
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"1sc:CacheStreamData(16)"}));
    EXPECT_EQ(PATH_cachestreamdata(0x11000002, head, sizeof head), PATH_ERR_BAD);
    EXPECT_TRUE(Reported("PATH_cachestreamdata invalid trackhandle 11000002\n"));
    // Detaching with null hands the object back undeleted.
    EXPECT_EQ(PATH_settrackimp(kTrack0, nullptr), PATH_ERR_BAD);
    // The null call returned PATH_ERR_BAD and yet detached, so its result alone does not say that
    // the implementation stayed. Ownership now lies with the test, which attaches the object
    // again, takes it out with PATH_removetrackimp and deletes it.
    EXPECT_EQ(PATH_gettrackimp(kTrack0), nullptr);
    EXPECT_EQ(PATH_settrackimp(kTrack0, imp), 0);
    EXPECT_EQ(PATH_removetrackimp(kTrack0), imp);
    delete imp;
}

TEST_F(PathTrackTest, BankTracksTakeTheBankIntervalAsLatencyAndTheDefaultBus) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    ASSERT_EQ(PATH_setserviceintervals(0x01000000, 40, 20), 0);
    // The bus keeps its low three bits: 0xE is 14 and is stored as 6.
    ASSERT_EQ(PATH_setdefaultfxbus(0xE), 0);
    ASSERT_EQ(PATH_createbank(kTrack0, "banks\\score", 2), 0);
    ASSERT_NE(PATH_createbankimp(kTrack0), nullptr);
    const PathTrack* track = Track(kTrack0);
    EXPECT_EQ(track->bank, 1);
    EXPECT_EQ(track->numsubbanks, 2);
    EXPECT_EQ(track->latency, 20);
    EXPECT_EQ(track->fxbus, 6);
    EXPECT_EQ(g_path.projects[0]->streaminterval, 40u);
    EXPECT_EQ(PATH_cachestreamdata(kTrack0, "x", 1), PATH_ERR_BAD);
    EXPECT_TRUE(Reported("PATH_cachestreamdata only for stream tracks\n"));
}

TEST_F(PathTrackTest, VolumeIsASigned8BitValueClampedToOneHundred) {
    struct Case {
        int volume;
        int stored;
    };
    // The value is cut to a signed byte before it is clamped to 0 to 100: 150 becomes -106 and so
    // 0, 101 stays positive and becomes 100, and 0x164 loses its high part and leaves 0x64, which
    // is 100.
    const Case cases[] = {{150, 0}, {101, 100}, {-5, 0}, {50, 50}, {0x164, 100}};
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    for (const Case& c : cases) {
        Log().calls.clear();
        EXPECT_EQ(PATH_setvolume(kTrack0, c.volume), 0);
        EXPECT_EQ(Track(kTrack0)->volume, c.stored) << c.volume;
        // What is sent is the scale times the volume over 100 in whole numbers: with scale 127 a
        // volume of 50 gives 63.
        EXPECT_EQ(Log().calls, (std::vector<std::string>{"1sc:SetVolume(" + std::to_string(127 * c.stored / 100) + ")"}));
    }
    EXPECT_EQ(PATH_setvolume(0xFFFFFFFFu, 30), 0);
    EXPECT_EQ(g_path.defaultvolume.load(), 30);
}

TEST_F(PathTrackTest, ControlPauseStopAndLatency) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    EXPECT_EQ(PATH_control(kTrack0, 127), 0);
    EXPECT_EQ(PATH_control(kTrack0, 128), 0);
    // The 128 call returned 0 as well, but the stored value is still 127.
    EXPECT_EQ(Track(kTrack0)->control, 127);
    Log().calls.clear();
    EXPECT_EQ(PATH_pause(kTrack0, 0x101), 0);
    // Only the low byte of 0x101 is kept; the latency below keeps sixteen bits, so 0x10203 becomes
    // 0x0203.
    EXPECT_EQ(Track(kTrack0)->paused, 1);
    Track(kTrack0)->node = 2;
    EXPECT_EQ(PATH_stop(kTrack0), 0);
    EXPECT_EQ(Track(kTrack0)->node, -1);
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"1sc:Pause(1)", "1sc:Stop"}));
    EXPECT_TRUE(Reported("( 1score   )  STOPPED.\n"));
    EXPECT_EQ(PATH_latency(kTrack0, 0x10203), 0);
    EXPECT_EQ(Track(kTrack0)->latency, 0x0203);
    EXPECT_EQ(PATH_latency(0x11000002, 5), PATH_ERR_BAD);
    EXPECT_EQ(PATH_pause(0xFFFFFFFFu, 1), 0);
    EXPECT_EQ(g_path.globalpause.load(), 1);
}

TEST_F(PathTrackTest, TrackStateCodes) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    FakeTrack* imp = StreamTrack(kTrack0, "a.mus", 300);
    PathTrack* track = Track(kTrack0);
    EXPECT_EQ(PATH_trackstate(kTrack0), 1);
    EXPECT_EQ(PATH_trackstate(0x11000002), 0);
    // From here the conditions pile up, which shows their rank. The queued times are added and
    // compared with the latency of 300: 200 + 101 is still playing (5), 200 + 100 is ending (4). A
    // pending sub-bank turns 4 back into 5, a volume fade towards 0 gives 6 in place of 4, and a
    // pause gives 3 over that fade.
    track->node = 1;
    imp->queued = {200, 101};
    EXPECT_EQ(PATH_trackstate(kTrack0), 5);
    imp->queued = {200, 100};  // equal to the latency: ending
    EXPECT_EQ(PATH_trackstate(kTrack0), 4);
    track->pendingsubbank = 0;
    EXPECT_EQ(PATH_trackstate(kTrack0), 5);
    track->pendingsubbank = -1;
    track->fades[PATH_FADE_VOLUME].to = 0;
    EXPECT_EQ(PATH_trackstate(kTrack0), 6);
    track->paused = 1;
    EXPECT_EQ(PATH_trackstate(kTrack0), 3);
    EXPECT_EQ(track->state, 3u);
}

TEST_F(PathTrackTest, FindPlayingVoiceTriesVoiceOneThenZero) {
    for (int copy = 0; copy < 3; ++copy) ASSERT_EQ(AddMap(SmallMap()), 0);
    FakeTrack* voice2 = StreamTrack(0x41000001);
    // This voice reports itself playing, yet the search below does not return it: 0x41000001 is
    // neither voice one nor voice zero.
    voice2->status.word[0] = 1;
    EXPECT_EQ(PATH_findplayingvoice(0, 0), 0u);
    FakeTrack* voice0 = StreamTrack(kTrack0);
    EXPECT_EQ(PATH_findplayingvoice(0, 0), 0u);
    voice0->status.word[0] = 3;
    EXPECT_EQ(PATH_findplayingvoice(0, 0), kTrack0);
    FakeTrack* voice1 = StreamTrack(0x21000001);
    voice1->status.word[0] = 2;
    EXPECT_EQ(PATH_findplayingvoice(0, 0), 0x21000001u);
    Path::PathTrackStatus status;
    // PATH_ERR_BAD means that the track does not exist; once created without an implementation,
    // the same handle gives PATH_ERR_NOIMP.
    EXPECT_EQ(PATH_status(0x11000002, &status), PATH_ERR_BAD);
    EXPECT_EQ(PATH_createstream(0x11000002, "b.mus", 0), 0);
    EXPECT_EQ(PATH_status(0x11000002, &status), PATH_ERR_NOIMP);
}

// Fade levels at points of a 1000 ms fade: what SetVolume (volume 100,
// scale irrelevant while fading) or the other setters receive.
TEST_F(PathTrackTest, FadesFollowTheirCurveInSinglePrecision) {
    struct Case {
        const char* name;
        int kind;
        int from, to, curve;
        uint32_t at;
        const char* call;  // null: nothing sent on this pass
    };
    // A linear level is the range times the elapsed share, cut to a whole number. The eased curve
    // squares the share: falling at half time is 100 x (1 - 0.25) = 75, and rising is also 75,
    // from 1 minus the square of the half still to go.
    const Case cases[] = {
        {"linear falling half", PATH_FADE_VOLUME, 100, 0, 1, 500, "SetVolume(50)"},
        {"linear rising fifth (1 - 0.8 is below 0.2 in float)", PATH_FADE_VOLUME, 0, 100, 1, 200, "SetVolume(19)"},
        {"eased falling half", PATH_FADE_VOLUME, 100, 0, 2, 500, "SetVolume(75)"},
        {"eased rising half", PATH_FADE_VOLUME, 0, 100, 2, 500, "SetVolume(75)"},
        {"hyperbolic rising", PATH_FADE_DRYLEVEL, 0, 100, 3, 500, "SetDryLevel(8)"},
        {"hyperbolic falling early", PATH_FADE_DRYLEVEL, 100, 0, 3, 10, nullptr},
        {"other curve waits", PATH_FADE_PITCH, 0x1000, 0x2000, 0x80 | 4, 500, nullptr},
        {"fx send on its bus", PATH_FADE_FXSEND, 0, 100, 1, 250, "SetFxSendLevel(3,25)"},
        {"stretch complete", PATH_FADE_STRETCH, 0x1000, 0x800, 1, 1000, "SetStretchMult(2048)"},
        {"volume complete", PATH_FADE_VOLUME, 100, 0, 1, 1000, "SetVolume(0)"},
    };
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    PathTrack* track = Track(kTrack0);
    track->fxbus = 3;
    // Indexed by c.kind, so the order of the functions has to match the values of the PATH_FADE_
    // constants.
    void (*const advance[])(PathTrack*) = {PATHI_setfadevolume, PATHI_setsfxfadevolume, PATHI_setdrylevelfadevolume,
                                          PATHI_setpitchfadevolume, PATHI_setstretchfadevolume};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track->fades[c.kind] = {1000, 1000, static_cast<int16_t>(c.from), static_cast<int16_t>(c.to),
                                static_cast<int16_t>(c.curve)};
        g_path.clock = 1000 + c.at;
        Log().calls.clear();
        Entered(kTrack0, [&] { advance[c.kind](track); });
        if (c.call == nullptr)
            EXPECT_TRUE(Log().calls.empty());
        else
            EXPECT_EQ(Log().calls, (std::vector<std::string>{std::string("1sc:") + c.call}));
    }
    // Reads what the finished volume fade left, so the completing row has to stay the last volume
    // row.
    EXPECT_EQ(track->fades[PATH_FADE_VOLUME].fadenum, -1);
    EXPECT_EQ(track->volscale, 0);
}

TEST_F(PathTrackTest, VolumeFadeSetsTheScaleAtOnceAndCompletesOnTime) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    PathTrack* track = Track(kTrack0);
    g_path.clock = 2000;
    ASSERT_EQ(PATH_setvolume(kTrack0, 80), 0);
    ASSERT_EQ(PATH_fade(kTrack0, 0, 1000, 1), 0);
    // The scale holds the fade's target from the start, while the level sent still begins at the
    // old volume.
    EXPECT_EQ(track->volscale, 0);
    EXPECT_EQ(track->fades[PATH_FADE_VOLUME].from, 101);  // 127 x 80 / 100 as sent
    // While the fade has a target, volume changes wait for it.
    Log().calls.clear();
    ASSERT_EQ(PATH_setvolume(kTrack0, 100), 0);
    EXPECT_TRUE(Log().calls.empty());
    g_path.clock = 3000;
    Entered(kTrack0, [&] { PATHI_setfadevolume(track); });
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"1sc:SetVolume(0)"}));
    EXPECT_TRUE(Reported("( 1score   )  PATHI_setfadevolume fade complete, track vol now 0\n"));
}

TEST_F(PathTrackTest, AFadeOfDurationZeroCompletesOnTheFirstLaterPass) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    PathTrack* track = Track(kTrack0);
    g_path.clock = 500;
    Entered(kTrack0, [&] { PATHI_customdrylevelfade(track, 40, 0, 1); });
    Log().calls.clear();
    Entered(kTrack0, [&] { PATHI_setdrylevelfadevolume(track); });
    EXPECT_TRUE(Log().calls.empty());  // 0/0: neither complete nor under way
    EXPECT_EQ(track->fades[PATH_FADE_DRYLEVEL].fadenum, 1);
    // One millisecond over a duration of zero is infinity in floating point, which counts as past
    // the end, so the target 40 is sent.
    g_path.clock = 501;
    Entered(kTrack0, [&] { PATHI_setdrylevelfadevolume(track); });
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"1sc:SetDryLevel(40)"}));
    EXPECT_EQ(track->fades[PATH_FADE_DRYLEVEL].fadenum, -1);
}

TEST_F(PathTrackTest, FxFadeSetsOnlyTheTargetAndVolScaleCancelsTheFade) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    PathTrack* track = Track(kTrack0);
    // Cut to a signed byte, 0x1FF is -1, the mark for no target.
    ASSERT_EQ(PATH_fxfade(kTrack0, 0x1FF, 0, -1), 0);
    EXPECT_EQ(track->fades[PATH_FADE_FXSEND].to, -1);
    EXPECT_EQ(track->fades[PATH_FADE_FXSEND].fadenum, -1);
    ASSERT_EQ(PATH_fxfade(kTrack0, 60, 0, 2), 0);
    EXPECT_EQ(track->fades[PATH_FADE_FXSEND].to, 60);
    EXPECT_EQ(track->fades[PATH_FADE_FXSEND].fadenum, 2);
    ASSERT_EQ(PATH_fade(kTrack0, 20, 100, 1), 0);
    Log().calls.clear();
    // Setting the scale directly drops the running fade to 20; otherwise its next pass would
    // overwrite the 50.
    Entered(kTrack0, [&] { PATHI_setvolscale(track, 50); });
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"1sc:SetVolume(50)"}));
    EXPECT_EQ(track->fades[PATH_FADE_VOLUME].fadenum, -1);
}

TEST_F(PathTrackTest, ActiveVoiceAndMaster) {
    // Three maps of one project give three voices, addressed by 1, 2 and 4 in the top four bits.
    ASSERT_EQ(AddMap(SmallMap()), 0);
    ASSERT_EQ(AddMap(SmallMap()), 0);
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    StreamTrack(0x21000001);
    StreamTrack(0x41000001);
    PathTrack* v0 = Track(kTrack0);
    PathTrack* v1 = Track(0x21000001);
    PathTrack* v2 = Track(0x41000001);
    EXPECT_EQ(v1->activevoice, 0);
    Entered(0x21000001, [&] { PATHI_setactivevoice(v1, 1); });
    EXPECT_EQ(std::vector<int>({v0->activevoice, v1->activevoice, v2->activevoice}), std::vector<int>({0, 1, 0}));
    // Clearing the flag on this voice hands activity back to the first voice, so the project is
    // not left without an active one.
    Entered(0x21000001, [&] { PATHI_setactivevoice(v1, 0); });
    EXPECT_EQ(std::vector<int>({v0->activevoice, v1->activevoice, v2->activevoice}), std::vector<int>({1, 0, 0}));

    ASSERT_EQ(PATH_destroy(0xF1FFFFFFu), 3);
    MusicMap three = SmallMap();
    three.tracks.push_back({.firstSample = 4, .subBankIdentities = {}});
    ASSERT_EQ(AddMap(three), 0);
    StreamTrack(kTrack0, "a.mus", 100);
    StreamTrack(0x11000002, "b.mus", 300);
    StreamTrack(0x11000004, "c.mus", 300);
    PathTrack* section = nullptr;
    for (uint32_t h : {kTrack0, 0x11000002u, 0x11000004u}) {
        PathTrack* t = Track(h);
        t->node = 1;
        t->sectionnode = g_path.projects[0]->map.Node(0);
        section = t;
    }
    Entered(kTrack0, [] { PATHI_selectmaster(); });
    EXPECT_EQ(g_path.projects[0]->masterindex, 1);  // first of the greatest latencies
    EXPECT_EQ(g_path.projects[0]->masterlatency, 300u);
    // Pausing takes 0x11000002 out of the choice and a missing section node takes out 0x11000004,
    // so the remaining track becomes master in spite of its latency of 100.
    Track(0x11000002)->paused = 1;
    section->sectionnode = nullptr;
    Entered(kTrack0, [] { PATHI_selectmaster(); });
    EXPECT_EQ(g_path.projects[0]->masterindex, 0);
}

}  // namespace
}  // namespace test
