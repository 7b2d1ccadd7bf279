/*
 * Turns a described music map into its binary image, and its names into the matching text. Build
 * reserves the index tables first, appends the records behind them and then patches each record's
 * place into its table. Most of those places are stored as word numbers, the byte offset divided
 * by 4, so everything has to start on a multiple of 4. LayoutOf follows the same indexes back to
 * byte offsets, and the fuzz seeds join an image and a text into one input.
 */
#include "tools/audiowriter/music_map_builder.h"

#include <cstdio>
#include <cstring>

namespace test {

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// Reserves `bytes` (rounded up to 4) at the end and returns their offset.
uint32_t Reserve(std::vector<uint8_t>& b, size_t bytes) {
    // A multiple of 4 as long as the vector was one before: the header's 60 bytes are, and
    // rounding keeps it so. Growing may move the storage, so callers hold offsets and not
    // pointers.
    const auto at = static_cast<uint32_t>(b.size());
    b.resize(b.size() + ((bytes + 3) & ~size_t{3}), 0);
    return at;
}

}  // namespace

// The kind starts at bit 8 and must stay below 4096, or it would run into the block at bit 20.
// Kind 1 with block 4 gives 0x00400100.
uint32_t MusicActionWord1(uint32_t kind, uint32_t block) { return (kind << 8) | (block << 20); }

// The masks keep a negative index from spreading its sign bits over the other half: -1 is stored
// as 0xFFFF.
uint32_t MusicRedirect(int from, int to) {
    return (static_cast<uint32_t>(from & 0xFFFF) << 16) | static_cast<uint32_t>(to & 0xFFFF);
}

std::vector<uint8_t> MusicMap::Build() const {
    std::vector<uint8_t> b(60, 0);
    b[0] = 'x', b[1] = 'D', b[2] = 'N', b[3] = 'V';
    b[4] = major;
    b[5] = minor;
    Put16(b, 10, identity);
    b[12] = projectId;
    // Tracks, events and variables are counted in one byte each, so a map can hold at most 255 of
    // each; nodes have 16 bits.
    b[13] = static_cast<uint8_t>(tracks.size());
    b[15] = static_cast<uint8_t>(events.size());
    b[17] = static_cast<uint8_t>(namedVars.size());
    Put16(b, 18, static_cast<uint32_t>(nodes.size()));

    // An empty table takes no room, and its offset is then simply that of whatever follows. In a
    // map with nothing in it all of these are 60.
    const uint32_t nodeIndex = Reserve(b, 2 * nodes.size());
    const uint32_t eventIndex = Reserve(b, 2 * events.size());
    const uint32_t vars = Reserve(b, 20 * namedVars.size());
    const uint32_t redirects = Reserve(b, redirectLists.empty() ? 0 : 4 * (redirectLists.size() + 1));
    const uint32_t trackIndex = Reserve(b, 4 * tracks.size());
    Put32(b, 20, nodeIndex);
    Put32(b, 28, eventIndex);
    Put32(b, 36, vars);
    Put32(b, 40, redirects);
    Put32(b, 44, trackIndex);

    for (size_t i = 0; i < namedVars.size(); ++i) {
        const std::string& name = namedVars[i].name;
        // A name of 16 characters fills its field and has no terminator; the value follows
        // directly.
        std::memcpy(&b[vars + 20 * i], name.data(), std::min<size_t>(name.size(), 16));
        Put32(b, vars + 20 * i + 16, static_cast<uint32_t>(namedVars[i].value));
    }
    if (!redirectLists.empty()) {
        uint32_t words = 0;
        for (const auto& list : redirectLists) words += static_cast<uint32_t>(list.size());
        const uint32_t at = Reserve(b, 4 * words);
        // The lists lie end to end, and the table holds one boundary more than there are lists:
        // entry r is where list r starts and entry r + 1 where it ends. A single list of two words
        // at word 20 gives 20 and 22, and an empty list gives two equal entries.
        uint32_t pos = at / 4;
        Put32(b, redirects, pos);
        for (size_t r = 0; r < redirectLists.size(); ++r) {
            for (uint32_t w : redirectLists[r]) Put32(b, 4 * pos++, w);
            Put32(b, redirects + 4 * (r + 1), pos);
        }
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        const MusicNode& n = nodes[i];
        const uint32_t at = Reserve(b, 16 + 4 * n.branches.size());
        // A 16-bit word number reaches byte 262140, so node and event records must start no later
        // than that.
        Put16(b, nodeIndex + 2 * i, at / 4);
        // The cast to 16 bits keeps a negative index out of the fields above it. Index -1 with
        // repeat 3, track 0 and group 0 gives 0x1800FFFF.
        Put32(b, at, static_cast<uint16_t>(n.index) | (uint32_t{n.track} & 0x1F) << 16 |
                         (uint32_t{n.group} & 0x3F) << 21 | (static_cast<uint32_t>(n.repeat) & 0x1F) << 27);
        // The redirect is not masked, so it must stay below 4096 to leave the branch count alone.
        // That count has five bits, which allows 31 branches.
        Put32(b, at + 4, uint32_t{n.redirect} | (static_cast<uint32_t>(n.branches.size()) & 0x1F) << 12 |
                             (uint32_t{n.controlMode} & 7) << 17 | (uint32_t{n.beats} & 0xF) << 20 |
                             uint32_t{n.bars} << 24);
        Put32(b, at + 8, static_cast<uint16_t>(n.section) | (uint32_t{n.beatUnit} & 0xF) << 24 |
                             (uint32_t{n.syncMode} & 3) << 28);
        Put32(b, at + 12, n.word3);
        // Four bytes for each branch: the low and high bounds, then a 16-bit target in which -1
        // becomes 0xFFFF.
        for (size_t k = 0; k < n.branches.size(); ++k) {
            b[at + 16 + 4 * k] = static_cast<uint8_t>(n.branches[k].low);
            b[at + 17 + 4 * k] = static_cast<uint8_t>(n.branches[k].high);
            Put16(b, at + 18 + 4 * k, static_cast<uint16_t>(n.branches[k].target));
        }
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const MusicEvent& e = events[i];
        const uint32_t at = Reserve(b, 20 + 12 * e.actions.size());
        Put16(b, eventIndex + 2 * i, at / 4);
        Put32(b, at + 4, e.lifetime);
        Put32(b, at + 12, (e.id & 0xFFFFFF) | static_cast<uint32_t>(e.actions.size()) << 24);
        // The priority is a signed nibble, so -2 is stored as 0xE000. The flags are not masked and
        // must keep clear of bits 12 to 15.
        Put32(b, at + 16, (static_cast<uint32_t>(e.priority) & 0xF) << 12 | e.flags);
        for (size_t k = 0; k < e.actions.size(); ++k) {
            Put32(b, at + 20 + 12 * k, e.actions[k].word0);
            Put32(b, at + 24 + 12 * k, e.actions[k].word1);
            Put32(b, at + 28 + 12 * k, e.actions[k].word2);
        }
    }
    for (size_t t = 0; t < tracks.size(); ++t) {
        const MusicTrackInfo& info = tracks[t];
        const uint32_t at = Reserve(b, 20 + 16 * info.subBankIdentities.size());
        // Unlike the node and event indexes, this one has 32-bit entries.
        Put32(b, trackIndex + 4 * t, at / 4);
        Put32(b, at, info.firstSample);
        Put16(b, at + 4, static_cast<uint32_t>(info.subBankIdentities.size()));
        Put16(b, at + 6, info.unloadPolicy);
        Put32(b, at + 8, info.identity);
        Put32(b, at + 12, info.threshold);
        for (size_t k = 0; k < info.subBankIdentities.size(); ++k)
            Put32(b, at + 20 + 16 * k, info.subBankIdentities[k]);
    }
    const uint32_t sampleTable = Reserve(b, 8 * samples.size());
    for (size_t s = 0; s < samples.size(); ++s) {
        Put32(b, sampleTable + 8 * s, samples[s].position);
        Put32(b, sampleTable + 8 * s + 4, samples[s].duration);
    }
    Put32(b, 52, sampleTable);
    // The end of the sample table, which is also the end of the image. These last two fields are
    // byte offsets, not word numbers.
    Put32(b, 56, sampleTable + 8 * static_cast<uint32_t>(samples.size()));
    return b;
}

// Expects an image from Build. Each count is checked first, because the offset of an empty table
// leads to other data or to the end of the image; the field then keeps its default.
MusicMapLayout LayoutOf(const std::vector<uint8_t>& image) {
    MusicMapLayout layout;
    if (image[18] | image[19]) layout.nodeRecord0 = 4 * (image[Get32(image, 20)] | image[Get32(image, 20) + 1] << 8);
    if (image[15]) layout.eventRecord0 = 4 * (image[Get32(image, 28)] | image[Get32(image, 28) + 1] << 8);
    if (image[13]) layout.trackInfo0 = 4 * Get32(image, Get32(image, 44));
    return layout;
}

// A section without names is left out together with its count line. Each section has its own form:
// "Calm:5" for events, "Intro= 1" for parts and "BOSS 1F" for defines, in hexadecimal without a
// prefix.
std::string MusicNameMap(const std::vector<MusicName>& events, const std::vector<MusicName>& parts,
                         const std::vector<MusicName>& defines) {
    std::string text;
    char line[512];
    if (!events.empty()) {
        text += "numevents " + std::to_string(events.size()) + "\r\n";
        for (const MusicName& e : events) text += e.name + ":" + std::to_string(e.value) + "\r\n";
    }
    if (!parts.empty()) {
        text += "numparts " + std::to_string(parts.size()) + "\r\n";
        for (const MusicName& p : parts) text += p.name + "= " + std::to_string(p.value) + "\r\n";
    }
    if (!defines.empty()) {
        text += "numdefines " + std::to_string(defines.size()) + "\r\n";
        for (const MusicName& d : defines) {
            std::snprintf(line, sizeof line, "%s %X\r\n", d.name.c_str(), static_cast<unsigned>(d.value));
            text += line;
        }
    }
    return text;
}

}  // namespace test

namespace test {

// Each seed is the image's length in four bytes, lowest first, then the image and then the text,
// so a reader can tell where one ends and the other begins.
std::vector<std::vector<uint8_t>> MusicMapFuzzSeeds() {
    MusicMap plain;
    plain.nodes = {{.index = 0, .controlMode = 1, .branches = {{0, 127, 1}}},
                   {.index = 1, .branches = {{0, 63, 2}, {64, 127, 3}}},
                   {.index = -1, .repeat = 3, .branches = {{0, 2, 1}, {3, 127, 3}}},
                   {.index = 2, .redirect = 1, .branches = {{0, 127, 4}}},
                   {.index = -3, .word3 = 5, .branches = {{0, 127, 5}}},
                   {.index = -2, .branches = {{0, 127, 1}, {100, 127, -1}}}};
    plain.redirectLists = {{MusicRedirect(4, 5), MusicRedirect(5, 1)}};
    plain.samples = {{0, 1000}, {100, 1000}, {300, 500}};
    plain.tracks = {{.firstSample = 0, .identity = 1, .subBankIdentities = {2, 3}},
                    {.firstSample = 2, .identity = 4, .subBankIdentities = {}}};
    plain.events = {{.id = 5, .lifetime = 50, .priority = 3, .actions = {{0x01000001, MusicActionWord1(2), 0}}},
                    {.id = 6,
                     .priority = -2,
                     .actions = {{1, MusicActionWord1(1, 1), 0}, {1, MusicActionWord1(8), 0},
                                 {1, MusicActionWord1(1, 4), 0}}}};
    // The second name is exactly 16 characters long and so covers the field without a terminator.
    plain.namedVars = {{"intensity", 3}, {"abcdefghijklmnop", 7}};
    MusicMap empty;
    empty.projectId = 3;
    const std::string names = MusicNameMap({{"Calm", 5}, {"Fight", 6}}, {{"Intro", 1}}, {{"BOSS", 0x1F}});
    std::vector<std::vector<uint8_t>> seeds;
    // The empty map is paired with a line that MusicNameMap itself never writes, a count of zero
    // events.
    for (const auto& [map, text] : {std::pair{plain, names}, std::pair{empty, std::string("numevents 0\r\n")}}) {
        const std::vector<uint8_t> image = map.Build();
        std::vector<uint8_t> seed(4);
        for (int i = 0; i < 4; ++i) seed[i] = static_cast<uint8_t>(image.size() >> (8 * i));
        seed.insert(seed.end(), image.begin(), image.end());
        seed.insert(seed.end(), text.begin(), text.end());
        seeds.push_back(std::move(seed));
    }
    return seeds;
}

}  // namespace test
