#pragma once

// Writes a movie image and its constant file in their stored form, for
// tests, fuzz seeds and tools: characters of every type, exports, imports,
// timelines of frames and controls, and action streams assembled in the
// order the player binds them, so their constants are numbered as the
// player counts. After Finish, the offsets of what was written are known
// and single words can be patched to make malformed input.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lumo/movie_format.h"
#include "tools/lumoasm/lumoasm.h"

namespace lumoasm {

// Writes one action stream; null writes a stream of just its end.
using StreamWriter = std::function<void(ActionAssembler&)>;

struct MovieClipEvent {
    uint32_t flags = 0;
    uint32_t key = 0;
    StreamWriter actions;
};

// One control of a frame. Use the makers below.
struct MovieControl {
    uint32_t type = 0;
    uint32_t word = 0;        // remove depth, colour, sound or init sprite index
    std::string text;         // frame label, or PlaceObject2 name
    StreamWriter actions;     // action and init action
    // PlaceObject2
    uint32_t flags = 0;
    int32_t depth = 0;
    int32_t character = 0;
    int32_t clipDepth = -1;   // -1: not a mask
    uint32_t colour[2] = {0xFFFFFFFFu, 0};  // packed multipliers and offsets (alpha, red, green, blue bytes)
    float matrix[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    std::vector<MovieClipEvent> events;

    static MovieControl Action(StreamWriter actions);
    static MovieControl Label(const std::string& label);
    // Flags: has character, plus has name and has clip actions when given.
    static MovieControl Place(int32_t depth, int32_t character, const std::string& name = {},
                              std::vector<MovieClipEvent> events = {});
    static MovieControl Remove(int32_t depth);
    static MovieControl Background(uint32_t colour);
    static MovieControl StartSound(int32_t sound);
    static MovieControl SoundStream();
    static MovieControl InitAction(int32_t sprite, StreamWriter actions);
};

using MovieFrame = std::vector<MovieControl>;

struct MovieButtonCondition {
    uint32_t condition = 0;
    StreamWriter actions;
};

// The layout of an edit-text character: box (stage units), font character
// index, alignment, colour (alpha 24-31, red, green, blue), font height and
// the multiline and word-wrap words.
struct MovieTextLayout {
    float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t font = 0;
    int32_t alignment = 0;
    uint32_t colour = 0;
    float fontHeight = 0.0f;
    int32_t multiline = 0;
    int32_t wordWrap = 0;
};

struct MovieImage {
    std::vector<uint8_t> image;
    std::vector<uint8_t> constants;
};

class MovieImageBuilder {
public:
    // The main character (index 0) with its stage size and frame time;
    // version 6 writes no ':' mark.
    MovieImageBuilder(uint32_t width = 640, uint32_t height = 480, uint32_t msPerFrame = 33, int32_t version = 7);

    // The main timeline's frames.
    MovieImageBuilder& MainFrames(std::vector<MovieFrame> frames);

    // Each adds a character at the next index and returns that index.
    int32_t Shape();
    int32_t EditText(const std::string& initialText, const std::string& variable,
                     const MovieTextLayout& layout = {});
    int32_t Font(const std::string& name, std::vector<int32_t> glyphs);
    // Button records by character index; four sound indexes (0 none), or no sound record.
    int32_t Button(std::vector<int32_t> records, std::vector<MovieButtonCondition> conditions = {},
                   std::vector<int32_t> sounds = {});
    int32_t Sprite(std::vector<MovieFrame> frames);
    int32_t Sound();
    int32_t Bitmap();
    int32_t Morph(int32_t start, int32_t end);
    // Static text records, each with its glyph bytes.
    int32_t StaticText(std::vector<std::vector<uint8_t>> records);
    int32_t Plain(uint32_t type = LumoMovieFormat::LumoCharacterType_Plain);
    // An index with no character.
    int32_t Empty();
    // An index that the character `name` exported by `file` fills when linked.
    int32_t Import(const std::string& file, const std::string& name);
    MovieImageBuilder& Export(const std::string& name, int32_t index);

    // Writes both blocks. Streams are assembled in binding order: characters
    // by index, a button's conditions in order, a timeline frame by frame and
    // control by control, a placement's events in order.
    MovieImage Finish();

    // Where Finish put things (valid after it).
    uint32_t MainOffset() const { return m_mainAt; }
    uint32_t CharacterOffset(int32_t index) const { return m_charAt.at(static_cast<size_t>(index)); }
    uint32_t ExportsOffset() const { return m_exportsAt; }
    uint32_t ImportsOffset() const { return m_importsAt; }
    // Offsets of the control records in writing order.
    const std::vector<uint32_t>& ControlOffsets() const { return m_controlAt; }

    // Overwrites the word at `at` (extending the block when needed).
    static void Patch(std::vector<uint8_t>& block, uint32_t at, uint32_t value);
    static uint32_t Word(const std::vector<uint8_t>& block, uint32_t at);
    // Appends raw bytes (4-aligned) and returns their offset.
    static uint32_t Raw(std::vector<uint8_t>& block, const std::vector<uint8_t>& bytes);

private:
    struct Character {
        uint32_t type = 0;
        std::string text1, text2;
        std::vector<int32_t> indexes;
        std::vector<int32_t> sounds;
        std::vector<MovieButtonCondition> conditions;
        std::vector<MovieFrame> frames;
        std::vector<std::vector<uint8_t>> records;
        MovieTextLayout layout;
    };
    static Character Of(uint32_t type) {
        Character c;
        c.type = type;
        return c;
    }
    struct ImportEntry {
        std::string file, name;
        int32_t index;
    };
    struct ExportEntry {
        std::string name;
        int32_t index;
    };

    int32_t Add(Character character);
    uint32_t Alloc(uint32_t size);
    uint32_t Text(const std::string& text);
    void Put(uint32_t at, uint32_t value) { Patch(m_out, at, value); }
    uint32_t Stream(const StreamWriter& writer);
    void WriteTimeline(uint32_t record, const std::vector<MovieFrame>& frames);
    uint32_t WriteControl(const MovieControl& control);
    void WriteCharacter(uint32_t record, const Character& c);

    uint32_t m_width, m_height, m_msPerFrame;
    int32_t m_version;
    std::vector<Character> m_characters;
    std::vector<ImportEntry> m_imports;
    std::vector<ExportEntry> m_exports;

    std::vector<uint8_t> m_out;
    ConstantFileBuilder m_pool;
    uint32_t m_mainAt = 0, m_exportsAt = 0, m_importsAt = 0;
    std::vector<uint32_t> m_charAt;
    std::vector<uint32_t> m_controlAt;
};

}  // namespace lumoasm
