// The UI movie text form compiled into a UI container.

#include "tools/lumoc/lumoc.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "lumo/movie_format.h"
#include "lumo_layer/uixloader.h"
#include "tools/lumoasm/lumoasm.h"
#include "tools/lumoasm/movieimagebuilder.h"
#include "tools/lumoasm/renderunitbuilder.h"
#include "tools/lumoasm/uixwriter.h"

namespace lumoc {

namespace {

using lumoasm::MovieControl;
using lumoasm::MovieFrame;

// The words of a line: blanks separate, quotes hold blanks, '#' outside
// quotes ends the line. False for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    std::string word;
    // inWord is kept apart from the word's text so that "" still yields an empty word.
    bool inWord = false, quoted = false;
    for (char c : line) {
        // Inside quotes blanks and '#' are plain text, and there is no escape for a quote. Quotes
        // may open in mid-word: name="a b" is the single word name=a b.
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                word += c;
            continue;
        }
        if (c == '#') break;
        if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words->push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return false;
    if (inWord) words->push_back(word);
    return true;
}

bool ParseFloat(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtof sets errno on a range error but does not reset it on success, so an old value would
    // look like a failure.
    errno = 0;
    const float v = std::strtof(text.c_str(), &end);
    // The end test refuses trailing text such as 1.5x. The value is stored only after both tests,
    // so a failed parse leaves *out alone.
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t* out, int base = 10) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, base);
    // Both limits are inclusive, and *out keeps its old value on failure, which lets callers
    // preset a default.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

// Compiles the text in one pass, line by line. Run splits a line into words, and Line hands them
// to the handler of the innermost open block on m_blocks; End closes a block and passes its result
// to the one around it. Characters go into the builder as they are defined, while main frames and
// render units wait here until Run writes the container. The first failure stops the run, and its
// message carries the line number.
class Compiler {
public:
    Compiler(const std::string& fileName) : m_file(fileName) {}
    bool Run(const std::string& source, std::vector<uint8_t>* container, std::string* error);

private:
    enum class Block { NONE, SHAPE, SPRITE, FRAME, ACTION };

    bool Fail(const std::string& why) {
        m_error = m_file + ":" + std::to_string(m_line) + ": " + why;
        return false;
    }
    bool Line(const std::vector<std::string>& w);
    bool Top(const std::vector<std::string>& w);
    bool ShapeLine(const std::vector<std::string>& w);
    bool FrameLine(const std::vector<std::string>& w);
    bool Text(const std::vector<std::string>& w);
    bool Place(const std::vector<std::string>& w);
    bool End();
    bool Floats(const std::vector<std::string>& w, size_t from, size_t count, float* out);
    bool NewName(const std::string& name);
    bool Character(const std::string& name, int32_t* index);
    // Made on first use with the default stage, so a character defined before any movie line fixes
    // the defaults and a later movie line is refused. A title line does not touch it.
    lumoasm::MovieImageBuilder& Builder() {
        if (!m_builder) m_builder.emplace();
        return *m_builder;
    }
    Block Innermost() const { return m_blocks.empty() ? Block::NONE : m_blocks.back(); }

    std::string m_file;
    int m_line = 0;
    std::string m_error;
    std::optional<lumoasm::MovieImageBuilder> m_builder;
    std::string m_title;
    // Character names to builder indexes. Names are entered as definitions are read, so a line can
    // refer only to characters above it.
    std::map<std::string, int32_t> m_characters;
    // One unit per shape line, in order; the last one belongs to the shape that is open.
    std::vector<lumoasm::RenderUnitBuilder> m_units;
    std::vector<Block> m_blocks;
    std::vector<MovieFrame> m_mainFrames;
    std::string m_spriteName;
    std::vector<MovieFrame> m_spriteFrames;
    // The frame being filled, for the main timeline or a sprite alike. End moves it to whichever
    // list it belongs to.
    MovieFrame m_frame;
    std::string m_action;
};

bool Compiler::Floats(const std::vector<std::string>& w, size_t from, size_t count, float* out) {
    // Only a lower bound: callers that allow no further words check the count themselves. w[0]
    // serves as the name in the messages, so it must be present.
    if (w.size() < from + count) return Fail(w[0] + " needs " + std::to_string(count) + " numbers");
    for (size_t i = 0; i < count; ++i)
        if (!ParseFloat(w[from + i], &out[i])) return Fail(w[0] + ": \"" + w[from + i] + "\" is not a number");
    return true;
}

// Only looks the name up; the caller enters it once the character has its index.
bool Compiler::NewName(const std::string& name) {
    if (m_characters.count(name) != 0) return Fail("character " + name + " is defined twice");
    return true;
}

bool Compiler::Character(const std::string& name, int32_t* index) {
    const auto found = m_characters.find(name);
    if (found == m_characters.end()) return Fail("no character " + name + " is defined before this line");
    *index = found->second;
    return true;
}

bool Compiler::Run(const std::string& source, std::vector<uint8_t>* container, std::string* error) {
    std::istringstream lines(source);
    std::string text;
    std::vector<std::string> words;
    bool ok = true;
    while (ok && std::getline(lines, text)) {
        ++m_line;
        // Action text is kept as raw lines, since quotes and '#' in it are for the assembler to
        // read. Only a line whose one word is end closes the block, and a line that does not
        // split, such as one with an open quote, is action text too.
        if (Innermost() == Block::ACTION) {
            if (!SplitWords(text, &words) || words.size() != 1 || words[0] != "end") {
                m_action += text + "\n";
                continue;
            }
        } else if (!SplitWords(text, &words)) {
            ok = Fail("a quote is not closed");
            break;
        }
        // Blank and comment-only lines have no words and are skipped here, so the handlers can
        // read w[0] without a test.
        if (!words.empty()) ok = Line(words);
    }
    // Runs after the last line, so these two failures are reported at the last line read.
    if (ok && !m_blocks.empty()) ok = Fail("the file ends inside a block; an end is missing");
    if (ok && m_title.empty()) ok = Fail("no title");
    if (!ok) {
        *error = m_error;
        return false;
    }
    // Creates the default movie if no line has needed a builder yet.
    lumoasm::MovieImageBuilder& b = Builder();
    // Has to precede Finish, which assembles the streams of these frames and numbers their
    // constants.
    b.MainFrames(m_mainFrames);
    const lumoasm::MovieImage movie = b.Finish();
    lumoasm::UixWriter writer;
    writer.SetTitle(m_title);
    writer.SetMovieImage(movie.image);
    writer.SetConstants(movie.constants);
    // AddTo's result needs no test: ShapeLine stops the compile as soon as a unit holds an error,
    // so no unit here has one.
    for (const lumoasm::RenderUnitBuilder& unit : m_units) unit.AddTo(writer);
    *container = writer.Write();
    return true;
}

bool Compiler::Line(const std::vector<std::string>& w) {
    // Taken before the block is looked at, so end closes any kind of block and no handler sees it
    // alone on a line.
    if (w[0] == "end" && w.size() == 1) return End();
    switch (Innermost()) {
        case Block::NONE: return Top(w);
        case Block::SHAPE: return ShapeLine(w);
        case Block::SPRITE:
            if (w[0] != "frame" || w.size() != 1) return Fail("a sprite holds frames only, not " + w[0]);
            // The frame goes on top of the sprite, which stays beneath it; End looks there to tell
            // a sprite's frame from a main one.
            m_blocks.push_back(Block::FRAME);
            return true;
        case Block::FRAME: return FrameLine(w);
        // Run passes nothing but end from an action block, and that was handled above.
        case Block::ACTION: break;
    }
    return Fail("unexpected " + w[0]);
}

bool Compiler::Top(const std::vector<std::string>& w) {
    const std::string& what = w[0];
    if (what == "movie") {
        // An existing builder means a movie line or a character came earlier; its stage size could
        // no longer be changed.
        if (m_builder) return Fail("movie must come first, and once");
        // The frame time keeps 33 when the fourth word is left out.
        int64_t width = 0, height = 0, ms = 33;
        if (w.size() < 3 || w.size() > 4 || !ParseInt(w[1], 1, 65535, &width) || !ParseInt(w[2], 1, 65535, &height) ||
            (w.size() == 4 && !ParseInt(w[3], 1, 60000, &ms)))
            return Fail("movie takes a width, a height and a frame time in milliseconds");
        m_builder.emplace(static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(ms));
        return true;
    }
    if (what == "title") {
        // An empty title is refused because an empty m_title stands for "no title yet". The length
        // is counted in bytes, so a UTF-8 letter may take more than one.
        if (w.size() != 2 || w[1].empty() || w[1].size() > 63) return Fail("title takes one word of 1 to 63 characters");
        if (!m_title.empty()) return Fail("a second title");
        m_title = w[1];
        return true;
    }
    if (what == "shape") {
        if (w.size() != 2) return Fail("shape takes a name");
        if (!NewName(w[1])) return false;
        // A shape's index names its render unit, and unit ids stop there.
        const int32_t index = Builder().Shape();
        if (index > static_cast<int32_t>(Lumo::UIX_MAX_UNIT_ID))
            return Fail("shape: more characters than render-unit ids (65535)");
        // Entered at once, unlike a sprite, as the shape has its index before its lines are read.
        m_characters[w[1]] = index;
        m_units.emplace_back(static_cast<uint32_t>(index));
        m_blocks.push_back(Block::SHAPE);
        return true;
    }
    if (what == "font") {
        if (w.size() != 3) return Fail("font takes a name and the font's name");
        if (!NewName(w[1])) return false;
        // The font is written by name with an empty glyph list.
        m_characters[w[1]] = Builder().Font(w[2], {});
        return true;
    }
    if (what == "sound") {
        if (w.size() != 2) return Fail("sound takes a name");
        if (!NewName(w[1])) return false;
        m_characters[w[1]] = Builder().Sound();
        return true;
    }
    if (what == "text") return Text(w);
    if (what == "sprite") {
        if (w.size() != 2) return Fail("sprite takes a name");
        if (!NewName(w[1])) return false;
        // The name is entered only at the sprite's end, so a sprite cannot place itself. No
        // character can be defined inside the block, so the name stays free until then.
        m_spriteName = w[1];
        m_spriteFrames.clear();
        m_blocks.push_back(Block::SPRITE);
        return true;
    }
    if (what == "frame") {
        if (w.size() != 1) return Fail("frame takes nothing");
        m_blocks.push_back(Block::FRAME);
        return true;
    }
    if (what == "export") {
        int32_t index = 0;
        if (w.size() != 3) return Fail("export takes a name and a character");
        if (!Character(w[2], &index)) return false;
        Builder().Export(w[1], index);
        return true;
    }
    return Fail("unknown line " + what);
}

bool Compiler::ShapeLine(const std::vector<std::string>& w) {
    // Shapes do not nest and only a shape line adds a unit, so the last unit is the open one.
    lumoasm::RenderUnitBuilder& unit = m_units.back();
    if (w[0] == "record") {
        int64_t channel[4] = {};
        // 5 words are record and four channels; 13 add texture, the id and six matrix numbers (5 +
        // 2 + 6).
        if (w.size() != 5 && w.size() != 13)
            return Fail("record takes four channels, then texture, its id and the six numbers of its matrix");
        for (int i = 0; i < 4; ++i)
            if (!ParseInt(w[1 + i], 0, 255, &channel[i])) return Fail("record: a channel is not 0 to 255");
        const uint8_t rgba[4] = {static_cast<uint8_t>(channel[0]), static_cast<uint8_t>(channel[1]),
                                 static_cast<uint8_t>(channel[2]), static_cast<uint8_t>(channel[3])};
        if (w.size() == 5) {
            unit.Record(rgba);
            return true;
        }
        int64_t id = 0;
        float matrix[6] = {};
        // Id 0 means no texture in a shape record, so it cannot be asked for here.
        if (w[5] != "texture" || !ParseInt(w[6], 1, 0x7FFFFFFF, &id))
            return Fail("record: texture takes an id of 1 or more");
        if (!Floats(w, 7, 6, matrix)) return false;
        unit.Record(rgba, static_cast<uint32_t>(id), matrix);
        return true;
    }
    if (w[0] == "rect") {
        float v[4];
        if (w.size() != 5) return Fail("rect takes four numbers");
        if (!Floats(w, 1, 4, v)) return false;
        unit.Rect(v[0], v[1], v[2], v[3]);
    } else if (w[0] == "strip") {
        // Seven words are strip and three pairs. The count after strip must be even, or the last x
        // would have no y.
        if (w.size() < 7 || (w.size() - 1) % 2 != 0) return Fail("strip takes three or more x y pairs");
        std::vector<lumoasm::UnitPoint> points((w.size() - 1) / 2);
        for (size_t i = 0; i < points.size(); ++i) {
            float xy[2];
            if (!Floats(w, 1 + 2 * i, 2, xy)) return false;
            points[i] = {xy[0], xy[1]};
        }
        unit.Strip(points);
    } else {
        return Fail("a shape holds record, rect and strip lines, not " + w[0]);
    }
    // Tested after each rect or strip, so the builder's refusal is reported at the line that
    // caused it.
    if (!unit.Error().empty()) return Fail(unit.Error());
    return true;
}

bool Compiler::Text(const std::vector<std::string>& w) {
    // The eight words are text, name, four box numbers, font and the text itself; options stand
    // between the last two.
    if (w.size() < 8) return Fail("text takes a name, a box, a font and its text");
    if (!NewName(w[1])) return false;
    lumoasm::MovieTextLayout layout;
    if (!Floats(w, 2, 4, layout.rect)) return false;
    if (!Character(w[6], &layout.font)) return false;
    std::string variable;
    // Stops one short of the end: the last word is the text, even if it looks like an option.
    for (size_t i = 7; i + 1 < w.size(); ++i) {
        const std::string& option = w[i];
        const size_t eq = option.find('=');
        const std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        int64_t colour = 0;
        // Read as hexadecimal with alpha in the top byte, so colour=ff000000 is opaque black. A
        // value that does not parse fails its branch and falls through to the error at the end of
        // the chain. The height branch is empty because its condition has already stored the
        // number.
        if (key == "colour" && ParseInt(value, 0, 0xFFFFFFFFll, &colour, 16)) {
            layout.colour = static_cast<uint32_t>(colour);
        } else if (key == "height" && ParseFloat(value, &layout.fontHeight)) {
        } else if (key == "align" && (value == "left" || value == "right" || value == "centre")) {
            layout.alignment = value == "left" ? 0 : value == "right" ? 1 : 2;
        } else if (option == "wrap") {
            layout.wordWrap = 1;
        } else if (option == "multiline") {
            layout.multiline = 1;
        } else if (key == "var" && !value.empty()) {
            variable = value;
        } else {
            return Fail("text: \"" + option + "\" is not an option");
        }
    }
    m_characters[w[1]] = Builder().EditText(w.back(), variable, layout);
    return true;
}

bool Compiler::Place(const std::vector<std::string>& w) {
    int64_t depth = 0;
    int32_t character = 0;
    if (w.size() < 3 || !ParseInt(w[1], 0, 16383, &depth)) return Fail("place takes a depth of 0 to 16383 and a character");
    if (!Character(w[2], &character)) return false;
    std::string name;
    // -1 stays when no mask option is given and marks the placement as not a mask.
    int64_t clip = -1;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    bool hasMatrix = false;
    for (size_t i = 3; i < w.size(); ++i) {
        const std::string& option = w[i];
        const size_t eq = option.find('=');
        const std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        // A mask needs a clip depth above its own: at depth 5, mask=5 is refused and mask=6 taken.
        // The parse stores clip before that comparison, but a refusal ends the compile, so the bad
        // value is not used.
        if (key == "name" && !value.empty()) {
            name = value;
        } else if (key == "mask" && ParseInt(value, 0, 16383, &clip) && clip > depth) {
        } else if (key == "matrix") {
            // The leading word gives Floats a name for its messages and shifts the numbers to 1-6,
            // hence the seven parts expected.
            std::vector<std::string> parts{"matrix"};
            std::istringstream items(value);
            for (std::string item; std::getline(items, item, ',');) parts.push_back(item);
            if (parts.size() != 7 || !Floats(parts, 1, 6, matrix)) return Fail("place: matrix takes six numbers");
            hasMatrix = true;
        } else {
            return Fail("place: \"" + option + "\" is not an option (a mask's clip depth lies above its own)");
        }
    }
    MovieControl control = MovieControl::Place(static_cast<int32_t>(depth), character, name);
    control.clipDepth = static_cast<int32_t>(clip);
    // Place sets the flags for character and name only, so the matrix flag is added here. Without
    // the option the identity is copied below and the flag stays off.
    if (hasMatrix) control.flags |= LumoMovieFormat::PlaceObject2::kHasMatrix;
    for (int i = 0; i < 6; ++i) control.matrix[i] = matrix[i];
    m_frame.push_back(control);
    return true;
}

// Lines become controls in the order written, which is also the order in which their action
// streams are bound.
bool Compiler::FrameLine(const std::vector<std::string>& w) {
    if (w[0] == "place") return Place(w);
    if (w[0] == "remove") {
        int64_t depth = 0;
        if (w.size() != 2 || !ParseInt(w[1], 0, 16383, &depth)) return Fail("remove takes a depth of 0 to 16383");
        m_frame.push_back(MovieControl::Remove(static_cast<int32_t>(depth)));
        return true;
    }
    if (w[0] == "label") {
        if (w.size() != 2) return Fail("label takes a name");
        m_frame.push_back(MovieControl::Label(w[1]));
        return true;
    }
    if (w[0] == "action") {
        if (w.size() != 1) return Fail("action takes nothing; its lines follow");
        // Emptied at the start of a block, since End leaves the old text in place.
        m_action.clear();
        m_blocks.push_back(Block::ACTION);
        return true;
    }
    return Fail("a frame holds place, remove, label and action lines, not " + w[0]);
}

bool Compiler::End() {
    if (m_blocks.empty()) return Fail("end without a block");
    const Block closing = m_blocks.back();
    // Popped before the switch, so Innermost below names the enclosing block.
    m_blocks.pop_back();
    switch (closing) {
        case Block::SHAPE: break;
        case Block::ACTION: {
            // Checked here, so that a fault names its line; written again
            // into the movie's own stream and constants.
            std::vector<uint8_t> image, constants;
            std::string why;
            // A copy for the lambda to hold: the stream is written only in Finish, when m_action
            // may hold a later action's text or be gone.
            const std::string text = m_action;
            if (!lumoasm::AssembleText(text, &image, &constants, &why)) return Fail("in the action above: " + why);
            m_frame.push_back(MovieControl::Action([text](lumoasm::ActionAssembler& a) {
                std::string ignored;
                // The message is dropped because this same text has just passed the check above.
                lumoasm::AssembleTextInto(text, a, &ignored);
                a.End();
            }));
            break;
        }
        case Block::FRAME:
            if (Innermost() == Block::SPRITE)
                m_spriteFrames.push_back(std::move(m_frame));
            else
                m_mainFrames.push_back(std::move(m_frame));
            // A moved-from vector has no promised content, so it is cleared before the next frame
            // fills it.
            m_frame.clear();
            break;
        case Block::SPRITE:
            // Checked before Sprite is called, so a sprite without frames gets no index.
            if (m_spriteFrames.empty()) return Fail("sprite " + m_spriteName + " has no frame");
            // The name becomes usable from here on, for place and export lines further down.
            m_characters[m_spriteName] = Builder().Sprite(m_spriteFrames);
            break;
        case Block::NONE: break;
    }
    return true;
}

}  // namespace

bool Compile(const std::string& source, const std::string& fileName, std::vector<uint8_t>* container,
             std::string* error) {
    // A new compiler for each call, so no names, blocks or line count carry over from one source
    // to the next.
    Compiler compiler(fileName);
    return compiler.Run(source, container, error);
}

}  // namespace lumoc
