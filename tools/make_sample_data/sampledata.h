#pragma once

// The sample data set: the files of a data root that runs the program from
// its front end into a level and out, made with the project's own writers
// only, and the two roots written from them (loose files, and the same files
// in one "HALDEN.ZPK" archive). Every id is fixed, so the same build writes
// the same bytes every time.
//
// Both file lists need a started engine with the world attached; the physics
// assets also need a started physics kit. WriteRoot builds the new root beside the old one and swaps it
// in only when every file is written: a failure names the file and leaves
// the old root whole, and no file of an old root survives a success.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/guid.h"

namespace sampledata {

// The fixed ids of map demoA's objects.
inline constexpr Guid kWorldResource(0x5A4D0001, 0, 0, 1);
inline constexpr Guid kWorldEntity(0x5A4D0001, 0, 0, 2);
inline constexpr Guid kCubeResource(0x5A4D0001, 0, 0, 3);
inline constexpr Guid kCubeEntity(0x5A4D0001, 0, 0, 4);
inline constexpr Guid kStartWayPoint(0x5A4D0001, 0, 0, 5);
inline constexpr Guid kOccluderTable(0x5A4D0001, 0, 0, 6);
// The zone: its mesh of prelit boxes, the entity showing it, its zone tree.
inline constexpr Guid kZoneMesh(0x5A4D0001, 0, 0, 7);
inline constexpr Guid kZoneEntity(0x5A4D0001, 0, 0, 8);
inline constexpr Guid kZoneTree(0x5A4D0001, 0, 0, 9);
// The zone mesh's boxes: unit cubes at these centres, 3 to 9 units ahead of
// a camera at the origin looking along +z; records of the zone tree in this
// order.
inline constexpr float kZoneBoxes[3][3] = {{-1.5f, 0.5f, 4.0f}, {0.0f, 1.0f, 6.0f}, {1.5f, 0.5f, 8.0f}};
// The one occluder of map demoA's table: a wall behind the cube.
inline constexpr uint32_t kWallOccluder = 0x0CC10001;
inline constexpr Guid kFlowSettings(0x5A4D0002, 0, 0, 1);
// demoA's opening cinematic: its sequence master, the sequence instance
// playing it and the automatic trigger that starts the instance.
inline constexpr Guid kCinematicMaster(0x5A4D0001, 0, 0, 10);
inline constexpr Guid kCinematicInstance(0x5A4D0001, 0, 0, 11);
inline constexpr Guid kCinematicTrigger(0x5A4D0001, 0, 0, 12);
inline constexpr uint32_t kCinematicBinId = 0xDE0A0001;
inline constexpr const char* kCinematicBinName = "demoA_intro";
inline constexpr const char* kCinematicStartMessage = "demoA_intro_start";
inline constexpr int32_t kCinematicCamera = 1;
// The camera moves from kCinematicFrom to kCinematicTo over
// kCinematicMoveSeconds and rests there, however the ticks fall, until the
// bin ends at kCinematicSeconds. The picture is black for
// kCinematicBlackSeconds, then fades in over kCinematicFadeSeconds. The
// bars slide in over kCinematicBarSeconds kCinematicSettleSeconds after the
// fade's end (the screen effects advance one at a time, the bars first, so
// held bars would stop a fade behind them, and the fade may end a few ticks
// late), and out over as long before the end, which the bin's walk waits for.
inline constexpr float kCinematicFrom[3] = {1.0f, 2.0f, -9.0f};
inline constexpr float kCinematicTo[3] = {-1.0f, 1.5f, -4.0f};
inline constexpr float kCinematicMoveSeconds = 3.0f;
inline constexpr float kCinematicSeconds = 4.0f;
inline constexpr float kCinematicBlackSeconds = 0.1f;
inline constexpr float kCinematicFadeSeconds = 1.0f;
inline constexpr float kCinematicBarSeconds = 0.5f;
inline constexpr float kCinematicSettleSeconds = 0.25f;

// The fixed ids of map demoB's objects.
inline constexpr Guid kDemoBWorld(0x5A4D0003, 0, 0, 1);
inline constexpr Guid kDemoBWorldEntity(0x5A4D0003, 0, 0, 2);
inline constexpr Guid kDemoBTextures(0x5A4D0003, 0, 0, 3);
inline constexpr Guid kDemoBArenaMesh(0x5A4D0003, 0, 0, 4);
inline constexpr Guid kDemoBArenaEntity(0x5A4D0003, 0, 0, 5);
inline constexpr Guid kDemoBZoneTree(0x5A4D0003, 0, 0, 6);
inline constexpr Guid kDemoBTerrain(0x5A4D0003, 0, 0, 7);
inline constexpr Guid kDemoBStart(0x5A4D0003, 0, 0, 8);
inline constexpr Guid kDemoBCrateMesh(0x5A4D0003, 0, 0, 9);
inline constexpr Guid kDemoBCrateBody(0x5A4D0003, 0, 0, 10);
inline constexpr Guid kDemoBCrateA(0x5A4D0003, 0, 0, 11);
inline constexpr Guid kDemoBCrateB(0x5A4D0003, 0, 0, 12);
inline constexpr Guid kDemoBFlowSettings(0x5A4D0004, 0, 0, 1);
// The UI's fonts' ids: the first word, then 2i + 1 (the texture
// dictionary) and 2i + 2 (the metrics) in the last for the UI's font i.
// Every stream that carries them carries them under these ids, so a level
// loaded over the front end takes the front end's fonts in place of
// loading its own.
inline constexpr uint32_t kUiFontIds = 0x5A4D0013;
// The HUD's font is the UI's first, "tsa16", which demoB's shared stream
// carries with the UI's other fonts: its texture dictionary and metrics.
inline constexpr Guid kDemoBHudFontTextures(kUiFontIds, 0, 0, 1);
inline constexpr Guid kDemoBHudFont(kUiFontIds, 0, 0, 2);
// The font the HUD's texts draw in, as its resource name keys it; start-up
// loads its own fonts under other keys ("debug", "terminal6").
inline constexpr const char* kDemoBHudFontName = "tsa16";
// The player: its model, its toolkit character and motion bank, itself.
inline constexpr Guid kDemoBPlayerModel(0x5A4D0003, 0, 0, 13);
inline constexpr Guid kDemoBPlayerCharacter(0x5A4D0003, 0, 0, 14);
inline constexpr Guid kDemoBPlayerBank(0x5A4D0003, 0, 0, 15);
inline constexpr Guid kDemoBPlayer(0x5A4D0003, 0, 0, 16);
inline constexpr Guid kDemoBPlayerRagdoll(0x5A4D0003, 0, 0, 18);
// The biped's hit boxes on its bones, which the player and the NPC share.
inline constexpr Guid kDemoBBipedBinding(0x5A4D0003, 0, 0, 19);
// The player's pistol (a spawned packet) and the command that puts it in
// the player's hand; its clip and the rounds it brings.
inline constexpr Guid kDemoBPistol(0x5A4D0003, 0, 0, 20);
inline constexpr Guid kDemoBEquip(0x5A4D0003, 0, 0, 21);
// The pistol's model, drawn where the player's hand holds it.
inline constexpr Guid kDemoBPistolMesh(0x5A4D0003, 0, 0, 27);
// The impact table the shots look their effects up in.
inline constexpr Guid kDemoBImpacts(0x5A4D0003, 0, 0, 25);
// The level's HUD layout.
inline constexpr Guid kDemoBHud(0x5A4D0003, 0, 0, 26);
inline constexpr uint32_t kDemoBPistolClip = 12;
inline constexpr uint32_t kDemoBPistolRounds = 36;
// The NPC: its model, its patrol graph, itself, where it stands (facing -z,
// ahead of where the pad script's walk ends, a little to its right).
inline constexpr Guid kDemoBNpcModel(0x5A4D0003, 0, 0, 22);
inline constexpr Guid kDemoBPatrolGraph(0x5A4D0003, 0, 0, 23);
inline constexpr Guid kDemoBNpc(0x5A4D0003, 0, 0, 24);
inline constexpr float kDemoBNpcPlace[3] = {3.0f, 0.0f, 14.0f};
// The NPC's own gun, which its weapon command spawns: a clip of
// kDemoBNpcGunClip and reserve rounds beside it.
inline constexpr Guid kDemoBNpcGun(0x5A4D0003, 0, 0, 40);
inline constexpr uint32_t kDemoBNpcGunClip = 15;
inline constexpr uint32_t kDemoBNpcGunRounds = 105;
// The crouching cover nodes beside crate A and crate B, each on the side
// away from "start" and facing it across its crate.
inline constexpr Guid kDemoBCoverA(0x5A4D0003, 0, 0, 41);
inline constexpr Guid kDemoBCoverB(0x5A4D0003, 0, 0, 42);
// Map demoB's sounds and shot effects (see DemoBImpacts for the impacts):
// the audio configuration, the bank of its sounds, the scripts playing the
// shot and the footstep by name, the effects' texture dictionary, the
// effects, and the music with the objects loading it, its table and the
// trigger starting both once the level has loaded.
inline constexpr Guid kDemoBAudioConfig(0x5A4D0006, 0, 0, 1);
inline constexpr Guid kDemoBSoundBank(0x5A4D0006, 0, 0, 2);
inline constexpr Guid kDemoBShotScript(0x5A4D0006, 0, 0, 3);
inline constexpr Guid kDemoBStepScript(0x5A4D0006, 0, 0, 4);
inline constexpr Guid kDemoBEffectTextures(0x5A4D0006, 0, 0, 5);
inline constexpr Guid kDemoBShotEffect(0x5A4D0006, 0, 0, 6);
inline constexpr Guid kDemoBTracerEffect(0x5A4D0006, 0, 0, 7);
inline constexpr Guid kDemoBStepEffect(0x5A4D0006, 0, 0, 8);
inline constexpr Guid kDemoBMusic(0x5A4D0006, 0, 0, 9);
inline constexpr Guid kDemoBMusicLoad(0x5A4D0006, 0, 0, 10);
inline constexpr Guid kDemoBMusicEvents(0x5A4D0006, 0, 0, 11);
inline constexpr Guid kDemoBMusicTrigger(0x5A4D0006, 0, 0, 12);
// The listener, which follows the player.
inline constexpr Guid kDemoBMicrophone(0x5A4D0006, 0, 0, 13);
inline constexpr const char* kDemoBShotSound = "demob_shot.emx";
inline constexpr const char* kDemoBStepSound = "demob_step.emx";
// Positional sounds are heard this far (metres).
inline constexpr float kDemoBSoundRadius = 60.0f;
// The effects' names, and the texture of their sprites and marks.
inline constexpr const char* kDemoBShotEffectName = "demob_shot";
inline constexpr const char* kDemoBTracerEffectName = "demob_tracer";
inline constexpr const char* kDemoBStepEffectName = "demob_step";
inline constexpr const char* kDemoBSpotTexture = "demob_spot";
// The muzzle flash lasts this long (seconds); a mark is this wide (metres).
inline constexpr float kDemoBFlashSeconds = 0.05f;
inline constexpr float kDemoBMarkSize = 0.12f;
// The impact-table rows: the guns' rounds (their ammo type) and the feet
// (the walks' "createimpact" events name it).
inline constexpr uint32_t kDemoBRoundImpact = 1;
inline constexpr const char* kDemoBFootstepImpact = "footstep";
// The music: its message, its events (and their numbers in the project) and
// its stream file, the ambient section then the combat section.
inline constexpr const char* kDemoBMusicMessage = "DemoBMusic";
inline constexpr const char* kDemoBAmbientEvent = "DemoBAmbient";
inline constexpr const char* kDemoBCombatEvent = "DemoBCombat";
inline constexpr uint32_t kDemoBAmbientEventNumber = 1;
inline constexpr uint32_t kDemoBCombatEventNumber = 2;
inline constexpr const char* kDemoBMusicStream = "demoB.mus";
// The "onfoot" controller event configuration the player binds to its pad.
inline constexpr Guid kDemoBOnFootConfig(0x5A4D0003, 0, 0, 17);
// The character file's id, which its motion bank names.
inline constexpr uint32_t kDemoBCharacterId = 0xDE0B;
// The arena is kDemoBSize metres a side round the origin; "start" stands
// south of the middle, facing +z with open ground ahead.
inline constexpr float kDemoBSize = 40.0f;
inline constexpr float kDemoBStartPlace[3] = {0.0f, 0.0f, -10.0f};
// The pad script stands still until this frame, then walks for 120.
inline constexpr uint32_t kDemoBWalkFrom = 60;

// The front end's pad script "pads/frontend.pad" presses at these polls
// (each held a few polls): down on the menu "start", ACCEPT on "Movie",
// then, well after the 3 s movie has ended, up and ACCEPT on "Play"; in
// the level, after its cinematic, START (pause) and START (resume).
inline constexpr const char* kFrontEndPadScript = "pads/frontend.pad";
inline constexpr uint32_t kPadMenuDown = 120;
inline constexpr uint32_t kPadAcceptMovie = 180;
inline constexpr uint32_t kPadMenuUp = 900;
inline constexpr uint32_t kPadAcceptPlay = 960;
inline constexpr uint32_t kPadPause = 1500;
inline constexpr uint32_t kPadResume = 1620;
// The audio configuration naming the mixer's channels ("music", "sfx"),
// loaded once with the front end's shared stream.
inline constexpr Guid kAudioConfig(0x5A4D0005, 0, 0, 12);
// Map demoA's own audio configuration, in its shared stream: the channel
// its music follows (a channel is added once a run, and a level started by
// itself loads no front end).
inline constexpr Guid kLevelAudioConfig(0x5A4D0005, 0, 0, 13);
inline constexpr const char* kLevelMusicChannel = "level music";
// The menu's sounds: their bank, the sound scripts naming them, and the
// names the UI plays them by (a movie's sound id with its extension made
// ".emx").
inline constexpr Guid kMenuSoundBank(0x5A4D0005, 0, 0, 1);
inline constexpr Guid kMenuClickScript(0x5A4D0005, 0, 0, 2);
inline constexpr Guid kMenuMoveScript(0x5A4D0005, 0, 0, 3);
inline constexpr const char* kMenuSoundNames[2] = {"click.emx", "move.emx"};
// The front end's music: its project, the objects that load and start it
// on the messages the front end's stream sends after them, its stream file
// and event.
inline constexpr Guid kFrontEndMusic(0x5A4D0005, 0, 0, 4);
inline constexpr Guid kFrontEndMusicLoad(0x5A4D0005, 0, 0, 5);
inline constexpr Guid kFrontEndMusicStart(0x5A4D0005, 0, 0, 6);
inline constexpr const char* kFrontEndMusicMessage = "FrontEndMusic";
inline constexpr const char* kFrontEndMusicStartMessage = "FrontEndMusicStart";
inline constexpr const char* kFrontEndMusicEvent = "FrontEnd";
inline constexpr const char* kFrontEndMusicStream = "frontend.mus";
// Map demoA's music: its project, the object loading it, the music table
// (slot 0 only) and the trigger activating both when the level has loaded.
inline constexpr Guid kLevelMusic(0x5A4D0005, 0, 0, 8);
inline constexpr Guid kLevelMusicLoad(0x5A4D0005, 0, 0, 9);
inline constexpr Guid kLevelMusicEvents(0x5A4D0005, 0, 0, 10);
inline constexpr Guid kLevelMusicTrigger(0x5A4D0005, 0, 0, 11);
inline constexpr const char* kLevelMusicMessage = "LevelMusic";
inline constexpr const char* kLevelMusicEvent = "Level";
inline constexpr const char* kLevelMusicStream = "demoA.mus";
// Each music map's one event, as its number within the project.
inline constexpr uint32_t kMusicEventNumber = 1;
// The stream a UI movie starts with "StartSoundStream" (a rising tone of a
// second): a name without an extension finds it.
inline constexpr const char* kMenuSoundStream = "menu.exa";

// The movie the front end's menu plays: 320 x 240, 30 frames a second for
// three seconds, with UTF-8 subtitles (timings and a locale file of their
// texts). kSampleMoviePlay is the "VideoPlay" parameter text that plays it.
inline constexpr const char* kSampleMovie = "movies/sample.vp6";
inline constexpr const char* kSampleMovieTimings = "movies/sample.stf";
inline constexpr const char* kSampleMovieTexts = "movies/sample.loc";
inline constexpr const char* kSampleMoviePlay = "vfile=d:\\movies\\sample.vp6 audio=off subt=utf8";
inline constexpr uint32_t kSampleMovieWidth = 320;
inline constexpr uint32_t kSampleMovieHeight = 240;
inline constexpr uint32_t kSampleMovieRate = 30;
inline constexpr uint32_t kSampleMovieFrames = 90;
// The subtitles: string i of the locale file shows after frame
// kSampleSubtitleFrames[i] until the next one takes over. The first entry
// holds from the start, so it is empty: nothing shows before frame 15.
inline constexpr uint32_t kSampleSubtitleCount = 3;
inline constexpr uint32_t kSampleSubtitleFrames[kSampleSubtitleCount] = {0, 15, 60};
inline constexpr const char* kSampleSubtitles[kSampleSubtitleCount] = {"", "A sample movie",
                                                                       "Made by the project's own encoder"};

struct SampleFile {
    std::string path;  // relative to the root, "/" between directories
    std::vector<uint8_t> bytes;
};

// Every file of the loose root, in a fixed order; empty (with the reason in
// `error`) when a writer refused. `fontSources` is the directory of the
// console fonts (PC Screen Font) "<name>.psf" the UI's fonts, demoB's HUD
// font among them, are made from.
std::vector<SampleFile> SampleFiles(const std::string& fontSources, std::string* error);
// The same without the physics assets, map demoB and the movie (no physics
// kit needed). Its flow goes from the title screen straight into demoA, the
// front end without its UI; FrontEndUiFiles puts the UI in.
std::vector<SampleFile> LevelFiles(std::string* error);

// Map demoB's files (its shared stream with the UI's fonts made from the
// console fonts in `fontSources`, the HUD's among them, its level stream and
// its pad script "pads/demoB.pad"), added to `files`; false with the reason
// in `error`. Needs the physics kit.
bool DemoBFiles(const std::string& fontSources, std::vector<SampleFile>* files, std::string* error);
// demoB's impact effect on each of the arena's surfaces (material types 1
// to 4, in order), its id and the grey of its mark.
struct DemoBImpact {
    const char* effect;
    Guid id;
    float grey;
};
const std::array<DemoBImpact, 4>& DemoBImpacts();
// The text of "pads/demoB.pad".
std::string DemoBPadScript();
// The text of "pads/demoB_fight.pad": the player stands at "start" while the
// NPC patrols, walks forward for kDemoBFightWalkFrames frames from
// kDemoBFightWalkFrom, and from kDemoBFightAimFrom aims; it fires
// kDemoBFightShots rounds, one every kDemoBFightShotEvery frames from
// kDemoBFightFireFrom, and goes on aiming.
std::string DemoBFightPadScript();
inline constexpr uint32_t kDemoBFightWalkFrom = 60;
inline constexpr uint32_t kDemoBFightWalkFrames = 120;
inline constexpr uint32_t kDemoBFightAimFrom = 300;
inline constexpr uint32_t kDemoBFightFireFrom = 720;
inline constexpr uint32_t kDemoBFightShotEvery = 30;
inline constexpr uint32_t kDemoBFightShots = 6;
// Map demoB's arena as it is drawn and collided: each quad's four corners,
// x y z each.
std::vector<std::vector<float>> DemoBArenaCorners();

// The text of "pads/frontend.pad".
std::string FrontEndPadScript();

// The files of a font directory (the font tool's metrics files and
// textures) under "fonts/", in name order; false with the reason in `error`
// when the directory is missing, holds no file or a file cannot be read.
bool FontFiles(const std::string& directory, std::vector<SampleFile>* files, std::string* error);

// The UI movies: the movie compiler's containers "<name>.uix", which the
// screens open by name. All go into the front end's stream; those a
// single-player level opens also into demoA's shared stream.
struct UiMovie {
    const char* name;
    bool inGame;
};
inline constexpr UiMovie kUiMovies[] = {
    {"base", true},      {"start", false},     {"scoreseol", false},  {"inv_inventory", false}, {"pause", true},
    {"score", true},     {"inventory", true},  {"invweapons", true},  {"invgadgets", true},     {"invitems", true},
    {"mpstats", false},  {"mppause", false},   {"mpupgrade", false},
};
// The movies' ids: the first word, then the movie's place in the list (from
// 1) in the last; the start menu's logo texture dictionary.
inline constexpr uint32_t kUiMovieIds = 0x5A4D0010;
inline constexpr uint32_t kUiLevelMovieIds = 0x5A4D0011;
inline constexpr Guid kUiLogoTextures(0x5A4D0012, 0, 0, 1);

// Puts the front end's UI into `files` (LevelFiles' list): the movies read
// from `uiDirectory` in the front end's stream with the UI's fonts "tsa16",
// "fbigtxt" and "euro14" made from the console fonts "<name>.psf" in
// `fontSources`, the fonts and the in-game movies also in demoA's and
// demoB's shared streams (a level started from the command line has no
// front end), and the flow whose root menu holds only the title screen,
// so the front end waits for the start menu, with game 0 ("singleplayer")
// and its mission "Demo A". False with the failing file in `error`.
bool FrontEndUiFiles(const std::string& uiDirectory, const std::string& fontSources, std::vector<SampleFile>* files,
                     std::string* error);
// An asset the sample data's streams carry.
struct SampleAsset {
    const char* name;
    Guid id;
    const char* type;
    std::vector<uint8_t> bytes;
};
// The front end's audio assets (the configuration first, then the menu's
// bank, its two scripts and the music project) or map demoA's (its music
// project).
std::vector<SampleAsset> AudioAssets(bool frontEnd);
// The sounds and music (see the constants above): the stream files under
// "audiostreams/" added to `files`, and the chunks of the front end's
// shared stream (the configuration), of its own stream (bank, scripts,
// music) and of map demoA's shared stream (music and its table); false with
// the reason in `error`.
bool AudioFiles(std::vector<SampleFile>* files, std::vector<uint8_t>* configChunks,
                std::vector<uint8_t>* frontEndChunks, std::vector<uint8_t>* levelChunks, std::string* error);
// The samples (48 kHz, left then right channel) of the front end's or the
// level's music.
std::vector<std::vector<int16_t>> MusicChannels(bool frontEnd);
// The movie and its subtitle files added to `files`; false with the reason
// in `error` when the encoder refused a frame.
bool MovieFiles(std::vector<SampleFile>* files, std::string* error);

// The files read by "d:\" names, which look at the disc's loose files only
// and never inside the archive, and the pad scripts, which the command line
// names: the archive root keeps them loose too.
bool ReadFromDisc(const std::string& path);

// The archive root: "HALDEN.ZPK" holding the files under their archive
// names ("\" between directories).
std::vector<SampleFile> ArchiveRoot(const std::vector<SampleFile>& files);

// Writes `files` as the directory `root`; false with the failing file in `error`.
bool WriteRoot(const std::string& root, const std::vector<SampleFile>& files, std::string* error);

}  // namespace sampledata
