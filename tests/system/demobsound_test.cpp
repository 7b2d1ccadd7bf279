// Map demoB is heard and its shots are seen: its pad script played frame by
// frame from the level's first tick on a six-channel software device under
// the manual clock. The music's table plays the ambient event (and turns to
// combat while the NPC fights); every shot starts its sound, its muzzle
// flash and its tracer at the frame it fires, and leaves a mark where it
// meets a surface; the walk sounds its footsteps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "audio/game/sys/amixer.h"
#include "audio/game/sys/asoundmanager.h"
#include "audio/game/sys/emitter.h"
#include "framework/core/camera/cameramanager.h"
#include "common/hash.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/gun/gun.h"
#include "modules/gun/weaponfire.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/npcmaths.h"
#include "modules/player/player.h"
#include "platform/input/pads.h"
#include "platform/sound/softwaredevice.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxinit.h"
#include "pyra/xbox/decalmanager.h"
#include "vandre/src/qvvector.h"
#include "tests/support/gfx/golden.h"
#include "tests/system/demobfixture.h"
#include "tools/make_sample_data/sampledata.h"

namespace {

using platform::sound::CaptureStream;

// What one frame of the run started and put out.
struct FrameRecord {
    std::map<std::string, int> effects;  // new effect sequences by init name
    int shotVoices = 0, stepVoices = 0;  // sounds started (the player's steps)
    int peak[6] = {};                    // the loudest sample per channel
    bool playerFired = false, npcFired = false, npcHurt = false, playerHurt = false, npcInCombat = false;
    uint32_t musicSlot = GameMusicEvents::NO_SLOT;
    // Where the firing gun is from the listener (the player, hearing along
    // the camera's view): the cosine of its angle from straight ahead.
    float shotAhead = 0.0f;
    int32_t decals = 0;
    int warmPixels = 0;  // bright and yellow: a muzzle flash or tracer
};

// Pixels of the picture the shot effects' warm yellow light makes: bright
// red and green well over blue.
int WarmPixels(const test::Image& shot) {
    int n = 0;
    for (uint32_t p : shot.pixels) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        n += r > 220 && g > 190 && b < r - 40;
    }
    return n;
}

// Grey pixels over the green ground: a round's mark.
int MarkPixels(const test::Image& shot) {
    int n = 0;
    for (uint32_t p : shot.pixels) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        n += std::abs(r - g) < 16 && std::abs(g - b) < 16 && g < 90;
    }
    return n;
}

class DemoBSoundTest : public test::DemoBTest {
protected:
    // The sound device hears the run from the program's start.
    void SetUp() override {
        previous = platform::sound::Install(&device);
        test::DemoBTest::SetUp();
    }
    void TearDown() override {
        test::DemoBTest::TearDown();
        platform::sound::Install(previous);
    }

    // The sounds started since the last call, by their entries. Sounds
    // join the used list at its end and leave it anywhere, and an ended
    // sound's entry may start the next at once: what is left of the last
    // list keeps its order, and what follows it is new.
    std::vector<const EmitterPoolEntry*> NewEntries() {
        std::vector<const EmitterPoolEntry*> now;
        for (const EmitterPoolEntry* e = Audio_EmiUsedHead(); e != nullptr; e = e->pNext) now.push_back(e);
        size_t kept = 0;
        for (const EmitterPoolEntry* e : voices)
            if (kept < now.size() && now[kept] == e) ++kept;
        voices = now;
        return {now.begin() + static_cast<std::ptrdiff_t>(kept), now.end()};
    }
    // Which guns fired in the frame just run: those whose clip went down
    // since the last call (none at the first).
    struct Fired {
        bool player = false, npc = false;
    };
    Fired GunsFired(Player* player, CombatNPC* npc) {
        auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
        auto* npcGun = dynamic_cast<Gun*>(npc->GetActiveGun());
        Fired fired;
        fired.player = pistol != nullptr && watching && pistol->GetClipAmmo() < playerClip;
        fired.npc = npcGun != nullptr && watching && npcGun->GetClipAmmo() < npcClip;
        playerClip = pistol != nullptr ? pistol->GetClipAmmo() : 0;
        npcClip = npcGun != nullptr ? npcGun->GetClipAmmo() : 0;
        watching = true;
        return fired;
    }
    // How far a sound's entry is from `listener`.
    static float From(const EmitterPoolEntry* e, const QvV3d& listener) {
        const QvV3d at = {e->position[0], e->position[1], e->position[2]};
        return QvV3dLengthOf(e->relative != 0 ? at : QvV3dDifference(at, listener));
    }
    // The effect sequences started since the last call, by their inits' names.
    std::map<std::string, int> NewEffects() {
        std::map<std::string, int> started;
        uint32_t newest = lastSerial;
        for (TFXSequencer* s = TFXSequencer::First(); s != nullptr; s = s->next) {
            if (s->serial <= lastSerial || s->pInit == nullptr) continue;
            char name[VFXName::TEXTSIZE];
            VFXName::ToText(s->pInit->Guid(), name);
            ++started[name];
            newest = std::max(newest, s->serial);
        }
        lastSerial = newest;
        return started;
    }
    // The loudest frame put out since the last call, its six channels taken
    // together (the root of their squares, which panning leaves alone), in
    // dBFS; kSilence for none.
    static constexpr double kSilence = -200.0;
    double Loudest() {
        std::vector<int16_t> mix(4800 * 6);
        double most = 0.0;
        for (size_t n; (n = device.Capture().Read(CaptureStream::kMix, mix.data(), 4800)) != 0;)
            for (size_t f = 0; f < n; ++f) {
                double sum = 0.0;
                for (int c = 0; c < 6; ++c) sum += double(mix[f * 6 + c]) * double(mix[f * 6 + c]);
                most = std::max(most, sum);
            }
        return most > 0.0 ? 10.0 * std::log10(most / (32768.0 * 32768.0)) : kSilence;
    }
    // The loudest sample of each channel put out since the last call.
    void Peaks(int* peak) {
        std::vector<int16_t> mix(4800 * 6);
        for (size_t n; (n = device.Capture().Read(CaptureStream::kMix, mix.data(), 4800)) != 0;)
            for (size_t i = 0; i < n * 6; ++i) peak[i % 6] = std::max(peak[i % 6], std::abs(int(mix[i])));
    }

    platform::sound::SoftwareDevice device{{platform::sound::RenderMode::kOnDemand, 48000}};
    platform::sound::Device* previous = nullptr;
    std::vector<const EmitterPoolEntry*> voices;
    uint32_t lastSerial = 0;
    uint32_t playerClip = 0, npcClip = 0;
    bool watching = false;
};

TEST_F(DemoBSoundTest, ThePadScriptIsHeardAndItsShotsAreSeen) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    const std::vector<platform::input::PadScriptLine> script = PadScript("pads/demoB.pad", sampledata::DemoBPadScript());
    ASSERT_FALSE(script.empty());
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    auto* npc = Find<CombatNPC>(sampledata::kDemoBNpc);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(npc, nullptr);
    ASSERT_NE(DecalManager::GetSingletonPtr(), nullptr);
    const uint32_t shotId = CommonHash(sampledata::kDemoBShotSound);
    const uint32_t stepId = CommonHash(sampledata::kDemoBStepSound);
    NewEntries();
    NewEffects();
    std::vector<FrameRecord> run;
    size_t next = 0;
    const uint32_t end = script.back().frame + 60;
    for (uint32_t frame = 0; frame < end; ++frame) {
        for (; next < script.size() && script[next].frame <= frame; ++next)
            platform::input::SetPadState(0, script[next].state);
        const float health = npc->GetHealth(), playerHealth = player->GetHealth();
        Frame();
        FrameRecord r;
        auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
        auto* npcGun = dynamic_cast<Gun*>(npc->GetActiveGun());
        const Fired fired = GunsFired(player, npc);
        r.playerFired = fired.player;
        r.npcFired = fired.npc;
        r.npcHurt = npc->GetHealth() < health;
        r.playerHurt = player->GetHealth() < playerHealth;
        r.npcInCombat = CombatNPC::IsAnyNPCInCombat();
        if (r.playerFired || r.npcFired) {
            QvMatrix view{};
            EulerToMatrix(&view, CameraManager::GetSingleton().GetCameraAt(0));
            const QvV3d to = QvV3dDifference((r.playerFired ? pistol : npcGun)->GetPosition(), player->GetPosition());
            r.shotAhead = QvV3dDot(view.at, to) / QvV3dLengthOf(to);
        }
        for (const EmitterPoolEntry* e : NewEntries()) {
            r.shotVoices += e->soundId == shotId;
            r.stepVoices += e->soundId == stepId && From(e, player->GetPosition()) < 1.0f;
        }
        r.effects = NewEffects();
        Peaks(r.peak);
        if (GameMusicEvents* music = GameMusicEvents::GetSingletonPtr()) r.musicSlot = music->GetCurrentSlot();
        r.decals = 200 - DecalManager::GetSingleton().NumFree();
        r.warmPixels = WarmPixels(test::CaptureRenderTarget());
        run.push_back(r);
    }
    // Standing still, nothing of the player's but the music; walking, its feet.
    int steps = 0;
    for (uint32_t f = 0; f < run.size(); ++f) {
        if (f < sampledata::kDemoBWalkFrom) {
            EXPECT_EQ(run[f].stepVoices, 0) << f;
        }
        if (f >= sampledata::kDemoBWalkFrom && f < sampledata::kDemoBWalkFrom + 120) steps += run[f].stepVoices;
    }
    EXPECT_GT(steps, 0) << "no footstep while walking";
    // The level's table plays the ambient event once the level runs and the
    // combat event exactly while the NPC fights (a tick behind, as the table
    // reads the NPCs on its own tick); the music is heard on the front pair.
    int combatFrames = 0;
    for (uint32_t f = 1; f < run.size(); ++f) {
        const FrameRecord& r = run[f];
        combatFrames += r.npcInCombat;
        if (r.npcInCombat == run[f - 1].npcInCombat) {
            EXPECT_EQ(r.musicSlot, r.npcInCombat ? 1u : 0u) << f;
        }
        // The stream starts within a second and a half.
        if (f >= 90) {
            EXPECT_GT(r.peak[0], 2000) << f;
            EXPECT_GT(r.peak[1], 2000) << f;
        }
        EXPECT_EQ(r.peak[3], 0) << "the low-frequency channel at " << f;
    }
    std::printf("the NPC fought for %d of %zu frames\n", combatFrames, run.size());
    // Every shot, the player's and the NPC's, starts its sound, its muzzle
    // flash and its tracer at the frame it fires, and is heard within 50 ms
    // over the music (a sixth of full scale on the front pair) and the feet;
    // each round that meets a surface leaves one mark there.
    int playerShots = 0;
    for (uint32_t f = 1; f + 3 < run.size(); ++f) {
        const FrameRecord& r = run[f];
        const int fired = int(r.playerFired) + int(r.npcFired);
        playerShots += r.playerFired;
        const auto count = [&](const char* name) { return r.effects.count(name) ? r.effects.at(name) : 0; };
        EXPECT_EQ(r.shotVoices, fired) << f;
        EXPECT_EQ(count(sampledata::kDemoBShotEffectName), fired) << f;
        EXPECT_EQ(count(sampledata::kDemoBTracerEffectName), fired) << f;
        if (fired == 0) continue;
        int loudest = 0;
        for (uint32_t k = f; k <= f + 3; ++k)
            for (int c = 0; c < 6; ++c) loudest = std::max(loudest, run[k].peak[c]);
        EXPECT_GT(loudest, 5000) << "the shot at " << f << " is not heard";
        // Its flash and tracer are drawn from the next frame on, in the
        // yellow nothing else in the arena has.
        const int warm = std::max(run[f + 1].warmPixels, run[f + 2].warmPixels);
        EXPECT_GT(warm, 300) << "no flash seen after the shot at " << f;
        EXPECT_LT(run[f - 1].warmPixels * 4, warm) << f;
        // Heard from its side: ahead on the front speakers, behind on the
        // back ones (what each channel gains over the frame before).
        int front = 0, back = 0;
        for (uint32_t k = f; k <= f + 3; ++k) {
            for (int c : {0, 1, 2}) front = std::max(front, run[k].peak[c] - run[f - 1].peak[c]);
            for (int c : {4, 5}) back = std::max(back, run[k].peak[c] - run[f - 1].peak[c]);
        }
        if (r.shotAhead > 0.5f) {
            EXPECT_GT(front, back) << "the shot ahead at " << f << " is heard behind";
        } else if (r.shotAhead < -0.5f) {
            EXPECT_GT(back, front) << "the shot behind at " << f << " is heard ahead";
        }
    }
    int impacts = 0;
    std::vector<int> made(run.size(), 0);
    for (uint32_t f = 1; f < run.size(); ++f) {
        for (const sampledata::DemoBImpact& impact : sampledata::DemoBImpacts())
            made[f] += run[f].effects.count(impact.effect) ? run[f].effects.at(impact.effect) : 0;
        EXPECT_EQ(run[f].decals - run[f - 1].decals, made[f]) << f;
        impacts += made[f];
    }
    // The player's three rounds, aimed at the NPC, each hurt it or meet the
    // arena beyond it.
    EXPECT_EQ(playerShots, 3);
    int playerRoundsMet = 0;
    for (uint32_t f = 0; f < run.size(); ++f)
        if (run[f].playerFired) playerRoundsMet += run[f].npcHurt || made[f] > 0;
    EXPECT_EQ(playerRoundsMet, 3);
    std::printf("%d rounds met a surface\n", impacts);
    ExpectNoFaultReports();
}

// The fight as the player hears it, the music's channel turned down so
// that the capture holds only the level's sounds (each sound's loudest
// frame, its six channels taken together, which panning leaves alone): the
// soldier's shots, fired from his cover 11 m off, sound within 3 dB of the
// player's own beside the listener (before, beyond 10 m, they were silent),
// and his footsteps are heard across the 40 m arena as his patrol takes him
// round it, 24 m off at the farthest: each within 3 dB of his steps nearby
// less what the distance curve, stretched to the sounds' 60 m radius, takes
// off at its range (6 dB at 24 m).
TEST_F(DemoBSoundTest, TheSoldiersShotsAndStepsAreHeardAcrossTheArena) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    const std::vector<platform::input::PadScriptLine> script =
        PadScript("pads/demoB_fight.pad", sampledata::DemoBFightPadScript());
    ASSERT_FALSE(script.empty());
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    auto* npc = Find<CombatNPC>(sampledata::kDemoBNpc);
    ASSERT_TRUE(player != nullptr && npc != nullptr);
    AMixChannelParams silent;
    silent.targetVolume = 0.0f;
    ASSERT_TRUE(Audio_SetMixChannel(CommonHash("music"), &silent));
    const uint32_t stepId = CommonHash(sampledata::kDemoBStepSound);
    struct Heard {
        bool playerFired = false, npcFired = false;
        float npcFrom = 0.0f;      // the soldier's distance from the listener
        std::vector<float> steps;  // the distances of the steps started
        double loudest = kSilence;
    };
    std::vector<Heard> run;
    size_t next = 0;
    NewEntries();
    const uint32_t end = script.back().frame + 200;
    for (uint32_t frame = 0; frame < end; ++frame) {
        for (; next < script.size() && script[next].frame <= frame; ++next)
            platform::input::SetPadState(0, script[next].state);
        Frame();
        Heard r;
        const Fired fired = GunsFired(player, npc);
        r.playerFired = fired.player;
        r.npcFired = fired.npc;
        const QvV3d listener = player->GetPosition();
        r.npcFrom = QvV3dLengthOf(QvV3dDifference(npc->GetPosition(), listener));
        for (const EmitterPoolEntry* e : NewEntries())
            if (e->soundId == stepId) r.steps.push_back(From(e, listener));
        r.loudest = Loudest();
        run.push_back(r);
    }
    // A sound is heard within the frame it starts in and the three after.
    const auto heard = [&](uint32_t f) {
        double level = kSilence;
        for (uint32_t k = f; k < f + 4 && k < run.size(); ++k) level = std::max(level, run[k].loudest);
        return level;
    };
    // Whether something else sounds in that time: a shot (a quarter of a
    // second long, and louder) or a step of the player's own.
    const auto alone = [&](uint32_t f) {
        for (uint32_t k = f >= 15 ? f - 15 : 0; k < f + 4 && k < run.size(); ++k) {
            if (run[k].playerFired || run[k].npcFired) return false;
            if (k + 4 > f && std::any_of(run[k].steps.begin(), run[k].steps.end(), [](float d) { return d < 1.0f; }))
                return false;
        }
        return true;
    };
    double playerShot = kSilence;
    for (uint32_t f = 0; f < run.size(); ++f)
        if (run[f].playerFired && !run[f].npcFired) playerShot = std::max(playerShot, heard(f));
    ASSERT_GT(playerShot, -20.0) << "the player's shots are heard";
    int npcShots = 0;
    for (uint32_t f = 0; f < run.size(); ++f) {
        const Heard& r = run[f];
        if (!r.npcFired || r.playerFired) continue;
        ++npcShots;
        EXPECT_GT(r.npcFrom, 10.0f) << f;
        EXPECT_GT(heard(f), playerShot - 3.0) << "the soldier's shot at " << f << ", " << r.npcFrom << " m off";
    }
    // His steps where the curve gives its full level, within 12 m, are what
    // the others are measured by.
    const float scale = EMITTER_CURVE_ZERO / sampledata::kDemoBSoundRadius;
    const auto curve = [&](float d) { return 20.0 * std::log10(Emitter_DistanceGain(d, scale, 0)); };
    double near = kSilence;
    for (uint32_t f = 0; f < run.size(); ++f)
        for (float d : run[f].steps)
            if (d >= 1.0f && alone(f) && curve(d) == 0.0) near = std::max(near, heard(f));
    ASSERT_GT(near, -40.0) << "the soldier's steps nearby are heard";
    int farSteps = 0;
    float farthest = 0.0f;
    for (uint32_t f = 0; f < run.size(); ++f)
        for (float d : run[f].steps) {
            if (d < 1.0f || !alone(f)) continue;
            EXPECT_NEAR(heard(f), near + curve(d), 3.0) << "the soldier's step at " << f << ", " << d << " m off";
            ++farSteps;
            farthest = std::max(farthest, d);
        }
    std::printf("the soldier fired %d rounds from %.1f m; %d of his steps were heard, the farthest %.1f m off\n",
                npcShots, static_cast<double>(run.back().npcFrom), farSteps, static_cast<double>(farthest));
    EXPECT_GE(npcShots, 3);
    EXPECT_GE(farSteps, 20);
    EXPECT_GT(farthest, 20.0f);
    ExpectNoFaultReports();
}

// A round into each of the arena's surfaces plays that surface's impact and
// leaves one mark there; the NPC, hit, is marked by none.
TEST_F(DemoBSoundTest, ARoundIntoEachSurfaceLeavesItsImpactAndAMark) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    ASSERT_NE(player, nullptr);
    for (int frame = 0; frame < 30; ++frame) Frame();
    auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_NE(pistol, nullptr);
    NewEffects();
    const struct {
        const char* effect;
        QvV3d from, to;
    } rounds[] = {
        {"demob_hit_ground", {1.5f, 1.0f, -8.5f}, {1.5f, -1.0f, -8.5f}},
        {"demob_hit_ramp", {-13.0f, 3.0f, 5.0f}, {-13.0f, -1.0f, 5.0f}},
        {"demob_hit_step", {-3.0f, 1.0f, 9.5f}, {-3.0f, -1.0f, 9.5f}},
        {"demob_hit_wall", {0.0f, 1.5f, 17.0f}, {0.0f, 1.5f, 22.0f}},
    };
    const int marksBefore = MarkPixels(test::CaptureRenderTarget());
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.effect);
        const int32_t before = 200 - DecalManager::GetSingleton().NumFree();
        const QvV3d direction = QvV3dDifference(r.to, r.from);
        BulletFireInfo round(player, pistol, 1, QvV3dLengthOf(direction), 10.0f, 0, 0, &r.from, direction, nullptr,
                             nullptr, 0.0f, 0.0f, 0, pistol->GetAmmoType(), nullptr, nullptr, 0, 0, 0.0f, 0.0f);
        round.Fire();
        Frame();
        const std::map<std::string, int> effects = NewEffects();
        EXPECT_EQ(effects.count(r.effect), 1u);
        EXPECT_EQ(200 - DecalManager::GetSingleton().NumFree(), before + 1);
    }
    // The ground's mark, beside the player, is drawn from the frame after it
    // is made: a dark grey spot of a dozen pixels or more on the grass.
    Frame();
    EXPECT_GE(MarkPixels(test::CaptureRenderTarget()), marksBefore + 12);
    ExpectNoFaultReports();
}

}  // namespace
