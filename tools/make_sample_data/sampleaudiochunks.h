#pragma once

// The pieces every sound of the sample data set is made of: made signals,
// stream files, and the objects that load and start music. Inside the
// sample data tool only.

#include <cstdint>
#include <string>
#include <vector>

#include "common/guid.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace test {
struct CctBankDesc;
struct IsmTable;
}  // namespace test

namespace sampledata::detail {

// The stream files' rate, and their chunks of 10 ms each.
inline constexpr uint32_t kStreamRate = 48000;
inline constexpr uint32_t kStreamChunk = kStreamRate / 100;
inline constexpr double kPi = 3.14159265358979323846;

// A tone of `frames` frames gliding from `fromHz` to `toHz`, at `level`,
// with a short fade at both ends so it starts and stops without a click.
std::vector<int16_t> Sweep(uint32_t frames, uint32_t rate, double fromHz, double toHz, double level);
// A little phrase of notes (Hz) at kStreamRate, each `noteMs` long and at a
// sixth of full scale, every note `interval` times its written pitch.
std::vector<int16_t> Phrase(const std::vector<double>& notes, uint32_t noteMs, double interval = 1.0);
// A stream file of 16-bit PCM at kStreamRate, one channel per entry of
// `channels` (all of one length).
std::vector<uint8_t> StreamFile(const std::vector<std::vector<int16_t>>& channels);
// The first little-endian word of `bytes` (at least four): a stream's
// identity in a music map.
uint32_t FirstWord(const std::vector<uint8_t>& bytes);
// The chunk that creates the entity of `packet`.
std::vector<uint8_t> Entity(const test::AttributePacketBuilder& packet);
std::vector<uint8_t> GuidCommand(const Guid& id);
// A sound of a bank: the name its script plays it by, its length and
// samples, and its emitter's flags, radius (metres) and how many plays of it
// may sound at once.
struct BankSound {
    const char* name;
    uint16_t ms;
    std::vector<int16_t> samples;
    uint8_t flags = 0;
    float radius = 10.0f;
    uint8_t voices = 1;
};
// The "SBK" asset of the sounds, each a triggered emitter of its own
// instrument sounding it once per play, the samples at `rate`.
std::vector<uint8_t> SoundBankAsset(const std::vector<BankSound>& sounds, uint16_t rate);
// A "LoadMusicProject" that loads `project` on `message`.
test::AttributePacketBuilder LoadProject(const Guid& instance, const Guid& project, const char* message);
// A "TriggerAuto" that sends `message` once the level has loaded.
test::AttributePacketBuilder AutoTrigger(const Guid& instance, const char* message);

// Map demoB's sounds and effects as chunks of its level stream, ahead of
// the objects that use them; false with the reason in `error`.
bool DemoBAudioChunks(std::vector<uint8_t>* levelChunks, std::string* error);
// demoB's music stream file.
SampleFile DemoBMusicFile();
// demoB's impact table: the rounds' effect on each surface, and the feet's.
void DemoBImpactCells(test::IsmTable* table);
// The walks' footsteps: a "createimpact" event of the footstep row as each
// walk's loop starts.
void AddFootsteps(test::CctBankDesc* bank);

}  // namespace sampledata::detail
