// Writes the fuzz targets' seed corpora with the program's own writers:
// fuzz_seeds <directory> makes <directory>/<target>/<seed> for every target.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <type_traits>
#include <vector>

#include "compression/kompakcompressor.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/materialrender.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "modules/zone/zonemeshdata.h"
#include "pyra/shared/vfxguid.h"
#include "tools/streamwriter/lebytes.h"
#include "framework/core/streamhandler/streamfilemagic.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "platform/kernel/file.h"
#include "platform/physics/kitconstraint.h"
#include "platform/physics/kitpacket.h"
#include "platform/sound/adpcm69.h"
#include "platform/sound/wavefile.h"
#include "tests/fuzz/animfuzz.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "framework/core/graphics/wrinklemap.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/plugin/uvanim/qpuvanimkey.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "lumo/lumohost.h"
#include "tests/support/keymapwriter.h"
#include "platform/input/padscript.h"
#include "tests/support/lumoplayerstart.h"
#include "lumo/lumosavedinput.h"
#include "tools/lumoasm/movieimagebuilder.h"
#include "tools/lumoasm/uixwriter.h"
#include "tools/xaenc/xaenc.h"
#include "tools/zul3pack/zul3pack.h"
#include "tests/audio/snd/codec/mtbitwriter.h"
#include "tests/support/audio/zul3recordwriter.h"
#include "tools/lumoc/lumoc.h"
#include "tests/fuzz/pluginfuzz.h"
#include "tests/fuzz/worldfuzz.h"
#include "tools/localewriter/localewriter.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/audiowriter/bankwriter.h"
#include "tools/audiowriter/grainbankwriter.h"
#include "tools/audiowriter/streamfilewriter.h"
#include "tools/audiowriter/koridefwriter.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/audiowriter/modulebankwriter.h"
#include "tools/audiowriter/sessionwriter.h"
#include "tools/audiowriter/soundbankassetwriter.h"
#include "tools/audiowriter/fxfilewriter.h"
#include "tools/streamwriter/bigfilewriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/controllerconfigwriter.h"
#include "tests/support/graphfixtures.h"
#include "tools/streamwriter/ismwriter.h"
#include "tests/support/uientitytablewriter.h"
#include "tools/streamwriter/bspwriter.h"
#include "tools/streamwriter/hthwriter.h"
#include "tools/streamwriter/streamsettocwriter.h"
#include "tools/streamwriter/hudlayoutwriter.h"
#include "tools/streamwriter/occwriter.h"
#include "tests/support/gstwriter.h"
#include "framework/toolkits/lua/luainterpreter.h"
#if !defined(HALDEN_FINAL)
#include "framework/toolkits/luadebugger/debugger.h"
#include "framework/toolkits/luadebugger/luadebuggercommunications.h"
#endif
#include "tests/support/metamodelwriter.h"
#include "tools/audiowriter/music_map_builder.h"
#if !defined(HALDEN_FINAL)
#include "tests/support/netdouble.h"
#endif
#include "tests/support/psffile.h"
#include "tools/sequawriter/masterwriter.h"
#include "tools/vfxwriter/initwriter.h"
#include "tests/support/pyra/prtdata.h"
#include "tests/support/camanimationwriter.h"
#include "tests/support/shockprofilewriter.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "tests/support/variabledictionarywriter.h"
#include "tests/vandre/qzanimschemes.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "framework/toolkits/qvgfxresource/itxdlayout.h"
#include "tools/streamwriter/itxdwriter.h"
#include "tests/vandre/tool/bmp/bmpfile.h"
#include "tests/vandre/tool/dds/ddsfile.h"
#include "tests/support/pdbwriter.h"
#include "tests/vandre/tool/png/pngfile.h"
#include "tools/lumoasm/lumoasm.h"
#include "tools/models/meshresource.h"
#include "tools/models/qpbspworld.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/qpbinworld.h"
#include "tools/models/qpmodels.h"
#include "tools/physgen/physgen.h"
#include "tools/flowwriter/flowwriter.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvcamerastream.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvframelist.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixstream.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/2d/qz2dfontwrite.h"
#include "vandre/tool/2d/qz2dobject.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dscene.h"
#include "vandre/tool/2d/qz2dshape.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/bmp/qzbmp.h"
#include "vandre/tool/dict/qzdict.h"
#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"
#include "vandre/tool/png/qzpng.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpbuildmesh.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmatlist.h"
#include "vandre/world/qpmesh.h"
#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/plugin/ltmap/qpltmap.h"
#include "vandre/plugin/normmap/qpnormmap.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/matfx/xbox/multitexxbox.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/hanim/stdkey.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "tests/support/vp6/vp6driver.h"
#include "tools/vp6enc/vp6frames.h"
#include "tests/support/vidra/zavwriter.h"
#include "tests/support/vidra/moviewriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Writes each seed as root/target/name and collects the names of those that went wrong instead of
// stopping, so that one broken writer does not keep the others from running. main prints the
// collected names at the end and turns a non-empty list into exit code 1.
class Corpus {
public:
    explicit Corpus(fs::path root) : m_root(std::move(root)) {}

    // A file of the same name is replaced, so two seeds that share target and name leave only the
    // later one. Missing directories are made on the way; create_directories throws when it can't
    // make them, which is not collected in m_failed.
    void Add(const std::string& target, const std::string& name, const Bytes& bytes) {
        const fs::path directory = m_root / target;
        fs::create_directories(directory);
        std::ofstream out(directory / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // An empty seed counts as a failure because the helpers here return empty bytes when an
        // engine object or a writer fails them. The empty file is still left on disk, so the
        // message from main is the sign to look for.
        if (bytes.empty() || !out) m_failed.push_back(target + "/" + name);
    }
    // Takes the characters as they are, without a terminator. String literals land here as well,
    // because a literal converts to std::string and not to Bytes; one with a zero byte inside
    // would be cut at that byte.
    void Add(const std::string& target, const std::string& name, const std::string& text) {
        Add(target, name, Bytes(text.begin(), text.end()));
    }
    const std::vector<std::string>& Failed() const { return m_failed; }

private:
    fs::path m_root;
    std::vector<std::string> m_failed;
};

// Fills a buffer with a pattern that depends on nothing but the position, so that the corpus comes
// out the same on every run. The shift changes the pattern every 32 bytes: byte 31 is 217, byte 32
// is 224 ^ 1 = 225, and byte 40 is 280 ^ 1 = 281, of which the cast keeps 25.
Bytes Counting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    return bytes;
}

// A file that can't be opened gives empty bytes, which Corpus::Add then reports as a seed that
// failed.
Bytes ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses the compressor's singleton, so a KompakCompressor must be alive; main constructs one before
// it runs the first seed function. A failed compression gives empty bytes and so shows up among
// the failed seeds.
Bytes Compressed(const Bytes& in) {
    KompakCompressor& compressor = KompakCompressor::GetSingleton();
    ICompressor::CompressResult result{};
    if (!compressor.Compress(in.data(), static_cast<uint32_t>(in.size()), &result, GetDefaultAllocator()))
        return {};
    const auto* data = static_cast<const uint8_t*>(result.pData);
    Bytes out(data, data + result.compressedSize);
    // The compressed block belongs to the allocator named in the result. It is copied out first,
    // then freed through that allocator, and only then is the reference to the allocator given up;
    // releasing it earlier could leave nothing to free the block with.
    result.pAllocator->Free(result.pData, 0);
    result.pAllocator->Release();
    return out;
}

// Three kinds of redundancy for the decoder: a phrase that comes back, one run of 3000 equal
// bytes, and a pattern that shifts every 32 bytes. All three go through the real compressor, so
// they start as streams the decoder takes.
void KompakSeeds(Corpus& corpus) {
    const std::string text =
        "The quick brown fox jumps over the lazy dog. The quick brown fox jumps again.";
    corpus.Add("kompak", "text", Compressed(Bytes(text.begin(), text.end())));
    corpus.Add("kompak", "zeros", Compressed(Bytes(3000, 0)));
    corpus.Add("kompak", "counting", Compressed(Counting(2048)));
}

// The archive device reads 64 bytes before it knows the header's size.
constexpr const char* kLongName = "padding/an-entry-whose-long-name-fills-the-header.txt";

void BigFileSeeds(Corpus& corpus) {
    using test::BigFileKind;
    using test::BigFileWriter;
    // Each kind is paired with the character that goes fourth in its magic, since the same kind
    // can be written with different ones. The three entries added below are the same for every
    // kind, so the seeds differ in layout and not in content.
    const std::pair<BigFileKind, char> kinds[] = {
        {BigFileKind::Short, '4'}, {BigFileKind::BigF, '4'}, {BigFileKind::BigDigit, '3'}, {BigFileKind::Shp, 'S'}};
    int number = 0;
    for (const auto& [kind, fourth] : kinds) {
        BigFileWriter writer(kind, fourth);
        writer.Add("data\\a.txt", std::string_view("alpha")).Add("B.BIN", Counting(40)).Add(kLongName, "pad");
        // number still holds the index of the current kind here, so the second and fourth kinds
        // get a stamp and the first and third do not. It is raised only when the name is made,
        // giving kind0 to kind3.
        if (number % 2 == 1) writer.Stamp('L', 231, 0x01020304);
        const Bytes bytes = writer.Build().bytes;
        const std::string name = "kind" + std::to_string(number++);
        // Two targets read the same archive by different routes, so one image serves both.
        corpus.Add("bigfile", name, bytes);
        corpus.Add("bigvfs", name, bytes);
    }
}

void LocaleSeeds(Corpus& corpus) {
    // The third id, 40000, is above 32767 and so tells an unsigned 16-bit id from a signed one.
    // The ids are also far apart, so they can't be used as positions without the index.
    const std::vector<std::pair<uint16_t, uint16_t>> index = {{7, 0}, {9, 1}, {40000, 2}};
    const test::LocaleImage plain = test::WriteLocaleFile({{"Start", "Options", "Quit"}, {"Demarrer", "Options", "Quitter"}});
    const test::LocaleImage indexed =
        test::WriteLocaleFile({{"a", "bb", "ccc"}, {"x", "", "z"}, {"1", "2", "3"}}, &index);
    // Languages may share one table.
    test::LocaleImage shared = test::WriteLocaleFile({{"one", "two"}, {"uno", "dos"}, {}});
    // Points the third language at the first one's table. The table offsets are four-byte words
    // from byte 16 on, so the third is at 16 + 4 * 2 = 24. The third language was written with no
    // texts of its own, and after the patch it reads "one" and "two".
    test::PutU32(shared.bytes, 16 + 4 * 2, shared.tableOffsets[0]);
    // The same three images go to both readers of locale files under the same names, so a
    // difference between the readers can be traced with one input.
    for (const auto& [name, image] : {std::pair{"plain", &plain}, {"indexed", &indexed}, {"shared", &shared}}) {
        corpus.Add("loc", name, image->bytes);
        corpus.Add("locale", name, image->bytes);
    }
    const test::LocaleImage menu = test::WriteLocaleFile({{"Start", "Options"}, {"Demarrer", "Options FR"}});
    // The first of these has two entries in each table, the second has none at all, so that the
    // reader also meets counts of zero in front of a locale image that is otherwise whole.
    corpus.Add("lhs", "menu", test::WriteLhs(menu.bytes, {{0x1000, 0}, {0x2000, 1}}, {{0x4000, 0}, {0x4001, 1}}));
    corpus.Add("lhs", "empty-tables", test::WriteLhs(plain.bytes, {}, {}));
}

void ShapeSeeds(Corpus& corpus) {
    // x = -5 and y = 100 as 12-bit values, both attributes, no mip levels.
    const uint32_t packed = 0xFFB | 100u << 16 | 1u << 13 | 1u << 14;
    // The five records have five different types. In packed, the low twelve bits hold 0xFFB, which
    // is 4096 - 5 and so -5 as a signed 12-bit value, while 100 starts at bit 16. The second image
    // below uses 0x7D, a type that does not occur in this one, with packed left at zero.
    test::GstWriter every;
    every.Record(0x7B, test::GstTexture(4, 2, 3, -2, packed, 8))
        .Record(0x2A, test::GstClut(3, 12))
        .Record(0x7C, test::GstCounted32(2, Bytes(16, 0x11)))
        .Record(0x6F, test::GstCounted32(3, {'a', 'b', 'c'}))
        .Record(0x69, test::GstZugl(30));
    corpus.Add("shapegst", "every-kind", every.bytes);
    test::GstWriter plain;
    plain.Record(0x7D, test::GstTexture(2, 2, 0, 9, 0, 16));
    corpus.Add("shapegst", "texture", plain.bytes);
}

void GameFlowSeeds(Corpus& corpus) {
    // AddEntry, AddMap and AddMovie return handles that menus, missions and games refer to, so the
    // parts must be added before whatever lists them. Order in the file and order in a menu are
    // separate: here the map is added before the movie but listed after it.
    FlowFileWriter menus;
    const auto screen = menus.AddEntry(4, "title");
    const auto map = menus.AddMap("a", "maps\\a", "a.str b.str");
    const auto movie = menus.AddMovie("intro", 1, "intro.vid");
    menus.SetRootMenu(menus.AddMenu("root", {screen, movie, map}));
    menus.AddUpgrade("armour", 3, {{"vest", "helmet"}});
    corpus.Add("gameflow", "menu", menus.Write());
    FlowFileWriter story;
    // The calls inside the braces run from left to right, as the language guarantees for a braced
    // list, so need, goal and the map are added in that order and all of them before the mission
    // itself.
    const auto first = story.AddMission("first", 0, {story.AddEntry(0, "need"), story.AddEntry(1, "goal"),
                                                     story.AddMap("b", "maps\\b", "")});
    story.AddGame("story", 0, {first});
    // Nothing refers to this entry: no mission, menu or game lists it. It gives the reader an item
    // that can be reached only through the table and not from the root of the flow.
    story.AddEntry(9, "odd");
    corpus.Add("gameflow", "story", story.Write());
}

void ShellTextSeeds(Corpus& corpus) {
    corpus.Add("uientitytable", "three", test::WriteUIEntityTable({{"car", {1, 2, 3, 4}},
                                                                  {"gun", {5, 6, 7, 8}},
                                                                  {"hero", {9, 10, 11, 12}}}));
    // The lines differ on purpose in ways a line reader could depend on: CRLF and LF endings,
    // switches in capitals and in small letters, and the folder before the stream list in one line
    // and after it in the next.
    corpus.Add("maplist", "maps", "level01 /FOLDER maps\\level01 /STREAMLIST a.str b.str\r\n"
                                  "two /streamlist x.str /folder f\n* three\n/--END--\n");
    // Holds a quoted argument with a space in it, a trailing comment and a last line that has no
    // line end, so the splitter has to deal with quotes and with the end of the buffer as well as
    // with plain words.
    corpus.Add("launchargs", "words", "-mainloop FrontendMainLoop -rsubsys sim audio\r\n"
                                      "-stream maps\\m \"GlobalFolder.str m.str\" // note\n*");
}

void EffectInitSeeds(Corpus& corpus) {
    const uint32_t a = VFXTypeId(".tsa"), b = VFXTypeId(".tsb");
    // Effect returns an index and Event refers to an effect by that index. Here each event has an
    // effect of its own; the looping seed below shares one between two events.
    test::InitWriter plain;
    plain.Name("smoke_puff").Duration(2.0f).Size(0.5f).Layer(3);
    plain.Event(plain.Effect(a, 0, 1, 8), 0, 0.0f).Event(plain.Effect(b, 5, 0x15, 8), 0x10, 0.5f);
    corpus.Add("effectinit", "plain", plain.Build().Bytes());
    test::InitWriter looping;
    looping.Name("a_looping_effect_name_too_long").Flags(0x2A);
    // Used by the two events on the next line, at 0.0 and 1.0, so the reader must not take it for
    // granted that events and effects go in pairs. The last event adds a second effect of the
    // other type.
    const int shared = looping.Effect(a, 0, 1, 4);
    looping.Event(shared, 0, 0.0f).Event(shared, 0x20, 1.0f).Event(looping.Effect(b, 4, 0, 4), 0x40, 0.0f);
    corpus.Add("effectinit", "looping", looping.Build().Bytes());
    // Particle systems: a fast one and one of child effects, each with its
    // two parts placed after its head.
    test::InitWriter particles;
    particles.Name("particles").Flags(0x4);
    // The number passed to Bytes is the base its parts are placed from. For the first system that
    // is 48 + 32 + 16 = 96. The base of the second is the same 96, plus the size of the first,
    // plus another 16, so anything that changes the first system's size moves the second too, and
    // the two must be added to the writer in this order.
    const std::vector<uint8_t> fast = test::FastPrt(40, 5, 0.1f).Bytes(48 + 32 + 16);
    test::PrtData childData = test::FastPrt(8, 2, 0.5f, "smoke_puff");
    // Turns the particles into child effects. The name given to FastPrt, "smoke_puff", is that of
    // the plain seed at the top of this function.
    childData.A(PrtLayout::TFastParticleInitPartA::particleType, uint8_t{kParticleType_Effect});
    const std::vector<uint8_t> child = childData.Bytes(48 + 32 + 16 + static_cast<uint32_t>(fast.size()) + 16);
    particles.Event(particles.Effect(VFXTypeId(".prt"), 5, 0, static_cast<uint32_t>(fast.size()), fast.data()), 0, 0.0f);
    particles.Event(particles.Effect(VFXTypeId(".prt"), 5, 0, static_cast<uint32_t>(child.size()), child.data()), 0, 0.1f);
    corpus.Add("effectinit", "particles", particles.Build().Bytes());
    // An AI sound: kind, two carried words and a radius.
    std::vector<uint8_t> sound;
    test::PutLE32(sound, 12);
    test::PutLE32(sound, 0xA1B2C3D4u);
    test::PutLE32(sound, 7);
    const float radius = 5.0f;
    uint32_t radiusBits;
    // PutLE32 takes integers, so the float goes in as its bit pattern: 5.0f is written as the word
    // 0x40A00000. memcpy is the way to get at those bits that the language allows.
    std::memcpy(&radiusBits, &radius, sizeof radiusBits);
    test::PutLE32(sound, radiusBits);
    test::InitWriter ais;
    ais.Name("ai_sound").Flags(kVFXInitFlag_AlwaysUpdate).Size(4.0f);
    ais.Event(ais.Effect(VFXTypeId(".ais"), 1, 0, static_cast<uint32_t>(sound.size()), sound.data()), 0, 0.0f);
    corpus.Add("effectinit", "aisound", ais.Build().Bytes());
    // A corona with a flare and a screen effect through it, whose alpha and
    // value a sine function drives by name, and a motion moving them all.
    auto put = [](std::vector<uint8_t>& d, uint32_t at, float v) { std::memcpy(d.data() + at, &v, 4); };
    // These 16 bytes tie the effects together. The function carries them at its start as its own
    // name, and the corona at byte 64 and the screen effect at byte 88 carry the same bytes to
    // name it. If one copy changes, that effect no longer finds its driver.
    const VFXGuid pulse = VFXName::FromText("pulse");
    // The sizes here must equal those passed to Effect at the end: 88 for the function and the
    // motion, 80 for the corona, 56 for the flare and 168 for the screen effect. The writer is
    // given only a pointer and a size, so a larger size there would read past the vector.
    std::vector<uint8_t> function(88, 0), motion(88, 0), corona(80, 0), flare(56, 0), screen(168, 0);
    std::memcpy(function.data(), pulse.u.ui8, 16);
    function[40] = 1;
    put(function, 44, 2.0f);
    put(function, 52, 1.0f);
    motion[17] = 2;
    motion[18] = 2;
    put(motion, 28, 5.0f);
    put(motion, 44, 2.0f);
    put(motion, 64, 4.0f);
    put(corona, 28, 1.0f);
    std::memcpy(corona.data() + 64, pulse.u.ui8, 16);
    flare[16] = 2;
    flare[17] = 5;
    put(flare, 24, 3.0f);
    put(screen, 4, 0.5f);
    screen[28] = 0x10;
    std::memcpy(screen.data() + 88, pulse.u.ui8, 16);
    test::InitWriter lens;
    lens.Name("lens").Flags(kVFXInitFlag_AlwaysUpdate).Duration(6.0f);
    // Built from raw blocks, unlike the particle seed, because only a few fields are set and the
    // rest stay zero. Each Effect call copies nothing that this function relies on later, so the
    // blocks need only live until Build has run.
    lens.Event(lens.Effect(VFXTypeId(".fnc"), 0, 0, 88, function.data()), 0, 0.0f);
    lens.Event(lens.Effect(VFXTypeId(".mot"), 0, 0, 88, motion.data()), 0, 0.0f);
    lens.Event(lens.Effect(VFXTypeId(".flc"), 1, 0, 80, corona.data()), 0, 0.0f);
    lens.Event(lens.Effect(VFXTypeId(".flr"), 1, 0, 56, flare.data()), 0, 0.5f);
    lens.Event(lens.Effect(VFXTypeId(".scr"), 2, 0, 168, screen.data()), 0, 0.25f);
    corpus.Add("effectinit", "lens", lens.Build().Bytes());
    // Two lightning nodes striking each other with bolts of 24 points, a force
    // wave and a spawner of an init that is not loaded.
    const VFXGuid arc = VFXName::FromText("arc");
    // As above, the block sizes 168, 184 and 120 are repeated in the Effect calls below and have
    // to agree with them.
    std::vector<uint8_t> lightning(168, 0), wave(184, 0), spawner(120, 0);
    // The name is written at the start and again at byte 48, so the node looks for a partner of
    // its own name. The one block is then added as two effects, and so each of the two finds the
    // other.
    std::memcpy(lightning.data(), arc.u.ui8, 16);
    std::memcpy(lightning.data() + 48, arc.u.ui8, 16);
    put(lightning, 16, 1.0f);
    lightning[40] = 4;
    lightning[108] = 2;
    lightning[136] = 24;
    // All five fields get the same half, which keeps the bolt within modest values; the loop only
    // saves writing five lines. The field at 156 is set apart because it gets 0.1 instead.
    for (uint32_t at : {132u, 140u, 144u, 148u, 152u}) put(lightning, at, 0.5f);
    put(lightning, 156, 0.1f);
    put(wave, 36, 8.0f);
    put(wave, 40, 10.0f);
    put(wave, 44, 2.0f);
    const VFXGuid childName = VFXName::FromText("child");
    std::memcpy(spawner.data(), childName.u.ui8, 16);
    put(spawner, 88, 1.0f);
    test::InitWriter arcs;
    arcs.Name("arcs").Flags(kVFXInitFlag_AlwaysUpdate).Duration(4.0f);
    arcs.Event(arcs.Effect(VFXTypeId(".ltg"), 0, 0, 168, lightning.data()), 0, 0.0f);
    arcs.Event(arcs.Effect(VFXTypeId(".ltg"), 0, 0, 168, lightning.data()), 0, 0.25f);
    arcs.Event(arcs.Effect(VFXTypeId(".efe"), 0, 0, 184, wave.data()), 0, 0.0f);
    arcs.Event(arcs.Effect(VFXTypeId(".vfe"), 0, 0, 120, spawner.data()), 0, 0.5f);
    corpus.Add("effectinit", "arcs", arcs.Build().Bytes());
    // A tracer along the shot's path: a named texture, speed, colour, alpha
    // range and widths.
    std::vector<uint8_t> tracer(64, 0);
    const VFXGuid streak = VFXName::FromText("streak");
    std::memcpy(tracer.data(), streak.u.ui8, 16);
    // Eleven floats follow the 16-byte name, from byte 16 on. The last goes to 16 + 4 * 10 = 56
    // and ends at 60, inside the 64-byte block. Adding more than one float here means making the
    // block larger and changing the size passed to Effect.
    const float tracerFields[] = {30.0f, 1.0f, 0.9f, 0.5f, 0.0f, 1.0f, -0.8f, 0.1f, 1.0f, 0.05f, 0.2f};
    for (uint32_t i = 0; i < std::size(tracerFields); ++i) put(tracer, 16 + 4 * i, tracerFields[i]);
    test::InitWriter shot;
    shot.Name("tracer").Flags(kVFXInitFlag_AlwaysUpdate);
    shot.Event(shot.Effect(VFXTypeId(".tra"), 0, 0, 64, tracer.data()), 0, 0.0f);
    corpus.Add("effectinit", "tracer", shot.Build().Bytes());
}

void TokeniserSeeds(Corpus& corpus) {
    // Meant to reach each branch of the tokeniser: line comments of two styles, an escaped quote
    // within a string, nested calls and lists with and without commas, a block comment that runs
    // over a line end, and a hexadecimal and an exponent number.
    corpus.Add("tokeniser", "settings",
               "# settings\nwidth = 640 // pixels\nscale 1.5e2 0x1F true\n"
               "name \"Halden \\\"main\\\"\" <comment> hidden </comment>\n"
               "call(a, \"b, c\", g(d)) (1, 2, (3 4), \"e\")\n/* block\n comment */ end;\r\n");
    // The lists use commas with and without spaces, a semicolon and plain blanks as separators,
    // and the numbers are whole, fractional, negative and in exponent form.
    corpus.Add("tokeniser", "arrays", "1,2,3,4\n0.5, 1.25, -3, 4e1\n\"joined\" \"text\"\nalpha;beta,gamma\n");
}

Bytes Matrix() {
    QvMatrix* matrix = QvMatrixCreate();
    const QvV3d axis = {0.0f, 1.0f, 0.0f};
    const QvV3d move = {1.0f, 2.0f, 3.0f};
    // The rotation replaces whatever the new matrix holds, and the translation is then combined
    // after it. Swapping the two would lose the translation, because the replacing call throws
    // away what is there.
    QvMatrixRotate(matrix, &axis, 30.0f, qvCOMBINE_REPLACE);
    QvMatrixTranslate(matrix, &move, qvCOMBINE_POST);
    Bytes bytes = fuzz::WriteStream([&](QvStream* stream) { QvMatrixStreamWrite(matrix, stream); });
    QvMatrixDestroy(matrix);
    return bytes;
}

Bytes Camera() {
    QvCamera* camera = QvCameraCreate();
    const QvV2d window = {0.75f, 0.5f};
    // Only the view window and the far plane are set; everything else keeps what creation gave it.
    // The two window values differ, so a reader that swaps width and height gives a camera that
    // can be told from this one.
    QvCameraSetViewWindow(camera, &window);
    QvCameraSetFarClipPlane(camera, 500.0f);
    Bytes bytes = fuzz::WriteStream([&](QvStream* stream) { QvCameraStreamWrite(camera, stream); });
    QvCameraDestroy(camera);
    return bytes;
}

Bytes FrameList() {
    // Makes five frames on three levels: a root, its three children, and one more frame below the
    // second child. The extra one makes the list hold parents that are not the root.
    QvFrame* root = QvFrameCreate();
    const QvV3d axis = {1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        QvFrame* child = QvFrameCreate();
        QvFrameRotate(child, &axis, 10.0f * float(i), qvCOMBINE_REPLACE);
        QvFrameAddChild(root, child);
        if (i == 1) QvFrameAddChild(child, QvFrameCreate());
    }
    QvFrameList list = {nullptr, 0};
    Bytes bytes;
    // If the list can't be made, bytes stays empty and the seed is reported as failed. The list
    // refers to the frames and does not own them, so it is taken down before the hierarchy is
    // destroyed.
    if (_qvFrameListInitialize(&list, root) != nullptr) {
        bytes = fuzz::WriteStream([&](QvStream* stream) { _qvFrameListStreamWrite(&list, stream); });
        _qvFrameListDeinitialize(&list);
    }
    QvFrameDestroyHierarchy(root);
    return bytes;
}

Bytes Image(int32_t depth) {
    QvImage* image = QvImageCreate(5, 3, depth);
    Bytes bytes;
    if (QvImageAllocatePixels(image) != nullptr) {
        uint8_t* pixels = QvImageGetPixels(image);
        // Goes over the whole stride and not just the five pixels, so the padding at the end of
        // each of the three rows is filled too and no leftover memory ends up in the seed.
        for (int32_t i = 0; i < QvImageGetStride(image) * 3; ++i) pixels[i] = static_cast<uint8_t>(i * 13);
        bytes = fuzz::WriteStream([&](QvStream* stream) { QvImageStreamWrite(image, stream); });
    }
    QvImageDestroy(image);
    return bytes;
}

// A texture on a raster of its own, every pixel byte and palette entry numbered.
QvTexture* Texture(const char* name, int32_t width, int32_t height, int32_t format) {
    QvRaster* raster = QvRasterCreate(width, height, 0, qvRASTERTYPETEXTURE | format);
    if (raster == nullptr) return nullptr;
    // The level number is added to the pattern, so two mip levels never start with the same byte
    // and a reader that mixes levels up can be seen. A level that can't be locked ends the
    // filling, but the texture is still made and returned.
    for (int32_t level = 0; level < QvRasterGetNumLevels(raster); ++level) {
        uint8_t* pixels = QvRasterLock(raster, level, qvRASTERLOCKWRITE);
        if (pixels == nullptr) break;
        for (int32_t i = 0; i < QvRasterGetStride(raster) * QvRasterGetHeight(raster); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7 + level);
        QvRasterUnlock(raster);
    }
    // The palette has 256 entries of four bytes, hence 1024. 255 - i goes below zero after the
    // first 256 bytes and the cast keeps its low byte, so the pattern starts again: i = 256 gives
    // -1, which is stored as 255.
    if (format & qvRASTERFORMATPAL8) {
        uint8_t* palette = QvRasterLockPalette(raster, qvRASTERLOCKWRITE);
        for (int32_t i = 0; palette != nullptr && i < 1024; ++i) palette[i] = static_cast<uint8_t>(255 - i);
        QvRasterUnlockPalette(raster);
    }
    // From here on the texture carries the raster with it; the callers destroy only the texture.
    QvTexture* texture = QvTextureCreate(raster);
    QvTextureSetName(texture, name);
    return texture;
}

// A texture made as the DDS reader makes them: block-compressed, or a cube
// map of a device format (its pixels as the device gives them).
QvTexture* NativeTexture(const char* name, uint32_t deviceFormat, bool cube) {
    // The raster is made with the flag that says it has no pixels, because the native calls below
    // bring their own. Without the flag it would get ordinary 8888 pixels as well.
    QvRaster* raster = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888 | qvXBRASTERNOTALLOCATED);
    if (raster == nullptr) return nullptr;
    // Device formats from 0x0C up are treated as compressed here, and the raster has to know it
    // before its pixels are made. Of the two calls in this program, 0x0F takes this branch and the
    // cube's 0x06 does not.
    if (deviceFormat >= 0x0C) QvXboxRasterGetExtension(raster)->compressed = static_cast<uint8_t>(deviceFormat);
    if (!(cube ? _qvXbCubeRasterNativeCreate(raster, deviceFormat, 1) : _qvXbRasterNativeCreate(raster, deviceFormat, 1))) {
        QvRasterDestroy(raster);
        return nullptr;
    }
    // Pixels exist now, so the flag is taken off again. Left on, the raster would go on claiming
    // to have none.
    raster->cFlags &= static_cast<uint8_t>(~qvXBRASTERNOTALLOCATED);
    QvTexture* texture = QvTextureCreate(raster);
    QvTextureSetName(texture, name);
    return texture;
}

void EngineSeeds(Corpus& corpus) {
    corpus.Add("matrix", "rotated", Matrix());
    corpus.Add("camera", "camera", Camera());
    corpus.Add("framelist", "hierarchy", FrameList());
    corpus.Add("image", "depth32", Image(32));
    corpus.Add("image", "depth8", Image(8));
    corpus.Add("string", "strings", fuzz::WriteStream([](QvStream* stream) {
        _qvStringStreamWrite("texture", stream);
        _qvStringStreamWrite("", stream);
        // Longer than the buffer the reader offers, so that the reader has to cut the string and
        // still step over the rest of it. The empty string before it is the other end of the
        // range.
        _qvStringStreamWrite("a somewhat longer name than the buffer", stream);
    }));

    QvTexture* plain = Texture("stone", 4, 4, qvRASTERFORMAT8888);
    QvTexture* mipmapped = Texture("grass", 8, 4, qvRASTERFORMAT565 | qvRASTERFORMATMIPMAP);
    QvTexture* palettised = Texture("sky", 4, 2, qvRASTERFORMAT8888 | qvRASTERFORMATPAL8);
    // Only this texture has a mask name, so the streams below hold both a texture with one and
    // textures without. It must be set before the first write, since each write takes the texture
    // as it is at that moment.
    QvTextureSetMaskName(plain, "stonemask");
    corpus.Add("texture", "named", fuzz::WriteStream([&](QvStream* stream) { QvTextureStreamWrite(plain, stream); }));
    QvTexture* compressed = NativeTexture("dxt", 0x0F, false);
    QvTexture* cube = NativeTexture("cube", 0x06, true);
    for (const auto& [name, texture] : {std::pair{"plain", plain}, {"mipmapped", mipmapped}, {"palettised", palettised},
                                        {"compressed", compressed}, {"cube", cube}}) {
        uint32_t size = 0;
        // The writer has to be told the size in advance, so a texture that could not be made, or
        // whose size can't be worked out, is passed over. Such a seed is simply absent and does
        // not count as failed.
        if (texture == nullptr || !_qvXbNativeTextureGetSize(&size, texture, 0)) continue;
        // The init-capture gives the lambda a texture of its own, because a name from a structured
        // binding can't be captured like an ordinary variable before C++20.
        corpus.Add("nativetexture", name, fuzz::WriteStream([&, texture = texture](QvStream* stream) {
            _qvXbNativeTextureWrite(stream, texture, static_cast<int32_t>(size));
        }));
    }
    // These two never join the dictionary and so are destroyed by hand. The other three go with
    // the dictionary at the end of the block and must not be destroyed here.
    for (QvTexture* texture : {compressed, cube})
        if (texture != nullptr) QvTextureDestroy(texture);
    QvTexDictionary* dictionary = QvTexDictionaryCreate();
    for (QvTexture* texture : {plain, mipmapped, palettised}) QvTexDictionaryAddTexture(dictionary, texture);
    corpus.Add("texdictionary", "three", fuzz::WriteStream([&](QvStream* stream) {
        QvTexDictionaryStreamWrite(dictionary, stream);
    }));
    // A texture dictionary is also something the graphics resource loader takes, so the same
    // stream is written for that target, next to the clump, world and image dictionary that
    // WorldSeeds adds.
    corpus.Add("vandreresource", "texdictionary", fuzz::WriteStream([&](QvStream* stream) {
        QvTexDictionaryStreamWrite(dictionary, stream);
    }));
    QvTexDictionaryDestroy(dictionary);

    // Made only now because its constructor needs both plug-ins registered, which
    // RegisterSeedExtensions does while the engine starts. It is written through the same registry
    // that the target reads with, so the two agree on ids and sizes.
    fuzz::FuzzPluginObject object;
    corpus.Add("plugin", "extension", fuzz::WriteStream([&](QvStream* stream) {
        _qvPluginRegistryWriteDataChunks(fuzz::FuzzPluginRegistry(), stream, object.Get());
    }));
}

// Chunk streams as stream-file sections and the host link carry them, and a
// whole stream file met inside a chunk stream.
void ChunkDispatchSeeds(Corpus& corpus) {
    using test::ChunkStreamBuilder;
    corpus.Add("chunkdispatch", "handled",
               ChunkStreamBuilder()
                   .ChunkU32(STUDIO_STREAM_VERSION_CHUNK_ID, STUDIO_STREAM_VERSION)
                   .ChunkText(0x704, "level")
                   .Chunk(0x705, Counting(100))
                   .ChunkText(0x768, "name")
                   .Chunk(0x999, Counting(20))
                   .Bytes());
    // The message is followed by one more chunk, so the dispatcher must find its place in the
    // stream again after it has sent the message.
    corpus.Add("chunkdispatch", "message",
               ChunkStreamBuilder().ChunkText(SEND_MESSAGE_CHUNK_ID, "iMsgFuzz").ChunkText(0x704, "after").Bytes());
    Bytes file = ChunkStreamBuilder().Header(STREAM_FILE_MAGIC_NUMBER, 2).Raw(Counting(64)).Bytes();
    file.insert(file.begin(), 1);  // a loader is installed
    corpus.Add("chunkdispatch", "streamfile", file);
}

// The development tools (the Lua debugger, the host link) are not built in
// Final, and neither are their targets.
#if !defined(HALDEN_FINAL)
// Lua debugger chunks: commands on both channels written by the message's
// own text form, one with a length past its chunk, and a bare text form.
void LuaDebuggerSeeds(Corpus& corpus) {
    auto payload = [](const std::string& command, int64_t length) {
        Zu::LuaDebug::DebuggerMessage message(7, 1, 0, command.c_str());
        // With no buffer, Write answers the size it needs with the terminator counted, which is
        // why one is taken off for the string that holds the text.
        std::string form(message.Write(nullptr, 0) - 1, '\0');
        message.Write(form.data(), form.size());
        Bytes out;
        auto word = [&out](uint32_t w) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        };
        word(LUADEBUGGER_CHUNK_MARKER);
        // A negative length asks for the true one. The overlong seed passes 900 for a text of a
        // few characters, so the length word points far past the end of its chunk.
        word(length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(form.size()));
        out.insert(out.end(), form.begin(), form.end());
        // Fills up to a multiple of four, with zeros that the length word does not count: a text
        // of 10 bytes gets two and one of 12 gets none, thanks to the outer remainder.
        out.insert(out.end(), (4 - form.size() % 4) % 4, 0);
        return out;
    };
    corpus.Add("luadebugger", "commands",
               test::ChunkStreamBuilder()
                   .Chunk(LUADEBUGGER_CHUNK_ID, payload("attach()", -1))
                   .Chunk(LUADEBUGGER_CHUNK_ID, payload("getValue('x.y[2]', 1)", -1))
                   .Bytes());
    corpus.Add("luadebugger", "overlong", test::ChunkStreamBuilder().Chunk(LUADEBUGGER_CHUNK_ID, payload("x", 900)).Bytes());
    // The text form on its own, with neither chunk header nor marker nor length in front. It goes
    // to the same target, so the fuzzer can start from either.
    Zu::LuaDebug::DebuggerMessage text(3, 3, 0, "pushed = 1");
    std::string form(text.Write(nullptr, 0) - 1, '\0');
    text.Write(form.data(), form.size());
    corpus.Add("luadebugger", "textform", Bytes(form.begin(), form.end()));
}
#endif

// Asset chunks: an embedded asset with padding, its duplicate, a load from a
// file and a removal.
void AssetChunkSeeds(Corpus& corpus) {
    test::AssetChunkFields fields;
    fields.name = "x";
    fields.id = Guid(1, 2, 3, 4);
    fields.type = "TST";
    fields.filePath = "assets\\x.bin";
    fields.location = "loc";
    const Bytes embedded = test::EmbeddedAssetPayload(fields, "asset bytes", 5);
    // The same payload goes in twice, so the second chunk brings an asset whose id is already
    // known and the loader has to deal with the duplicate.
    corpus.Add("assetchunks", "embedded",
               test::ChunkStreamBuilder().Chunk(0x716, embedded).Chunk(0x716, embedded).Bytes());
    // Set only after the embedded payload has been built, so that seed does not carry it; just the
    // load from a file does. The removal that follows it names the same id and so undoes that
    // load.
    fields.addRef = 1;
    corpus.Add("assetchunks", "file",
               test::ChunkStreamBuilder()
                   .Chunk(0x715, test::AssetFieldBytes(fields))
                   .Chunk(0x70F, test::RemoveAssetPayload(fields.id))
                   .Bytes());
}

// Metamodel blocks: the bare header and one with every kind of record.
void MetaModelSeeds(Corpus& corpus) {
    // MMDesc comes with a name and a path of its own, so both are cleared to leave a block with
    // nothing beyond its header.
    test::MMDesc bare;
    bare.name.clear();
    bare.path.clear();
    corpus.Add("metamodel", "bare", test::MetaModelBlock(bare));
    // The three states refer to one another by position in the list, so moving or removing a state
    // means changing the numbers in the others as well. The two assets and three parts are
    // referred to in the same way.
    test::MMDesc d;
    d.assets = {{"hi", "hi.msh", "TOVU_MESH", {1, 2, 3, 4}}, {"lo", "lo.msh", "TOVU_MESH", {5, 6, 7, 8}}};
    d.variables = {{"speed", 2}, {"armed", 1}, {"distance", 4}};
    d.attributes = {{"sound", 8, 0, "creak"}, {"hp", 2, 250}, {"swap", 16, 1}};
    d.parts = {{"bulb", 0, 0}, {"shade", 0, 1}, {"glow", 2, 0}};
    d.states = {{"Idle", "MilestoneState", {2}, {{0, 4, 0}, {1, 4, 0}}, {0, 1}},
                {"Near", "MilestoneState", {0, 1}, {{2, 1, 0x41200000}}, {2}},
                {"Far", "MilestoneState", {1}, {{2, 2, 0x41200000}}, {}}};
    corpus.Add("metamodel", "lamp", test::MetaModelBlock(d));
}

// A variable dictionary (one persistent variable) and a persistent block.
void VariableSeeds(Corpus& corpus) {
    corpus.Add("variables", "dictionary",
               test::VariableDictionary({{0x10, 1, 100, "alpha"}, {0x20, 0, 2, "beta"}, {0x30, 1, 3, "gamma"}}));
    // The two ids, 0x10 and 0x30, are taken from the dictionary above, so a run that mixes the two
    // seeds can meet values for variables that exist; the middle one, 0x20, is left out.
    corpus.Add("variables", "persistent", test::PersistentVariables({{0x10, 5}, {0x30, 6}}));
}

// Entity data saved by the manager: a removal marker and an odd-sized record.
void EntityDataSeeds(Corpus& corpus) {
    Zu::Allocator::DefaultIAllocator allocator;
    EntityDataManager data(4, &allocator);
    // A record of zero bytes, whose id alone says that the entity has been removed. Both records
    // here carry the same entity id, and they are marked persistent because the save below is of
    // the persistable data.
    data.AllocData(0, Guid(1, 2, 3, 4), EntityDataManager::kRemovedDataId)->SetPersistent(true);
    EntityDataManager::DataBlock* record = data.AllocData(5, Guid(1, 2, 3, 4), 0x9BC8A380);
    std::memcpy(record->GetData(), "state", 5);
    record->SetPersistent(true);
    // The size is asked for first and the buffer made to fit, then the same key is used to save,
    // so the manager fills exactly what it announced. The five bytes of "state" make a record
    // whose length is not a multiple of four.
    Bytes saved(data.PersistableGetSize(EntityDataManager::kStorageKey));
    data.PersistableSave(EntityDataManager::kStorageKey, saved.data(), static_cast<uint32_t>(saved.size()));
    corpus.Add("entitydata", "two chunks", saved);
}

// The effect editor's packets as it sends them: a replaced definition, the
// test commands and the preparation chunk.
// A wheeled vehicle's component sections, and one with a command short of its data.
void VehicleComponentSeeds(Corpus& corpus) {
    // The twelve-byte commands give their length in so many words, since their data is all zeros
    // and a length taken from the text would be 0.
    const Bytes full = test::AttributePacketBuilder()
                           .Create("Automobile")
                           .Section("DefaultSteering").F32(0, 30.0f).U32(1, 1).U32(2, 0)
                           .Section("DefaultTransmission").F32(0, 2500.0f).F32(1, 5000.0f).F32(4, 2.9f).F32(9, 0.6f)
                           .Section("DefaultWheels").F32(0, 0.35f).F32(3, 1.2f).F32(8, 1.0f)
                           .Section("DefaultBrake").F32(0, 1500.0f).F32(4, 1.0f).U32(6, 1)
                           .Section("DefaultChassis").F32(0, 1500.0f)
                           .Section("DefaultAerodynamics").F32(1, 2.0f).Command(4, "\0\0\0\0\0\0\0\0\0\0\0\0", 12)
                           .Section("DefaultEngine").F32(1, 1000.0f).F32(2, 4000.0f).F32(3, 6500.0f)
                           .Section("AngularVelocityDamper").F32(2, 3.0f)
                           .Section("DefaultSuspension").F32(0, 50.0f).F32(5, 4.0f)
                           .Section("DefaultAutomobileSuspension")
                           .Command(0, "\0\0\0\0\0\0\0\0\0\0\0\0", 12)
                           .Command(4, "\0\0\0\0\0\0\0\0\0\0\0\0", 12)
                           .Build();
    corpus.Add("vehiclecomponents", "every section", full);
    // Two bytes for a command that the seed above gives as a four-byte float, so the reader must
    // check the length before it takes the value.
    const uint8_t half[2] = {1, 2};
    corpus.Add("vehiclecomponents", "short data",
               test::AttributePacketBuilder().Section("DefaultSteering").Command(0, half, 2).Build());
}

// Every command of the zone and screen-effect classes, and commands cut short.
void ScreenEffectPacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0x40, 0, 0, 2));
    const uint8_t rgba[4] = {200, 100, 50, 255};
    const uint8_t byte = 128;
    // Command 2 of ZoneWorld comes twice, first with 8 and later with 4, so a value already set is
    // set again within one packet. The colours are given as four raw bytes and the GUID as
    // sixteen.
    corpus.Add("screeneffectpackets", "zone world and zone",
               test::AttributePacketBuilder()
                   .Section("ZoneWorld").Text(0, "ZoneDraw").Text(1, "ZoneDrawn").U32(2, 8).Command(3, rgba, 4)
                   .F32(4, 900.0f).U32(5, 2).Command(6, rgba, 4).F32(7, 32.0f).F32(8, 256.0f).U32(2, 4)
                   .Section("ZoneRender").Command(0, guid.data(), 16).U32(1, 1).U32(2, 7).F32(3, 0.5f).F32(4, 0.0f)
                   .F32(5, 0.5f).U32(6, 0).U32(7, 1).U32(8, 1).F32(9, 0.0f)
                   .Build());
    // Several numbers are at the edge of sense on purpose: 0x7FFFFFFF as a count, a negative
    // float, and a one-byte command where most others have four bytes.
    corpus.Add("screeneffectpackets", "glow tint caster",
               test::AttributePacketBuilder()
                   .Section("Glow").F32(2, 2.5f).U32(3, 0x7FFFFFFF).U32(4, 2).F32(5, -1.0f).U32(6, 1).U32(7, 0)
                   .Section("ScreenTint").U32(2, 3).U32(3, 300).U32(4, 10).U32(5, 20).Command(6, &byte, 1)
                   .Command(9, &byte, 1).U32(10, 99).U32(11, 6)
                   .Section("ShadowCaster").U32(0, 8).F32(1, 2.0f).U32(2, 4).U32(3, 1).U32(4, 1).U32(5, 1)
                   .Build());
    // The CSystemCommands section repeats the same GUID. The last section gives command 0 as a
    // full text and then again as two characters with no terminator, so the second must not be
    // read as a string.
    corpus.Add("screeneffectpackets", "material effects",
               test::AttributePacketBuilder()
                   .Section("CSystemCommands").Command(0, guid.data(), 16).Command(0, guid.data(), 16)
                   .Section("MatFX").Text(0, "MatFXDraw").U32(1, 0).U32(1, 5)
                   .Section("UvAnimEntity").Text(0, "UvDraw").Command(0, "Uv", 2)
                   .Build());
    // Each of these is shorter than the same command in the seeds above: two bytes of a four-byte
    // colour, nine of a sixteen-byte GUID, one byte of a number, and a colour with no bytes at
    // all.
    corpus.Add("screeneffectpackets", "short commands",
               test::AttributePacketBuilder()
                   .Section("ZoneWorld").Command(0, "Zo", 2).Command(3, rgba, 2).Command(2, rgba, 1)
                   .Section("ZoneRender").Command(0, guid.data(), 9).Command(9, rgba, 1)
                   .Section("ScreenTint").Command(6, rgba, 0).Command(2, rgba, 3)
                   .Build());
}

// Every command of the remote gadget and its flight model, and GUID and
// text commands cut short.
void WhirletPacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0xEFF, 0, 0, 2));
    test::AttributePacketBuilder full;
    full.Section("PickupItem").Text(0, "whirlet").Section("AirVehicle");
    // Ids 0 to 11 get the values 1 to 12, all different, so a handler that stores a value in the
    // wrong field can be noticed.
    for (uint32_t i = 0; i <= 11; ++i) full.F32(i, 1.0f + float(i));
    full.Section("Whirlet");
    // Id 4 is the only integer among the first 21, and the rest get i + 0.5. Together with the
    // GUIDs at 21 to 26 and the three commands after them, this covers every id from 0 to 29 once.
    for (uint32_t i = 0; i <= 20; ++i) {
        if (i == 4) full.U32(i, 1500);
        else full.F32(i, 0.5f + float(i));
    }
    for (uint32_t i = 21; i <= 26; ++i) full.Command(i, guid.data(), 16);
    full.Text(27, "rotorTAG").U32(28, 7).F32(29, 1.0f);
    corpus.Add("whirletpackets", "every command", full.Build());
    // The cut lengths stand just below and far below the full size: 15, 3, 2 and 1 bytes where
    // sixteen or four belong, three letters without a terminator, and no bytes at all.
    corpus.Add("whirletpackets", "short commands",
               test::AttributePacketBuilder()
                   .Section("AirVehicle").Command(0, guid.data(), 2)
                   .Section("Whirlet").Command(0, guid.data(), 1).Command(21, guid.data(), 15)
                   .Command(25, guid.data(), 3).Command(27, "rot", 3).Command(28, guid.data(), 0)
                   .Build());
}

// Every command of the doors, the animated door and the tippable block, and
// commands cut short; the scriptable prop's debug switch.
void DoorPacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0xEFF, 0, 0, 4));
    const float vector[3] = {1.0f, 2.0f, 3.0f};
    test::AttributePacketBuilder full;
    full.Section("Door");
    // Sorts the ids by the type of value they take: 3, 4 and 6 are floats, 5 and 7 integers, 10 to
    // 13 GUIDs, and the seven that are left, 0 to 2, 8, 9, 14 and 15, are texts. A new command
    // needs a place in this chain, or it is written as text.
    for (uint32_t i = 0; i <= 15; ++i) {
        if (i == 3 || i == 4 || i == 6)
            full.F32(i, 0.5f);
        else if (i == 5 || i == 7)
            full.U32(i, 1);
        else if (i >= 10 && i <= 13)
            full.Command(i, guid.data(), 16);
        else
            full.Text(i, "door.msg");
    }
    full.Section("SlidingDoor").F32(0, 2.0f).U32(1, 2).Section("RotatingDoor").F32(0, 90.0f);
    // The ids run from 0 to 28 without a gap: one integer, texts up to 7, two floats, texts again
    // from 10 to 25, two vectors and a last integer. The loops only group neighbours of the same
    // type.
    full.Section("AnimatedDoor").U32(0, 1).Text(1, "door.lock").Text(2, "door.unlock").Text(3, "BP_use");
    for (uint32_t i = 4; i <= 7; ++i) full.Text(i, "BP_");
    full.F32(8, 1.5f).F32(9, 2.0f);
    for (uint32_t i = 10; i <= 21; ++i) full.Text(i, "anim");
    for (uint32_t i = 22; i <= 25; ++i) full.Text(i, "clear");
    full.Command(26, vector, sizeof vector).Command(27, vector, sizeof vector).U32(28, 1);
    full.Section("TippableBlock");
    for (uint32_t i = 0; i <= 3; ++i) full.Text(i, "point");
    full.F32(4, 1.5f).Text(5, "tip").Text(6, "tip").Text(7, "push").Text(8, "push");
    corpus.Add("doorpackets", "every command", full.Build());
    // The animated door's vector is cut to eight of its twelve bytes, which is two whole floats,
    // so a check for any multiple of four would let it pass while a check for the full size does
    // not.
    corpus.Add("doorpackets", "short commands",
               test::AttributePacketBuilder()
                   .Section("Door").Command(3, guid.data(), 2).Command(10, guid.data(), 15).Command(0, "door", 4)
                   .Section("RotatingDoor").Command(0, guid.data(), 1)
                   .Section("AnimatedDoor").Command(26, vector, 8).Command(8, guid.data(), 0).Command(3, "BP", 2)
                   .Section("TippableBlock").Command(4, guid.data(), 3).Command(7, "pu", 2)
                   .Build());
    // The prop has no commands of its own: its debug switch links its render.
    corpus.Add("doorpackets", "debug switch",
               test::AttributePacketBuilder()
                   .Section("CAttributeHandler").U32(0, 1)
                   .Section("Animated").Text(0, "anim")
                   .Build());
}

// Every command of the turret base, its perception, the camera, the gun
// turret, the mounted turret and the switch, and GUID, float and text
// commands cut short or out of range.
void TurretPacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0xEFF, 0, 0, 4));
    test::AttributePacketBuilder full;
    full.Section("IPerception").U32(0, 3).Section("IAITurretBasePerception").F32(0, 1.0f).F32(1, 30.0f).F32(2, 90.0f);
    full.Section("AITurretBase").U32(0, 1).F32(1, 50.0f).Text(2, "wake").Text(3, "sleep");
    full.Command(4, guid.data(), 16).Command(5, guid.data(), 16).U32(6, 2);
    full.Section("SecurityCamera").Text(0, "yaw").Text(5, "pitch").Text(9, "aimTAG").Text(13, "idle");
    // Together with the texts, the integer and the three GUIDs, these floats cover ids 0 to 22 of
    // the camera once each. Values are i + 0.5, so every field gets one of its own.
    for (uint32_t i : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 10u, 11u, 12u, 18u}) full.F32(i, 0.5f + float(i));
    full.Text(14, "destroyed").Text(15, "acquired").Text(16, "lost").Text(17, "alarm").U32(19, 1);
    for (uint32_t i = 20; i <= 22; ++i) full.Command(i, guid.data(), 16);
    full.Section("GunTurret").U32(0, 1).Text(1, "muzzleTAG").F32(2, 20.0f).F32(3, 0.1f).F32(4, 0.25f).U32(5, 3);
    full.Command(6, guid.data(), 16).Command(7, guid.data(), 16);
    for (uint32_t i = 9; i <= 12; ++i) full.F32(i, float(i));
    full.Section("Turret").Text(0, "on").Text(1, "off").U32(2, 15).Text(3, "seat").Text(4, "use").F32(5, 2.0f);
    for (uint32_t i = 6; i <= 12; ++i) full.Text(i, "anim");
    // The four loops here share out ids 13 to 33 by type, each id in exactly one list: seven
    // messages, four bones, six floats and four limits. With the runs before and after them, the
    // turret gets every id from 0 to 38.
    for (uint32_t i : {13u, 14u, 15u, 18u, 21u, 26u, 29u}) full.Text(i, "msg");
    for (uint32_t i : {16u, 24u, 32u, 33u}) full.Text(i, "bone");
    for (uint32_t i : {17u, 20u, 23u, 25u, 28u, 31u}) full.F32(i, float(i));
    for (uint32_t i : {19u, 22u, 27u, 30u}) full.Text(i, "limit");
    for (uint32_t i = 34; i <= 38; ++i) full.Command(i, guid.data(), 16);
    full.Section("Switch").U32(0, 2).U32(1, 7).F32(2, 1.5f).U32(3, 2).F32(4, 10.0f);
    for (uint32_t i = 5; i <= 10; ++i) full.Text(i, "switchmsg");
    for (uint32_t i = 11; i <= 16; ++i) full.Text(i, "name");
    full.F32(17, 2.0f);
    corpus.Add("turretpackets", "every command", full.Build());
    // Two hundred characters, for the commands whose text may end up in a fixed-size field. The
    // seed pairs it with floats far out of range, such as 1e30 and -5, and with an integer of 9
    // where the full seed has 2.
    const std::string longName(200, 'n');
    corpus.Add("turretpackets", "short and out-of-range commands",
               test::AttributePacketBuilder()
                   .Section("AITurretBase").Command(4, guid.data(), 3).Command(2, "wa", 2).U32(6, 9)
                   .Section("SecurityCamera").F32(10, -5.0f).F32(11, 1e30f).Command(20, guid.data(), 1)
                   .Section("GunTurret").F32(4, -1.0f).Command(1, "mu", 2)
                   .Section("Turret").Command(34, guid.data(), 15).Text(10, longName.c_str()).Text(3, "")
                   .Section("Switch").U32(3, 0).F32(2, -3.0f).F32(17, 1e12f).Text(15, longName.c_str())
                   .Build());
}

// Every command of the jetpack and its sound companion, and commands cut short.
void JetpackPacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0xEFF, 0, 0, 3));
    test::AttributePacketBuilder full;
    full.Section("JetpackAudio").Command(0, guid.data(), 16).Section("Jetpack");
    // Ids 26 to 28, 40 to 42, 65 and 66 are texts, 29 to 32, 43 and 60 to 64 are GUIDs, and every
    // other id up to 66 is a float worth i + 0.5. The order of the branches does not matter, as no
    // id is in two groups.
    for (uint32_t i = 0; i <= 66; ++i) {
        if (i == 26 || i == 27 || i == 28 || i == 40 || i == 41 || i == 42 || i == 65 || i == 66)
            full.Text(i, "m_entry");
        else if ((i >= 29 && i <= 32) || i == 43 || (i >= 60 && i <= 64))
            full.Command(i, guid.data(), 16);
        else
            full.F32(i, 0.5f + float(i));
    }
    // Kept out of the loop because it gets 1.0; the loop's rule would have given it 67.5.
    full.F32(67, 1.0f);
    corpus.Add("jetpackpackets", "every command", full.Build());
    // The GUIDs are cut to 15 and 0 bytes and the texts to four letters and to nothing, so both
    // the nearly full and the empty case are met for each type of data.
    corpus.Add("jetpackpackets", "short commands",
               test::AttributePacketBuilder()
                   .Section("JetpackAudio").Command(0, guid.data(), 15)
                   .Section("Jetpack").Command(0, guid.data(), 2).Command(29, guid.data(), 15)
                   .Command(32, guid.data(), 0).Command(27, "m_en", 4).Command(65, guid.data(), 0)
                   .Build());
}

// Every command of the four weapon classes, and GUID commands cut short.
void WeaponPacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0xEFF, 0, 0, 1));
    // The gun's own section gives ids 0 to 20 in order, so a gap would be easy to see. The
    // sections of its bases come first, each with its own numbering from 0.
    const Bytes gun = test::AttributePacketBuilder()
                          .Section("PickupItem").Text(0, "pistol").U32(1, 1).U32(2, 1)
                          .Section("Item").F32(0, 0.2f).U32(1, 1)
                          .Section("Gun").Text(0, "pistolFired").F32(1, 50.0f).F32(2, 12.0f).U32(3, 5).U32(4, 15)
                          .U32(5, 60).U32(6, 120).U32(7, 9).U32(8, 4).F32(9, 0.5f)
                          .Command(10, guid.data(), 16).Command(11, guid.data(), 16).Command(12, guid.data(), 16)
                          .F32(13, 20.0f).F32(14, 2.0f).F32(15, 40.0f).F32(16, 0.5f).Text(17, "sfx\\whizz")
                          .F32(18, 1.0f).Text(19, "sfx\\crack").F32(20, 2.0f)
                          .Build();
    corpus.Add("weaponpackets", "gun", gun);
    // One packet for three classes: each class picks out the sections that carry its name and
    // those of its bases, so the projectile and the ammunition read the same bytes as the grenade.
    const Bytes grenade = test::AttributePacketBuilder()
                              .Section("PickupItem").Text(0, "frag").U32(1, 3).U32(2, 5)
                              .Section("Grenade").F32(0, 10.0f).F32(1, 8.0f).F32(2, 30.0f).F32(3, 4.0f).F32(4, 3.0f)
                              .F32(5, 60.0f).F32(6, 1.0f).U32(7, 12).F32(8, 2.5f).Command(9, guid.data(), 16)
                              .Command(10, guid.data(), 16)
                              .Section("Projectile").F32(0, 4.0f).Command(1, guid.data(), 16).Command(2, guid.data(), 16)
                              .Section("AmmoItem").F32(0, 33.0f).U32(1, 9)
                              .Build();
    corpus.Add("weaponpackets", "grenade projectile ammo", grenade);
    // Of the sixteen bytes of a GUID these give 3, 15, 0 and 8, so a check that only asks for some
    // data, or for half of it, is not enough.
    corpus.Add("weaponpackets", "short guids",
               test::AttributePacketBuilder()
                   .Section("Gun").Command(10, guid.data(), 3).Command(12, guid.data(), 15)
                   .Section("Grenade").Command(9, guid.data(), 0)
                   .Section("Projectile").Command(2, guid.data(), 8)
                   .Build());
}

void NPCPacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0x60, 0, 0, 1));
    // Command 2 of CombatNPC is given near the start and again at the end with another value, so
    // the second setting acts on an object that is already configured.
    corpus.Add("npcpackets", "combat npc",
               test::AttributePacketBuilder()
                   .Section("NPC").Text(0, "Guard01")
                   .Section("IPerception").U32(0, 3)
                   .Section("CombatPerception").F32(0, 80.0f).F32(1, 25.0f).F32(2, 120.0f).F32(3, 270.0f)
                   .F32(4, 3.0f).F32(5, 2.0f).F32(6, 1.0f)
                   .Section("CombatNPC").Text(0, "killGuard01").Text(1, "guard01Died").U32(2, 1)
                   .Command(3, guid.data(), 16).Command(4, guid.data(), 16).Command(5, guid.data(), 16)
                   .Text(6, "hold").F32(7, 60.0f).U32(8, 3).U32(9, 1).F32(10, 25.0f).Text(11, "guard01Alert")
                   .U32(12, 1).U32(2, 2)
                   .Build());
    corpus.Add("npcpackets", "ai scripted sequence",
               test::AttributePacketBuilder()
                   .Section("ScriptedSequence").U32(7, 0x22)
                   .Section("AIScriptedSequence").U32(0, 1).Command(1, guid.data(), 16).U32(2, 7).U32(3, 14)
                   .Text(4, "hold")
                   .Build());
    corpus.Add("npcpackets", "abseiling npc",
               test::AttributePacketBuilder()
                   .Section("NPCAbseil").U32(0, 2).F32(1, 6.0f).F32(2, -1.0f).F32(3, 0.5f).F32(4, 4.0f).U32(5, 9)
                   .Build());
    // An array of characters and not a literal, so no terminator follows the four letters even in
    // memory. A handler that treats the data as a string would run on past the command.
    const char unterminated[4] = {'k', 'i', 'l', 'l'};
    corpus.Add("npcpackets", "short texts and guids",
               test::AttributePacketBuilder()
                   .Section("CombatNPC").Command(0, unterminated, 4).Command(4, guid.data(), 9).Command(6, nullptr, 0)
                   .Section("AIScriptedSequence").Command(4, unterminated, 4).Command(1, guid.data(), 3)
                   .Build());
    // Four rows of four floats. The first three turn the node by a quarter about the vertical axis
    // and the last holds its position, 4, 2 and -7.
    const float placement[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 4, 2, -7, 1};
    // The same command is given whole, with 64 bytes, and then with 12, so the short one arrives
    // when a valid placement has already been set. Command 2 gets a single float.
    corpus.Add("npcpackets", "abseil hint node placements",
               test::AttributePacketBuilder()
                   .Section("CSystemCommands").Command(1, placement, sizeof placement).Command(1, placement, 12)
                   .Command(2, placement, 4)
                   .Section("AbseilHintNode").U32(0, 1)
                   .Build());
}

void PlayerPacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0x61, 0, 0, 1));
    // The settings section covers ids 0 to 21 without a gap, with GUIDs at 13 to 16 and floats
    // elsewhere.
    corpus.Add("playerpackets", "player and settings",
               test::AttributePacketBuilder()
                   .Section("Player").Command(0, guid.data(), 16)
                   .Section("PlayerSettings").F32(0, 150.0f).F32(1, 150.0f).F32(2, 50.0f).F32(3, 100.0f)
                   .F32(4, 270.0f).F32(5, 60.0f).F32(6, 0.5f).F32(7, 90.0f).F32(8, 1.5f).F32(9, 45.0f).F32(10, 2.0f)
                   .F32(11, 120.0f).F32(12, 0.8f).Command(13, guid.data(), 16).Command(14, guid.data(), 16)
                   .Command(15, guid.data(), 16).Command(16, guid.data(), 16).F32(17, 30.0f).F32(18, 20.0f)
                   .F32(19, 25.0f).F32(20, 10.0f).F32(21, 5.0f)
                   .Build());
    // Besides cut data this gives a command with the id 40, well past the 21 that is the highest
    // used above, which a handler has to pass over.
    corpus.Add("playerpackets", "short values and guids",
               test::AttributePacketBuilder()
                   .Section("Player").Command(0, guid.data(), 8)
                   .Section("PlayerSettings").Command(4, nullptr, 0).Command(13, guid.data(), 12).U32(40, 1)
                   .Build());
}

// Every section the checkpoints, spawn points, destructibles and multiplayer
// objects read, and the same commands cut short.
void MPObjectPacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0x63, 0, 0, 1));
    // The first axis is twice as long as the others, so this placement also scales. Whatever takes
    // a rotation from it can't rely on axes of length one.
    const float placement[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 2, -7, 1};
    test::AttributePacketBuilder full;
    full.Section("CSystemCommands").Command(1, placement, sizeof placement)
        .Section("Checkpoint").Command(0, guid.data(), 16).U32(1, 1)
        .Section("MPSpawnpoint");
    // The value is the lowest bit of the id, so the eleven switches alternate between off and on,
    // beginning with off.
    for (uint32_t bit = 0; bit < 11; ++bit) full.U32(bit, bit & 1);
    full.Section("Destructible").F32(0, 50.0f).U32(1, 0);
    full.Section("MPGadgetManager");
    for (uint32_t id = 0; id < 5; ++id) full.Command(id, guid.data(), 16);
    full.Section("MPVehicleManager").Command(0, guid.data(), 16).Command(3, guid.data(), 16);
    full.Section("MPSpawnManager");
    // Steps through the ids in sevens and writes a GUID to the even neighbour and a float to the
    // odd one. From id = 7 come commands 6 and 7, from id = 14 come 14 and 15, and the last round,
    // id = 28, gives 28 and 29.
    for (uint32_t id = 0; id < 33; id += 7) full.Command(id & ~1u, guid.data(), 16).F32(id | 1u, 2.0f);
    full.Section("MPSpawnObj").Command(0, guid.data(), 16).F32(1, 1.0f).F32(8, 2.0f).F32(9, 30.0f).U32(10, 1)
        .U32(11, 1).U32(12, 1).Command(13, guid.data(), 16)
        .Section("MPPickup").U32(0, 1).F32(1, 25.0f).U32(2, 1).F32(3, 50.0f)
        .Section("PlayerSettings").F32(0, 100.0f).F32(1, 100.0f);
    corpus.Add("mpobjectpackets", "every section", full.Build());
    // Command 1 of the checkpoint and several others have a null pointer and no bytes, so a
    // handler must look at the length before it touches the data. The negative health value tests
    // a float that is whole but out of range.
    corpus.Add("mpobjectpackets", "short values and guids",
               test::AttributePacketBuilder()
                   .Section("CSystemCommands").Command(1, placement, 12)
                   .Section("Checkpoint").Command(0, guid.data(), 8).Command(1, nullptr, 0)
                   .Section("Destructible").F32(0, -3.0f).Command(0, nullptr, 0)
                   .Section("MPGadgetManager").Command(0, guid.data(), 4)
                   .Section("MPSpawnManager").Command(0, guid.data(), 15).Command(1, nullptr, 0)
                   .Section("MPSpawnObj").Command(8, nullptr, 0).Command(13, guid.data(), 2)
                   .Section("MPPickup").Command(1, nullptr, 0).Command(3, guid.data(), 2)
                   .Build());
}

// Every section a drivable vehicle reads, and the same commands cut short.
void VehiclePacketSeeds(Corpus& corpus) {
    const Bytes guid = test::GuidBytes(Guid(0x62, 0, 0, 1));
    const uint8_t unterminated[4] = {'d', 'o', 'o', 'r'};
    test::AttributePacketBuilder full;
    full.Section("DefaultSteering").F32(0, 27.0f).U32(1, 1).U32(2, 0)
        .Section("DefaultEngine").F32(1, 1000.0f).F32(2, 4000.0f).F32(3, 6500.0f)
        .Section("DefaultAutomobileSuspension")
        .Command(0, "\0\0\0\0\0\0\0\0\0\0\0\0", 12)
        .Section("HaldenVehicle").Text(0, "Entered").Text(1, "Exited").F32(2, 50.0f);
    // Four vehicle models take the same sixteen texts, a name at even ids and an animation at odd
    // ones. All four sections are in one packet and each vehicle reads its own.
    for (const char* model : {"DefaultHaldenCar", "Forklift", "DefaultHaldenMotorcycle", "DefaultHaldenTruck"}) {
        full.Section(model);
        for (uint32_t c = 0; c < 16; ++c) full.Text(c, c % 2 == 0 ? "m_head" : "unarmed_s_baseidle");
    }
    // The sections that follow go from the audio to the drivers, the brains and the scripted
    // sequences. Classes that share a base, like the car and helicopter sequences, find the base's
    // section once in the packet and their own beside it.
    full.Section("HaldenCarAudio").Command(0, guid.data(), 16).Command(1, guid.data(), 16).F32(2, 0.1f)
        .F32(3, 0.5f).F32(4, 0.01f).F32(5, 60.0f)
        .Section("ForkliftAudio").Command(0, guid.data(), 16)
        .Section("PlayerWheeledVehicleDriver").F32(0, 0.2f).F32(1, 0.5f).F32(2, 0.6f).F32(3, 40.0f).F32(4, 3.0f)
        .F32(5, 2.0f).U32(6, 1).Command(7, guid.data(), 16).F32(8, 0.5f).Command(9, guid.data(), 16)
        .Command(10, guid.data(), 16).F32(11, 0.5f).F32(12, 45.0f).F32(13, 10.0f).U32(14, 1)
        .Section("VehicleBrain").Command(0, guid.data(), 16).Command(1, guid.data(), 16)
        .Section("CarBrain").U32(0, 1)
        .Section("ScriptedSequence").U32(6, 5).U32(8, 2)
        .Section("VehicleScriptedSequence").U32(0, 0xF).U32(1, 2).U32(2, 1).F32(3, 50.0f)
        .Command(4, guid.data(), 16).F32(5, 1.5f).Command(6, "\0\0\x80?\0\0\0@\0\0@@", 12)
        .Section("CarScriptedSequence").U32(0, 2).U32(1, 1)
        .Section("HelicopterBrain").U32(0, 2).U32(1, 15)
        .Section("HelicopterScriptedSequence").U32(0, 7).U32(1, 3).U32(2, 1);
    corpus.Add("vehiclepackets", "every section", full.Build());
    // The same sections as above with the data cut: nothing at all, a few bytes of a GUID, two
    // bytes of a number, or a text without its terminator.
    corpus.Add("vehiclepackets", "short values and texts",
               test::AttributePacketBuilder()
                   .Section("HaldenVehicle").Command(0, unterminated, 4).Command(2, nullptr, 0)
                   .Section("DefaultHaldenCar").Command(3, unterminated, 4).Command(9, nullptr, 0)
                   .Section("HaldenCarAudio").Command(0, guid.data(), 8).Command(3, nullptr, 0)
                   .Section("ForkliftAudio").Command(0, guid.data(), 12)
                   .Section("PlayerWheeledVehicleDriver").Command(0, nullptr, 0).Command(6, guid.data(), 2)
                   .Command(7, guid.data(), 15).Command(12, nullptr, 0)
                   .Section("VehicleBrain").Command(0, guid.data(), 12).Command(1, nullptr, 0)
                   .Section("CarBrain").Command(0, guid.data(), 2)
                   .Section("VehicleScriptedSequence").Command(3, nullptr, 0).Command(4, guid.data(), 7)
                   .Command(6, guid.data(), 5)
                   .Section("CarScriptedSequence").Command(1, guid.data(), 1)
                   .Section("HelicopterBrain").Command(0, nullptr, 0).Command(1, guid.data(), 3)
                   .Section("HelicopterScriptedSequence").Command(0, guid.data(), 2).Command(2, nullptr, 0)
                   .Build());
    // Command 18 comes first with a whole GUID and then with four bytes, so the short one must not
    // spoil a value that is already held. Among the floats, 1.0e12 and negative times are whole
    // but outside any sensible range.
    corpus.Add("vehiclepackets", "armed cars and their drivers",
               test::AttributePacketBuilder()
                   .Section("Valcourt").Text(0, "seat").F32(8, 0.1f).F32(9, 5.0f).Text(13, "gun_l")
                   .Command(15, guid.data(), 16).Command(18, guid.data(), 16).Command(18, guid.data(), 4)
                   .F32(19, -3.0f).F32(20, 1.5f).U32(25, 4).F32(28, 90.0f).Command(31, nullptr, 0)
                   .Section("AssaultBuggy").F32(7, 1.0e12f).Text(12, "bone").F32(14, 90.0f).F32(15, 45.0f)
                   .Command(16, guid.data(), 16).Command(11, nullptr, 0)
                   .Section("ValcourtPlayerDriver").F32(0, 10.0f).F32(6, 2.5f).Command(3, nullptr, 0)
                   .Section("AssaultBuggyPlayerDriver").F32(1, 20.0f).F32(3, -1.0f).Command(2, guid.data(), 2)
                   .Build());
    test::AttributePacketBuilder air;
    air.Section("BaseAirVehicle");
    // Command 0 gets zero and the others 2 + c, so command 1 gets 3 and command 8 gets 10. Two cut
    // commands follow, one of them for an id that the loop has already set.
    for (uint32_t c = 0; c < 9; ++c) air.F32(c, c == 0 ? 0.0f : 2.0f + float(c));
    air.Command(9, nullptr, 0).Command(3, guid.data(), 2)
        .Section("Helicopter").F32(0, 150.0f).Command(1, guid.data(), 16).F32(2, 3.0f).F32(3, 25.0f)
        .Command(4, guid.data(), 16).Text(5, "m_head").Command(6, unterminated, 4).Command(7, guid.data(), 8)
        .Text(8, "h75").Text(9, "h50").Text(10, "h25").Text(11, "gone").F32(12, 30.0f).F32(13, 0.5f)
        .F32(14, 0.5f).Command(0, nullptr, 0)
        .Section("Waspcopter").F32(0, -1.0f).F32(4, 0.134f).U32(5, 3).Text(6, "m_head")
        .Command(7, guid.data(), 16).Command(10, guid.data(), 16).Command(10, guid.data(), 4).F32(11, 1.0e12f)
        .U32(17, 9).Text(18, "r_handTAG").Command(19, unterminated, 4).Command(22, nullptr, 0).F32(23, 2.0f)
        .Command(30, guid.data(), 3).F32(31, 1.0f);
    corpus.Add("vehiclepackets", "air vehicles", air.Build());
}

void VfxPacketSeeds(Corpus& corpus) {
    // Lays out one editor packet: two 16-bit words, the size of the definition, and the 16 bytes
    // of the name, 24 bytes in all. Only command 0 is followed by the definition and a closing
    // word; the others pass an empty definition, which makes their size word 0.
    auto packet = [](uint16_t command, const Bytes& definition) {
        Bytes out;
        test::PutLE16(out, 0x0EFF);
        test::PutLE16(out, command);
        test::PutLE32(out, static_cast<uint32_t>(definition.size()));
        const VFXGuid id = VFXName::FromText("spark");
        out.insert(out.end(), id.u.ui8, id.u.ui8 + 16);
        if (command == 0) {
            out.insert(out.end(), definition.begin(), definition.end());
            test::PutLE32(out, 0x12341234);
        }
        return out;
    };
    test::ChunkStreamBuilder chunks;
    // A definition the effect manager takes: one template effect.
    uint8_t shown[36] = {'s', 'p', 'a', 'r', 'k'};
    // The effect's 36 bytes hold the name from the start and a time in the last four. The name in
    // the init, the one in this block and the id in the packets are all "spark", so the later
    // commands find the effect that the first has defined.
    const float seconds = 1.5f;
    std::memcpy(shown + 32, &seconds, 4);
    test::InitWriter spark;
    spark.Name("spark").Event(spark.Effect(VFXTypeId(".tmp"), 0, 0, sizeof shown, shown), 0, 0.0f);
    // The order is that of an editing session: the empty preparation chunk, then the definition,
    // then commands 1, 2 and 3, which have nothing to work on unless the definition was accepted.
    chunks.Chunk(50278, {}).Chunk(50279, packet(0, spark.Build().Bytes())).Chunk(50279, packet(1, {}));
    chunks.Chunk(50279, packet(2, {})).Chunk(50279, packet(3, {}));
    corpus.Add("vfxpackets", "editor", chunks.Bytes());
}

// The two controller schemes, and a vibration profile of each motor slot.
void PadSeeds(Corpus& corpus) {
    corpus.Add("cec", "onfoot", test::OnFootConfig());
    corpus.Add("cec", "vehicle", test::VehicleConfig());
    corpus.Add("shk", "explosion", test::ExplosionProfile());
    corpus.Add("shk", "pulse", test::ShockProfileFile("pulse", {{0, 1, 200}, {500, 1, 0}}));
    // A camera move of two keys on x and one on the focal length; and none.
    test::CamMove move;
    move[0] = {{0.0f, 0.0f, 0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f, 2.0f}};
    move[3] = {{0.5f, 0.0f, 0.0f, 0.0f, 35.0f}};
    // The file has an empty move in front of the real one, so the reader has to find the second
    // move behind one without any keys.
    corpus.Add("cam", "move", test::CamAnimationFile({test::CamMove{}, move}));
    corpus.Add("cam", "empty", test::CamAnimationFile({}));
}

// Keyboard maps: an override with a comment, names in other cases and an
// unbinding; and lines the reader reports.
void KeyMapSeeds(Corpus& corpus) {
    const std::string good = test::KeyMapText({{"Return", "a"}, {"Left Shift", "LEFT_TRIGGER"}, {"Space", "none"},
                                               {"F10", "debug_keyboard"}},
                                              "my keys");
    corpus.Add("keymap", "override", good);
    // Three pairs with a bad or empty side, then a line without an equals sign, and last a line
    // that has no line end behind it.
    const std::string bad = test::KeyMapText({{"Foo", "b"}, {"G", "jump"}, {"", "x"}}) + "just words\nW = left_up";
    corpus.Add("keymap", "reported", bad);
}

// Pad scripts: two ports' lines as the writer formats them, and a line the
// reader refuses.
void PadScriptSeeds(Corpus& corpus) {
    using platform::input::PadScriptLine;
    // Left at its defaults, so the first line of the script describes a pad that is not touched.
    PadScriptLine stand;
    PadScriptLine walk{60, 0, {}};
    // Full deflection of one stick axis and a fully pressed trigger, the largest values of a
    // signed 16-bit and an 8-bit field, so the text form is seen with its longest numbers.
    walk.state.thumbLY = 32767;
    walk.state.analog[platform::input::kAnalogRightTrigger] = 255;
    PadScriptLine other{3, 2, {}};
    other.state.buttons = platform::input::kButtonStart;
    const std::string good = "# walk\n" + platform::input::FormatPadScriptLine(stand) +
                             platform::input::FormatPadScriptLine(walk) + platform::input::FormatPadScriptLine(other);
    corpus.Add("padscript", "walk", good);
    // The three good lines come first, so the reader has already taken some before it meets the
    // one it refuses and must give up a script that is partly read.
    corpus.Add("padscript", "refused", good + "1 0 00 0 0\n");
}

// An impact table of two impact types by three surfaces.
void ImpactTableSeeds(Corpus& corpus) {
    test::IsmTable t;
    // Neither list of keys is in ascending order, so a reader that searches them has to sort them
    // or look at each one.
    t.impactKeys = {0x20, 0x10};
    t.surfaceKeys = {0x300, 0x100, 0x200};
    // Two impact types by three surfaces make six cells. The values 0 and 1 are positions in the
    // list of two effects below, and 0xFFFF is no position in it.
    t.cells = {0, 0xFFFF, 1, 1, 0, 0xFFFF};
    t.effects = {Guid(1, 2, 3, 4), Guid(5, 6, 7, 8)};
    corpus.Add("ism", "twobythree", test::IsmImage(t));
}

// Occluder tables: one of each record kind, and an empty one.
void OccluderTableSeeds(Corpus& corpus) {
    test::OccTableWriter w;
    w.Add(1, test::OccTableWriter::AABox({0, 0, 0}, {2, 3, 4}, true));
    w.Add(2, test::OccTableWriter::OOBox({5, 1, 0}, {{{1, 0, 1}, {0, 1, 0}, {-1, 0, 1}}}, {1, 2, 1}));
    w.Add(3, test::OccTableWriter::Prism({-6, 0, 2}, 2, 0, 5, 6));
    // Added directly to the table and not through Add, so this fourth entry has no box or prism
    // written for it.
    w.entries.push_back({4, 0});
    corpus.Add("occ", "threekinds", w.Build());
    corpus.Add("occ", "empty", test::OccTableWriter().Build());
}

// Zone images: one leaf listing every world atomic, and a split tree with
// per-leaf lists, a second list table and an occluder list set.
void ZoneSeeds(Corpus& corpus) {
    corpus.Add("bsp", "oneleaf",
               test::BspWriter::SingleLeaf(Guid(1, 2, 3, 4), {0, 0, 0, 10, 10, 10}, {{1, 1, 1, 2, 2, 2}, {3, 1, 1, 4, 2, 2}})
                   .Build());
    test::BspWriter w;
    w.mesh = Guid(5, 6, 7, 8);
    // Nodes are numbered as they are made: the root is 0 and its split makes 1 and 2. Split
    // returns the first of the pair, so the next call divides node 1 into 3 and 4. That leaves 2,
    // 3 and 4 as the leaves, which is why the lists below are given to those.
    w.AddNode({0, 0, 0, 10, 10, 10});
    const uint32_t back = w.Split(0, {0, 0, 0, 5, 10, 10}, {5, 0, 0, 10, 10, 10});
    w.Split(back, {0, 0, 0, 5, 5, 10}, {0, 5, 0, 5, 10, 10});
    w.records = {{1, 1, 1, 2, 2, 2}, {4, 1, 1, 6, 2, 2}, {7, 7, 7, 8, 8, 8}};
    // The lists match the boxes. The second record runs from 4 to 6 in x, across the first split
    // at 5, and so is in two lists; node 3 sees records 0 and 1, node 2 sees 1 and 2. Node 4 holds
    // nothing and gets the empty third list.
    w.lists = {{0, 1}, {1, 2}, {}};
    w.secondLists = {{0}, {1, 2}};
    w.nodes[2].worldAtomicList = 1;
    w.nodes[3].worldAtomicList = 0;
    w.nodes[4].worldAtomicList = 2;
    w.hasOccluderSet = true;
    w.guidLists = {1, 2, 0, 2, 0};
    w.occluderGuids = {0, 0x11, 0x22};
    w.nodes[2].occluderList = 3;
    w.nodes[3].occluderList = int32_t(0x81020000u);
    corpus.Add("bsp", "split", w.Build());
}

// Hand-to-hand data: a combo with a missing finish and attacks of two
// types, one a grab, and an empty image.
void HthSeeds(Corpus& corpus) {
    test::HthWriter w;
    test::HthWriter::Combo combo;
    combo.chainOpen = {0.2f, 0.4f};
    combo.finishOpen = {0.3f, 0.5f};
    combo.finishClose = {0.6f, 0.8f};
    combo.strikes = {{{5, 0, 0, 1, 2, 3}, {6, 0, 1, 4, 5, 6}, {7, 0, 2, 7, 8, 9}}};
    combo.finishes = {{{30, 0, 3, 10, 11, 12}, {}}};
    // The combo has three strikes and two places for a finish, the second of them left empty. Only
    // attack types 0 and 3 get entries, so types 1 and 2 are written with none and the reader has
    // to pass over empty groups.
    w.combos = {combo};
    w.attacks[0] = {{1.0f, 0x3FF, {10, 0, 0, 1, 2, 3}}, {2.0f, 0x2A, {0, 1, 1, 4, 5, 6}}};
    w.attacks[3] = {{1.0f, 0x155, {20, 0, 2, 7, -1, 8}}};
    corpus.Add("hth", "comboandattacks", w.Build());
    corpus.Add("hth", "empty", test::HthWriter().Build());
}

// Stream-set tables of contents: two streams, one GUID twice, and none.
void StreamSetTocSeeds(Corpus& corpus) {
    corpus.Add("streamsettoc", "twostreams",
               test::StreamSetTocWriter().Add(Guid(1, 2, 3, 4), "a.str").Add(Guid(5, 6, 7, 8), "maps\\b.str").Build());
    // Both entries have the same GUID but different names, the second one empty, so a lookup by
    // GUID has two candidates.
    corpus.Add("streamsettoc", "repeated",
               test::StreamSetTocWriter().Add(Guid(1, 0, 0, 0), "first.str").Add(Guid(1, 0, 0, 0), "").Build());
    corpus.Add("streamsettoc", "empty", test::StreamSetTocWriter().Build());
}

// HUD layouts: one element of every kind under a root, and a bare root.
void HudLayoutSeeds(Corpus& corpus) {
    using test::HudLayoutWriter;
    HudLayoutWriter w;
    w.root = HudLayoutWriter::Container("root", 0, 0);
    for (uint32_t type : {3u, 11u, 43u, 5u, 19u, 65u}) {
        // Every kind starts as an image element, and then its type is changed and all the extra
        // fields are set, whether the kind uses them or not. The reader must therefore take its
        // cue from the type and not from which fields are filled.
        HudLayoutWriter::Element e = HudLayoutWriter::Image("e", 0.25f, 0.25f, 0.5f, 0.5f, {1, 2, 3, 4}, "tex");
        e.type = type;
        e.max = 4;
        e.value = 2;
        e.text = "text";
        e.iconTexture = "icon";
        e.textPadding = 2;
        w.root.children.push_back(e);
    }
    // Puts a container below the first of the six elements, which makes the tree three levels deep
    // and gives one element that is not a container a child.
    w.root.children[0].children.push_back(HudLayoutWriter::Container("inner", 0.1f, 0.1f, 3));
    corpus.Add("hud", "everykind", w.Build());
    corpus.Add("hud", "bareroot", HudLayoutWriter().Build());
}

// A graph of each visibility form, one with neighbours, and one with a
// record of every kind.
void GraphSeeds(Corpus& corpus) {
    test::GraphImageBuilder plain = test::RowGraph(Guid(1, 0, 0, 0), 8, 0.0f, false);
    // The one GUID here is that of the compressed graph below, so the two seeds are neighbours
    // when both are loaded. The first neighbour record refers to position 0 of this list.
    plain.guids = {Guid(2, 0, 0, 0)};
    plain.neighbors = {0, 0xFFFF};
    corpus.Add("graph", "plain", plain.Build());
    corpus.Add("graph", "compressed", test::RowGraph(Guid(2, 0, 0, 0), 30, 1.0f, true).Build());
    corpus.Add("graph", "square", test::SquareGraph().Build());
}

// The sim manager's chunks around attribute packets from the packet writers.
void SimManagerSeeds(Corpus& corpus) {
    using test::AttributePacketBuilder;
    const Guid id(1, 2, 3, 4);
    // The four words of id as bytes, lowest byte first, for the command that takes a GUID as raw
    // data.
    const uint8_t guid[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    const Bytes matrix(64, 0x3F);
    // A whole packet that travels as the data of command 6 below, so the reader meets one packet
    // inside another. Its instance id differs from the outer one.
    const Bytes inner = AttributePacketBuilder().Create("Reader").Instance(Guid(5, 6, 7, 8)).CreationFlags(1).Build();
    const AttributePacketBuilder reader = AttributePacketBuilder()
                                              .Create("Reader")
                                              .Instance(id)
                                              .CreationFlags(1)
                                              .Section("CAttributeHandler")
                                              .U32(0, 1)
                                              .Section("Reader")
                                              .U32(0, 7)
                                              .Command(1, "\1", 1)
                                              .Text(2, "name")
                                              .Command(3, guid, 16)
                                              .Command(4, matrix.data(), 64)
                                              .Command(5, nullptr, 0)
                                              .Command(6, inner.data(), static_cast<uint32_t>(inner.size()));
    const Bytes update = AttributePacketBuilder().Instance(id).Section("Reader").U32(0, 9).Build();
    // The chunks are about one instance id, so their order carries the meaning: the update needs
    // the object that the first creation made, and the second creation comes after the chunk that
    // names nothing but the id. The two creation payloads differ in the argument, first 1 and then
    // 0.
    corpus.Add("simmanager", "lifecycle",
               test::ChunkStreamBuilder()
                   .Chunk(0x704, reader.CreationPayload(1))
                   .Chunk(0x71B, AttributePacketBuilder().Create("Other").Instance(id).CreationPayload(0))
                   .Chunk(0x705, update)
                   .Chunk(0x70D, AttributePacketBuilder().Instance(id).Build())
                   .Chunk(0x704, reader.CreationPayload(0))
                   .Chunk(0x70E, {})
                   .Bytes());
}

// Waypoint creation packets: a placement and a name, repeated commands, none.
void WayPointSeeds(Corpus& corpus) {
    using test::AttributePacketBuilder;
    const float placement[16] = {0, 0, -1, 0, 0, 2, 0, 0, 1, 0, 0, 0, 4, 5, 6, 1};
    // The placement comes twice in the same section, and the name is followed by the same command
    // without data, so the second value has to be handled over a first one that was good.
    corpus.Add("waypoint", "placed",
               AttributePacketBuilder()
                   .Create("WayPoint")
                   .Section("CSystemCommands")
                   .Command(1, placement, sizeof(placement))
                   .Command(1, placement, sizeof(placement))
                   .Section("WayPoint")
                   .Text(0, "GateWest")
                   .Command(0, nullptr, 0)
                   .Build());
    corpus.Add("waypoint", "bare", AttributePacketBuilder().Create("WayPoint").Build());
}

// Music tables in creation and update chunks: all thirteen commands, an
// empty slot 0 text, a slot past the six.
void GameMusicSeeds(Corpus& corpus) {
    using test::AttributePacketBuilder;
    AttributePacketBuilder full;
    full.Create("SetGameMusicEvents").Instance(Guid(0x6A, 0, 0, 1));
    full.Section("SetGameMusicEvents").Text(0, "musicon").Text(1, "musicoff").Text(2, "ambient");
    // A slot takes two commands, the event at 1 + 2 * slot and the number after it. Slot 1 uses 3
    // and 4 and slot 5 uses 11 and 12, which together with commands 0 to 2 makes the thirteen. The
    // numbers repeat 1, 2, 0 through slot % 3.
    for (uint32_t slot = 1; slot < 6; ++slot) full.Text(1 + 2 * slot, "event").F32(2 + 2 * slot, float(slot % 3));
    corpus.Add("gamemusicpackets", "full", test::ChunkStreamBuilder().Chunk(0x704, full.CreationPayload(1)).Bytes());
    // Command 13 is the first id past slot 5. The update then changes slot 4 only, through
    // commands 9 and 10, and must leave the other slots as the creation set them.
    corpus.Add("gamemusicpackets", "updated",
               test::ChunkStreamBuilder()
                   .Chunk(0x704, AttributePacketBuilder()
                                     .Create("SetGameMusicEvents").Instance(Guid(0x6A, 0, 0, 2))
                                     .Section("SetGameMusicEvents").Text(0, "musicon").Text(2, "").F32(4, -1.0f)
                                     .Text(13, "extra").CreationPayload(1))
                   .Chunk(0x705, AttributePacketBuilder().Instance(Guid(0x6A, 0, 0, 2)).Section("SetGameMusicEvents")
                                     .Text(9, "dead").F32(10, 4.0f).Build())
                   .Bytes());
}

// The level's placed helpers in creation and update chunks: every command of
// each, a 64-character tag, short GUID data.
void LevelHelperSeeds(Corpus& corpus) {
    using test::AttributePacketBuilder;
    // Attacher, EquipCommand and FuncSpawn name other objects by these ids, and only item is
    // really created, by the stored packet further down. The other two stay references to nothing,
    // which the readers must also put up with.
    const Guid child(0xE, 0, 0, 2), parent(0xE, 0, 0, 1), item(0xF, 0, 0, 1);
    const float placement[16] = {2, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 3, 0, 4, 5, 6, 0};
    const std::string longTag(64, 't');
    const Bytes attacher = AttributePacketBuilder()
                               .Create("Attacher").Instance(Guid(0xA7, 0, 0, 1))
                               .Section("Attacher").Text(0, "attach").Text(1, "detach").Text(2, "toggle")
                               .Command(3, &child, sizeof child).Text(4, "r_handTAG")
                               .Command(5, &parent, sizeof parent).Text(6, longTag.c_str())
                               .CreationPayload(1);
    const Bytes equip = AttributePacketBuilder()
                            .Create("EquipCommand").Instance(Guid(0xEC, 0, 0, 1))
                            .Section("EquipCommand").Text(0, "equip").Command(1, &parent, sizeof parent)
                            .U32(2, 1).Command(3, &item, sizeof item).Command(4, &item, sizeof item)
                            .Command(5, &item, 8).U32(6, 3).U32(7, 1)
                            .CreationPayload(1);
    const Bytes spawn = AttributePacketBuilder()
                            .Create("FuncSpawn").Instance(Guid(0x5B, 0, 0, 1))
                            .Section("CSystemCommands").Command(1, placement, sizeof placement)
                            .Section("FuncSpawn").Text(0, "spawn").Command(1, &item, sizeof item)
                            .CreationPayload(1);
    const Bytes stored = AttributePacketBuilder().Create("FuncSpawn").Instance(item).CreationPayload(0);
    // The stored object goes in first, since the two helpers behind it refer to its id. The chunks
    // are read in the order in which they are added.
    corpus.Add("levelhelpers", "all three",
               test::ChunkStreamBuilder().Chunk(0x704, stored).Chunk(0x704, attacher).Chunk(0x704, equip)
                   .Chunk(0x704, spawn).Bytes());
    // The update takes the tag away with an empty text and sends four bytes for a GUID that the
    // creation had set in full.
    corpus.Add("levelhelpers", "updated",
               test::ChunkStreamBuilder().Chunk(0x704, attacher)
                   .Chunk(0x705, AttributePacketBuilder().Instance(Guid(0xA7, 0, 0, 1)).Section("Attacher")
                                     .Text(4, "").Command(3, &child, 4).Build())
                   .Bytes());
}

void StreamFileSeeds(Corpus& corpus) {
    const Bytes chunks = test::ChunkStreamBuilder().ChunkText(0x704, "level").Chunk(0x705, Counting(500)).Bytes();
    corpus.Add("streamfile", "stored", test::StreamFileWriter().AddStored(chunks).Build().bytes);
    // Puts a plain section and a compressed one into the same file and moves the table with
    // TableAt, so the reader can't assume where it starts. The empty file has such a moved table
    // too, but no sections for it to list.
    corpus.Add("streamfile", "mixed",
               test::StreamFileWriter().TableAt(1000).AddStored(Counting(300), 1, 16).AddKompak(Counting(5000)).Build().bytes);
    corpus.Add("streamfile", "empty", test::StreamFileWriter().TableAt(2024).Build().bytes);
}

// DDS files of every kind the reader takes, as the reader's tests write them.
void DdsSeeds(Corpus& corpus) {
    struct Seed {
        const char* name;
        test::DdsDescription d;
        uint32_t pixelBytes;
    };
    // Each description starts from the defaults and changes only what makes its kind: the pixel
    // flags, the bit count, one mask or the compression code. The default itself is used as
    // argb8888.
    test::DdsDescription rgb, xrgb8888, rgb565, argb1555, dxt1, dxt5Mips, cube;
    rgb.pixelFlags = 0x40;
    xrgb8888.pixelFlags = 0x40;
    xrgb8888.bitCount = 32;
    rgb565.pixelFlags = 0x40;
    rgb565.redMask = 0xF800;
    argb1555.redMask = 0x7C00;
    dxt1.pixelFlags = dxt5Mips.pixelFlags = 0x04;
    dxt1.fourCC = test::ddsDXT1;
    dxt5Mips.fourCC = test::ddsDXT5;
    dxt5Mips.flags |= 0x20000;
    dxt5Mips.mipCount = 3;
    cube.caps1 = 0x1008;
    cube.caps2 = 0xFE00;
    // The byte counts follow from 4 x 4 pixels: 64 at four bytes each, 48 at three, 32 at two.
    // DXT1 takes 8 bytes for its single block, DXT5 takes 16 for each of three levels, and the
    // cube has six faces of 64.
    const Seed seeds[] = {
        {"argb8888", test::DdsDescription{}, 64}, {"rgb888", rgb, 48},    {"xrgb8888", xrgb8888, 64},
        {"rgb565", rgb565, 32},
        {"argb1555", argb1555, 32},              {"dxt1", dxt1, 8},      {"dxt5mips", dxt5Mips, 48},
        {"cube", cube, 6 * 64},
    };
    for (const Seed& seed : seeds) {
        std::string pixels;
        for (uint32_t i = 0; i < seed.pixelBytes; ++i) pixels += static_cast<char>(i * 37 + 5);
        corpus.Add("dds", seed.name, test::DdsFile(seed.d, pixels));
    }
}

#if !defined(HALDEN_FINAL)
// Symbol files as the name lookup's tests write them: functions in the code
// section among other records, on small and large pages.
void PdbSeeds(Corpus& corpus) {
    for (uint32_t pageSize : {64u, 256u, 1024u}) {
        test::PdbWriter pdb(pageSize);
        // The data section is added first and so is number 1, which makes the code section number
        // 2. The last argument of the publics below refers to these numbers, so the order of the
        // two calls matters.
        pdb.AddSection(".data", 0x9000, 0x200);
        pdb.AddSection(".text", 0x1000, 0x400);
        // Twelve filler records of 6, 11, and so on up to 61 bytes, 402 in all. That is more than
        // a page of 64 or of 256, so with those page sizes the records have to be followed from
        // page to page.
        for (int i = 0; i < 12; ++i) pdb.AddRecord(std::vector<uint8_t>(6 + 5 * i, 0x55));
        pdb.AddPublic(0x100, "Alpha", 2);
        // In the code section like its neighbours, but without the mark of a function, so a lookup
        // by address must not answer with this name.
        pdb.AddPublic(0x180, "NotAFunction", 2, 0);
        pdb.AddPublic(0x800, "_ZN2ns4BetaEv", 2);
        pdb.AddPublic(0x2000, "DataSymbol", 1);
        // The same symbols at three page sizes, so only the way the streams are divided differs
        // between the seeds.
        corpus.Add("pdb", "pages" + std::to_string(pageSize), pdb.Bytes());
    }
}
#endif

// BMP files of the layouts other programs write, built as the reader's tests
// build them: core headers, v5 headers before a palette, 16-bit pixels plain
// and through bit masks, run-length rows whose runs cross the row's end.
void BmpLayoutSeeds(Corpus& corpus) {
    using Bmp = test::BmpFile;
    const std::vector<std::array<uint8_t, 3>> two = {{{0, 0, 255}}, {{255, 0, 0}}};
    // In the run-length image a row is 13 pixels wide. Its first row has runs of 10 and 6, 16 in
    // all, and its second has three single pixels and a run of 13, so both go past the end. The
    // last image has a height of -2, which in a BMP means that its rows are stored from the top.
    const Bmp seeds[] = {
        {3, 2, 1, 12, 0, 0, two, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
        {3, 1, 4, 40, 0, 2, two, {0x10, 0x10, 0, 0}},
        {3, 1, 8, 124, 0, 2, two, {1, 0, 1, 0}},
        {3, 1, 16, 40, 0, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}},
        {3, 1, 16, 40, 3, 0, {}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}, 0, {0xF800, 0x07E0, 0x001F}},
        {2, 1, 16, 124, 3, 0, {}, {0x00, 0x7C, 0xE0, 0x03}, 0, {0x7C00, 0x03E0, 0x001F}},
        {13, 2, 8, 40, 1, 2, two, {10, 1, 6, 0, 0, 0, 0, 3, 1, 0, 1, 0, 13, 1, 3, 0, 0, 1}},
        {2, -2, 32, 40, 0, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    const char* names[] = {"core1", "info4", "v5palette8", "plain16", "masks565", "v5masks555", "rle8crossing", "topdown32"};
    // Names and images are matched by position. This catches an image added without a name or the
    // other way round, but not two that have changed places.
    static_assert(std::size(names) == std::size(seeds));
    for (size_t i = 0; i < std::size(seeds); ++i) corpus.Add("qzbmp", names[i], seeds[i].File());
}

// PNG files with transparency of each kind, written by libpng as the
// reader's tests write them.
void PngTransparencySeeds(Corpus& corpus) {
    using Png = test::PngFile;
    const std::vector<png_color> four = {{10, 11, 12}, {20, 21, 22}, {30, 31, 32}, {40, 41, 42}};
    // The second pixel of each colour-key image comes close to the key. In the 16-bit grey one the
    // key is 0x1234 and the other pixel 0x1200, so comparing the high byte alone would hide both.
    // The palette byte 0x1B holds the indexes 0, 1, 2 and 3, while only the first two entries have
    // an alpha value.
    const std::pair<const char*, Png> seeds[] = {
        {"greytrns", {3, 2, 8, PNG_COLOR_TYPE_GRAY, {{5, 9, 5}, {9, 5, 9}}, {}, {}, {5}}},
        {"grey1trns", {9, 1, 1, PNG_COLOR_TYPE_GRAY, {{0xA5, 0x80}}, {}, {}, {1}}},
        {"grey16trns", {2, 1, 16, PNG_COLOR_TYPE_GRAY, {{0x12, 0x34, 0x12, 0x00}}, {}, {}, {0x1234}}},
        {"rgbtrns", {2, 1, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3, 1, 2, 4}}, {}, {}, {1, 2, 3}}},
        {"rgb16trns", {1, 2, 16, PNG_COLOR_TYPE_RGB, {{0, 1, 0, 2, 0, 3}, {0, 1, 0, 2, 0, 4}}, {}, {}, {1, 2, 3}}},
        {"palette2trns", {4, 1, 2, PNG_COLOR_TYPE_PALETTE, {{0x1B}}, four, {0, 100}, {}}},
    };
    for (const auto& [name, png] : seeds) corpus.Add("qzpng", name, png.File());
}

// Runs `write` with drive D mapped to a fresh temporary directory (given to
// it) behind the console file system, and removes the directory after.
template <typename Write>
void OnTemporaryDriveD(Write write) {
    const fs::path drive = fs::temp_directory_path() / "halden-fuzz-seeds";
    fs::create_directories(drive);
    // The drive has to lead to the directory before the file system is set up over it. write runs
    // only if the file system could be registered; otherwise the caller's seeds are left out
    // without being counted as failed.
    platform::kernel::SetDriveRoot('D', drive.c_str());
    QzFSManagerOpen(-1);
    QzFileSystem* console = QzXboxFSystemInit(20, "d:", "xbox");
    if (console != nullptr && QzFSManagerRegister(console)) {
        QzFSManagerSetDefaultFileSystem(console);
        write(drive);
    }
    // Closes the manager again, so that this can be called more than once; ImageFileSeeds and
    // FontWriterSeeds each do. Whatever write wants to keep it must have read from the directory
    // before this point.
    QzFSManagerClose();
    fs::remove_all(drive);
}

// BMP and PNG files: the layouts other programs write, then the files our
// writers make through the console file system over a scratch D: drive.
void ImageFileSeeds(Corpus& corpus) {
    BmpLayoutSeeds(corpus);
    PngTransparencySeeds(corpus);
    OnTemporaryDriveD([&](const fs::path& drive) {
        for (int32_t depth : {4, 8, 32}) {
            QvImage* image = QvImageCreate(7, 5, depth);
            if (image == nullptr || QvImageAllocatePixels(image) == nullptr) continue;
            const uint32_t bytes = static_cast<uint32_t>(image->stride * image->height);
            // Images of 4 bits keep one pixel in each byte, so the value is held to 0 to 15 to
            // stay inside the palette of 16. The other depths use the whole byte.
            for (uint32_t i = 0; i < bytes; ++i) image->cpPixels[i] = static_cast<uint8_t>((i * 37) & (depth == 4 ? 15 : 255));
            // Only palettised images have a palette to fill, with 16 or 256 entries. The three
            // factors differ, so exchanged colour channels would show.
            if (image->palette != nullptr)
                for (int32_t i = 0; i < (depth == 4 ? 16 : 256); ++i)
                    image->palette[i] = QvRGBA{static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 5),
                                               static_cast<uint8_t>(i * 7), 255};
            // Both writers get the same image and the same base name, and the finished file is
            // read back from the directory behind the drive. If a writer refuses a depth, that one
            // seed is left out and the other format still goes ahead.
            const std::string name = "seed" + std::to_string(depth);
            // The BMP writer takes palettised images and makes 24-bit files of the others.
            if (QzBMPImageWrite(image, (name + ".bmp").c_str()) != nullptr)
                corpus.Add("qzbmp", name, ReadHostFile(drive / (name + ".bmp")));
            if (QzPNGImageWrite(image, (name + ".png").c_str()) != nullptr)
                corpus.Add("qzpng", name, ReadHostFile(drive / (name + ".png")));
            QvImageDestroy(image);
        }
    });
}

// A metrics file as the font tool writes one (through the toolkit's font
// writer), over the metrics target's 32 x 40 "glyphs" texture.
void FontWriterSeeds(Corpus& corpus) {
    Qz2dOpen(nullptr);
    // The font writer is asked for "png" further down, and it can only save the texture if a
    // writer for that ending has been registered.
    QvImageRegisterImageFormat("png", QzPNGImageRead, QzPNGImageWrite);
    QvTexture* texture = QvTextureCreate(QvRasterCreate(32, 40, 0, qvRASTERTYPENORMAL | qvRASTERFORMAT8888));
    QvTextureSetName(texture, "glyphs");
    Qz2dFontChar glyphs[3] = {};
    Qz2dFont font = {};
    // -1 marks a character without a glyph. It must be set for all of them, because the zero that
    // the struct starts with is the number of the first glyph.
    for (int16_t& g : font.asciiMap) g = -1;
    for (int32_t i = 0; i < 3; ++i) {
        // Glyph cells are 9 texels apart and 8 by 16 in size, with both edges moved in by half a
        // texel. The third glyph begins at 18 and so covers 18.5 to 26.5 of the texture's 32
        // columns.
        const float left = static_cast<float>(9 * i);
        glyphs[i] = {0.5f, texture, {(left + 0.5f) / 32.0f, 0.5f / 40.0f, (left + 8.5f) / 32.0f, 16.5f / 40.0f}, nullptr, 0};
        // Gives the three glyphs to the codes 32, 65 and 98, that is to the space, 'A' and 'b'.
        font.asciiMap[' ' + 33 * i] = static_cast<int16_t>(i);
    }
    font.height = 16.0f;
    font.baseline = 0.25f;
    font.textures[0] = texture;
    font.charCount = font.charCapacity = 3;
    // The font and its glyphs are local variables, put together by hand for the writer to read.
    // They are therefore never passed to the toolkit's destroy call; only the texture is given
    // back.
    font.charMap = glyphs;
    OnTemporaryDriveD([&](const fs::path& drive) {
        Qz2dFontSetPath("d:\\");
        const bool written = Qz2dFontWrite(&font, "written", "png");
        // Empty bytes stand for a write that did not work, so that the corpus reports it.
        corpus.Add("qz2dmetrics", "font_tool", written ? ReadHostFile(drive / "written.met") : Bytes{});
    });
    QvTextureDestroy(texture);
    Qz2dClose();
}

// Console fonts as the font tool reads them: both versions, with and
// without a code table (and a sequence in it).
void ConsoleFontSeeds(Corpus& corpus) {
    // A slanted pattern that moves along by one with each glyph, so no glyph equals the next and a
    // wrong row or glyph offset changes the picture.
    const test::PsfInk ink = [](uint32_t glyph, int32_t x, int32_t y) { return (glyph + x + 2 * y) % 3 == 0; };
    test::PsfTable table1(256), table2(4);
    table1[65] = {0x41, 0x391};
    // In this version of the format 0xFFFE begins a sequence, so the glyph stands for the letter
    // alone and also for the letter followed by a combining mark. The second version has its own
    // separator, kPsf2Sequence, in the table below.
    table1[66] = {0x42, 0xFFFE, 0x42, 0x301};
    table2 = {{0x20}, {0x41, 0x20AC}, {0x42, test::kPsf2Sequence, 0x42, 0x301}, {0xE9}};
    corpus.Add("psf", "psf1_table", test::Psf1File(8, false, ink, table1));
    corpus.Add("psf", "psf1_512", test::Psf1File(16, true, ink));
    // Glyphs ten pixels wide take two bytes to a row, the second only partly used, while the plain
    // font below fits in one.
    corpus.Add("psf", "psf2_table", test::Psf2File(10, 12, 4, ink, table2));
    corpus.Add("psf", "psf2_plain", test::Psf2File(6, 8, 3, ink));
}

// Animation chunks of the test schemes, and a dictionary of them, each behind
// the byte that chooses its reader.
void AnimationSeeds(Corpus& corpus) {
    const QzAnimInterpInfo scalar = test::ScalarScheme();
    const QzAnimInterpInfo rotTrans = test::RotTransScheme();
    // The schemes have to be known to the toolkit before an animation of them can be made, written
    // or read back.
    QzAnimRegisterInterpolationScheme(&scalar);
    QzAnimRegisterInterpolationScheme(&rotTrans);
    const auto chunk = [](uint8_t selector, const Bytes& bytes) {
        Bytes out{selector};
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    };

    QzAnimAnimation* one = test::MakeScalarAnimation({{{0, 1}, {0.5f, 3}, {1, 2}}}, 1);
    // The three nodes have two, three and two key frames, so the frames of the nodes do not line
    // up and the links between them have to be followed.
    QzAnimAnimation* three = test::MakeScalarAnimation({{{0, 0}, {2, 1}}, {{0, 5}, {1, 6}, {2, 4}}, {{0, 9}, {2, 8}}}, 2);
    const QzQuat turn = {{0, 0.7071068f, 0}, 0.7071068f};
    QzAnimAnimation* moving = test::MakeRotTransAnimation(
        {{{0, {{0, 0, 0}, 1}, {0, 0, 0}}, {1, turn, {1, 2, 3}}}, {{0, turn, {4, 5, 6}}, {1, {{0, 0, 0}, 1}, {0, 0, 0}}}}, 1);
    int index = 0;
    for (QzAnimAnimation* animation : {one, three, moving}) {
        if (animation == nullptr) continue;
        // index is raised only for animations that were made, so the numbers in the names close up
        // if one of them is absent.
        corpus.Add("qzanim", "animation" + std::to_string(index++),
                   chunk(fuzz::kAnimSelector, fuzz::WriteStream([&](QvStream* stream) { QzAnimAnimationStreamWrite(animation, stream); })));
    }

    QzDictSchema schema = fuzz::AnimDictSchema();
    QzDictSchemaInit(&schema);
    QzDict* dict = QzDictSchemaCreateDict(&schema);
    if (dict != nullptr) {
        // Written before any entry is added, which gives a dictionary chunk with a count of zero.
        corpus.Add("qzanim", "dictionary0", chunk(fuzz::kDictSelector, fuzz::WriteStream([&](QvStream* stream) { QzDictStreamWrite(dict, stream); })));
        for (QzAnimAnimation* animation : {one, moving}) {
            if (animation == nullptr) continue;
            // The holder starts with a count of 1 for this function. Adding it to the dictionary
            // takes another reference, so dropping ours leaves the dictionary as the only owner,
            // and destroying the dictionary later destroys both animations.
            fuzz::HeldAnimation* held = new fuzz::HeldAnimation{animation, 1};
            QzDictAddEntry(dict, held);
            fuzz::AnimRelease(held);  // the dictionary holds it now
        }
        corpus.Add("qzanim", "dictionary2", chunk(fuzz::kDictSelector, fuzz::WriteStream([&](QvStream* stream) { QzDictStreamWrite(dict, stream); })));
        QzDictDestroy(dict);
    } else {
        // Without a dictionary nobody has taken these two over, so they are destroyed here. The
        // animation called three never goes into the dictionary and is destroyed at the end in
        // either case.
        for (QzAnimAnimation* animation : {one, moving})
            if (animation != nullptr) QzAnimAnimationDestroy(animation);
    }
    QzDictSchemaDestruct(&schema);
    if (three != nullptr) QzAnimAnimationDestroy(three);
}

#if !defined(HALDEN_FINAL)
// What a host sends over the link: packets of chunk streams with skip bytes
// behind them, behind the byte that chooses how the target reads them
// (0x40: dispatched; 0x80: read in pieces).
void NetStreamSeeds(Corpus& corpus) {
    const Bytes chunks = test::ChunkStreamBuilder()
                             .ChunkU32(STUDIO_STREAM_VERSION_CHUNK_ID, STUDIO_STREAM_VERSION)
                             .ChunkText(0x704, "from the host")
                             .Bytes();
    // The modes are 0x43 and 0x91, so the seeds are called packets67 and packets145. The high bits
    // choose the way of reading, and the low ones carry a number, 3 or 17, for the target to use.
    for (uint8_t mode : {uint8_t{0x40 | 3}, uint8_t{0x80 | 17}}) {
        Bytes wire{mode};
        // The second packet holds bytes that form no valid chunk stream and is followed by six to
        // skip; the third is empty and has only the three skip bytes. A reader has to find the
        // start of each packet from the sizes alone.
        for (const Bytes& packet : {test::HostPacket(chunks, 0), test::HostPacket(Counting(40), 6), test::HostPacket({}, 3)})
            wire.insert(wire.end(), packet.begin(), packet.end());
        corpus.Add("netstream", "packets" + std::to_string(mode), wire);
    }
}
#endif

// Sample data for the sound targets: WAVE images for the encoder, encoded
// blocks behind a voice's 16-byte control header (class, rate, loop, cursor).
void SoundSeeds(Corpus& corpus) {
    using namespace platform::sound;
    // Six hundred samples, enough for 300 stereo frames. The mono file uses the first half, and
    // the stereo file takes the same samples in pairs, so its two channels are the one tone at
    // neighbouring points.
    std::vector<int16_t> sine(2 * 300);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<int16_t>(12000.0 * std::sin(static_cast<double>(i) * 0.13));
    corpus.Add("soundwave", "mono", BuildPcm16Wave(1, 48000, sine.data(), 300));
    corpus.Add("soundwave", "stereo", BuildPcm16Wave(2, 22050, sine.data(), 300));
    {
        // Request size, extra frames, then the blocks: encoded, a raw block,
        // encoded again.
        Bytes xa{27, 0};
        // Covers samples 0 to 279, and the raw block carries on from sample 280, so the sound runs
        // on without a jump where the kind of block changes. The bytes added at the end are the
        // beginning of the encoded part again.
        const std::vector<uint8_t> encoded = xaenc::Encode(sine.data(), 280);
        xa.insert(xa.end(), encoded.begin(), encoded.end());
        int16_t raw[xaenc::kBlockSamples];
        std::copy_n(sine.data() + 280, xaenc::kBlockSamples, raw);
        std::vector<uint8_t> rawBlock;
        // The first two samples are also given as the raw block's history, which the encoded
        // blocks behind it need in order to go on predicting.
        xaenc::AppendRawBlock(rawBlock, raw[0], raw[1], raw);
        xa.insert(xa.end(), rawBlock.begin(), rawBlock.end());
        xa.insert(xa.end(), encoded.begin(), encoded.begin() + 150);
        corpus.Add("xadec", "blocks", xa);
    }
    for (const char* name : {"stereo44", "mono22", "stereo11"}) {
        // Flags (stereo, looped), loop start, frame count, then the records
        // of an MP3 that lame made of a generated tone and noise.
        std::ifstream in(std::string(HALDEN_SOURCE_DIR) + "/tests/data/zul3/" + name + ".mp3", std::ios::binary);
        const Bytes mp3{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        zul3pack::Packed packed;
        std::string error;
        // A file that is not there or can't be packed is reported by name and passed over. The
        // loop goes on with the next one, and the run still ends with success if nothing else
        // fails.
        if (!zul3pack::Pack(mp3.data(), mp3.size(), packed, error)) {
            std::fprintf(stderr, "zul3 seed %s: %s\n", name, error.c_str());
            continue;
        }
        const auto frames = static_cast<uint32_t>(packed.granules * zul3pack::kGranuleFrames - 1105);
        const uint8_t stereo = packed.channels == 2 ? 1 : 0;
        for (const uint8_t looped : {uint8_t{0}, uint8_t{2}}) {
            // The loop start is a single byte, 5. The frame count goes in less one, with the high
            // byte first: 1000 frames are stored as 999, which is 0x03E7 and so the bytes 3 and
            // 231.
            Bytes seed{static_cast<uint8_t>(stereo | looped), 5, static_cast<uint8_t>((frames - 1) >> 8),
                       static_cast<uint8_t>(frames - 1)};
            seed.insert(seed.end(), packed.records.begin(), packed.records.end());
            corpus.Add("zul3unpack", std::string(name) + (looped ? "-loop" : ""), seed);
        }
        // A raw-sample patch after the fourth record.
        Bytes patched{stereo, 0, static_cast<uint8_t>((frames - 1) >> 8), static_cast<uint8_t>(frames - 1)};
        // offsets.at(4) is where the fifth record starts, so the copy stops behind the fourth, the
        // patch goes in, and the rest follows from the same offset. at throws if the file gave
        // fewer than five records.
        patched.insert(patched.end(), packed.records.begin(),
                       packed.records.begin() + static_cast<std::ptrdiff_t>(packed.offsets.at(4)));
        std::vector<int16_t> ramp(static_cast<size_t>(16 * packed.channels));
        // Sixteen frames of one or two channels. The largest value is 31 * 1000 = 31000, still
        // inside 16 bits.
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 1000);
        zul3pack::AppendPatch(patched, 16, ramp.data(), 16, packed.channels);
        patched.insert(patched.end(), packed.records.begin() + static_cast<std::ptrdiff_t>(packed.offsets.at(4)),
                       packed.records.end());
        corpus.Add("zul3unpack", std::string(name) + "-patch", patched);
    }
    for (const uint8_t half : {uint8_t{100}, uint8_t{10}, uint8_t{255}}) {
        // Ratio byte, slice byte, then version 1, half the segment, 2,000
        // frames and their splice bytes.
        Bytes stretch{static_cast<uint8_t>(half), 7, 1, half, 0, 0, 0x07, 0xD0};
        // There is one splice byte for each full segment of 2 * half frames, and one more for the
        // start. With half = 100 that makes 2000 / 200 + 1 = 11 bytes, with 10 it is 101 and with
        // 255 only 4.
        for (int k = 0; k <= 2000 / (2 * half); ++k) stretch.push_back(static_cast<uint8_t>(k * 37));
        corpus.Add("timestretch", "half" + std::to_string(half), stretch);
    }
    for (const bool markers : {false, true}) {
        // Mode byte (markers, header, request 17), extra frames, then two
        // blocks of excitation codes; with markers a patch on the second.
        test::MtBitWriter w;
        if (markers) w.Byte(0x00);
        w.Header(1, 15, 5, 20);
        for (int block = 0; block < 2; ++block) {
            // The coefficients of the second block differ from those of the first, so the decoder
            // has to move from one set to the other and can't keep what it started with.
            w.Coefficients(block * 12, 40);
            for (int s = 0; s < 4; ++s) {
                w.Subframe(108 + 50 * s, 7, 20);
                // The two bits take all four combinations over the four subframes: 0 and 0, 1 and
                // 0, 0 and 1, then both set.
                w.Put(s & 1, 1);
                w.Put(s >> 1, 1);
                // Writes each value from -6 to 6, then -9 by way of the escape and a run of zeros,
                // so one subframe uses all three ways of coding a value.
                for (int v = -6; v <= 6; ++v) w.Value(v);
                w.Escape(-9);
                w.Zeros(40);
            }
            if (markers) {
                // With markers on, each block ends with a marker. The first has 0xEE and the
                // second the words of a patch: two 16-bit counts, the samples 1000 and -1000, and
                // a closing zero byte.
                if (block == 0) {
                    w.Byte(0xEE);
                } else {
                    w.Big16(20);
                    w.Big16(2);
                    w.Big16(1000);
                    w.Big16(-1000);
                    w.Byte(0x00);
                }
            }
        }
        // The bits come to 6 for the plain stream and to 7 with markers. The second byte is the
        // number of extra frames, here none.
        Bytes mt{static_cast<uint8_t>((markers ? 1 : 0) | 2 | (1 << 2)), 0};
        mt.insert(mt.end(), w.bytes.begin(), w.bytes.end());
        corpus.Add("mtdec", markers ? "markers" : "plain", mt);
    }
    {
        // ZuLayer3: request size, frame limit, split; then records of each
        // version, channel mode and block type, a patch after the second.
        struct Stream {
            const char* name;
            int version, frequency, mode, modeExtension;
        };
        for (const Stream& st : {Stream{"mpeg1_mono", 3, 0, 3, 0}, Stream{"mpeg1_joint", 3, 1, 1, 3},
                                 Stream{"mpeg2_stereo", 2, 0, 0, 0}, Stream{"mpeg25_midside", 0, 2, 1, 2}}) {
            Bytes z{200, 0, 128};
            // Goes through the block types in the order in which an encoder uses them around a
            // sharp attack: long, start, three short, stop, and long again. The overlap from one
            // granule to the next thus sees every change.
            int blockTypes[5] = {0, 1, 2, 3, 0};
            for (int k = 0; k < 5; ++k) {
                test::L3Record r;
                r.version = st.version;
                r.frequency = st.frequency;
                r.mode = st.mode;
                r.modeExtension = st.modeExtension;
                // MPEG-1 frames have two granules, so the number alternates there. The lower
                // sampling rates have one, which is always 0.
                r.granule = st.version == 3 ? k & 1 : 0;
                for (int ch = 0; ch < r.Channels(); ++ch) {
                    test::L3Channel& c = r.ch[ch];
                    c.scalefacCompress = st.version == 3 ? 9 : 0x45;
                    c.tableSelect[0] = 7;
                    c.tableSelect[1] = 24;
                    c.tableSelect[2] = 13;
                    if (blockTypes[k] != 0) {
                        c.windowSwitching = 1;
                        c.blockType = blockTypes[k];
                        // Only the second channel of the short record is mixed, so a mono stream
                        // never has a mixed block, and in the stereo streams the two channels of
                        // that record are laid out differently.
                        c.mixedBlock = k == 2 && ch == 1 ? 1 : 0;
                        c.tableSelect[0] = 15;
                    }
                    // The first 250 lines get values from -4 to 4 and the next 50 values from -1
                    // to 1, so both the coding of pairs and that of small groups are used. The
                    // lines after that stay zero.
                    for (int i = 0; i < 250; ++i) c.spectrum[i] = ((i * 37 + k * 11 + ch) % 9) - 4;
                    for (int i = 250; i < 300; ++i) c.spectrum[i] = ((i * 13) % 3) - 1;
                    for (int b = 0; b < 21; ++b) c.longSf[b] = (b * 3 + k) % 2;
                }
                const Bytes rec = test::L3WriteRecord(r, static_cast<uint8_t>(k));
                z.insert(z.end(), rec.begin(), rec.end());
                // The patch comes right behind the record with k = 1, with four frames of a
                // constant for every channel the stream has.
                if (k == 1) test::L3AppendPatch(z, 20, 4, std::vector<int16_t>(static_cast<size_t>(4 * r.Channels()), 1234));
            }
            corpus.Add("zulayer3", st.name, z);
        }
    }

    AdpcmState state;
    Bytes blocks;
    for (size_t at = 0; at + kAdpcmBlockFrames <= 256; at += kAdpcmBlockFrames) {
        uint8_t block[kAdpcmBlockBytes];
        // state is handed on from block to block, so each one starts where the last ended, as a
        // voice decodes them. The loop takes only whole blocks from the first 256 samples.
        EncodeAdpcmBlock(sine.data() + at, state, block);
        blocks.insert(blocks.end(), block, block + kAdpcmBlockBytes);
    }
    const auto voice = [](uint32_t control, uint32_t rate, uint32_t loop, uint32_t cursor, const Bytes& samples) {
        Bytes bytes;
        // Four words, each with its lowest byte first, make up the 16 bytes in front of the
        // samples. Writing them byte by byte keeps the layout the same on any host.
        for (uint32_t word : {control, rate, loop, cursor})
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
        bytes.insert(bytes.end(), samples.begin(), samples.end());
        return bytes;
    };
    corpus.Add("soundvoice", "adpcm", voice(1, 24000, (72u << 16) | 36u, 0, blocks));
    // Takes 200 samples as 400 bytes in the order the host keeps them. The cursor passed below is
    // 8 and not 0, so this voice starts inside its data.
    const Bytes pcm(reinterpret_cast<const uint8_t*>(sine.data()), reinterpret_cast<const uint8_t*>(sine.data() + 200));
    corpus.Add("soundvoice", "pcm", voice(0x10000 | (1u << 1), 96000, 0, 8, pcm));
}

// Command-stream runs as the engine writes them (begin, inline vertices,
// end), behind the byte that picks the vertex layout and a texture format
// for the same bytes read as a level.
void PushBufferSeeds(Corpus& corpus) {
    constexpr uint32_t kBeginEnd = 0x000417FC;     // one word to method 0x17FC
    constexpr uint32_t kInlineQuad = 0x40401818;   // 16 words, not incrementing
    constexpr uint32_t kTriangleStrip = 5;
    for (uint8_t pick : {uint8_t{0x00}, uint8_t{0x55}, uint8_t{0xC6}}) {
        // The run opens with the primitive type and closes at the end with the same method and a
        // zero. The vertex words in between have to be exactly as many as kInlineQuad announces.
        std::vector<uint32_t> words = {kBeginEnd, kTriangleStrip, kInlineQuad};
        for (uint32_t v = 0; v < 4; ++v)
            for (float f : {float(v & 1) * 32.0f, float(v >> 1) * 32.0f, 0.5f, 1.0f}) {
                uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                words.push_back(bits);
            }
        words.insert(words.end(), {kBeginEnd, 0});
        Bytes bytes{pick};
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        corpus.Add("gfx_pushbuffer", "quad" + std::to_string(pick), bytes);
    }
}

// UI texts as the player's string writes them: characters of one to four
// UTF-8 bytes mixed with ASCII, behind the two bytes that pick the indexes.
// Vertex-program texts as the skin shaders and the effects write them,
// behind the byte that picks the flags (bit 0: no epilogue).
void VertexProgramSeeds(Corpus& corpus) {
    const struct {
        const char* name;
        uint8_t flags;
        const char* text;
    } seeds[] = {
        {"skin1", 0,
         "xvs.1.1\nmov a0.x, v2.x\ndp4 r3.x, v0, c[a0.x + -90]\n"
         "dp4 r3.y, v0, c[a0.x + -89]\ndp4 r3.z, v0, c[a0.x + -88]\n"},
        {"light", 0,
         "xvs.1.1\ndp3 r6.x, c[0 + -90], r5\nmax r6.x, c[-90].w, -r6.x\n"
         "mad r11.xyz, c[0 + 1 + -90].xyz, r6.xxx, r11.xyz\n"
         "add r7.xyz, - c[1 + -90].xyz, r3.xyz\nrsq r1.x, r1.x\nlit r2, r1\n"},
        {"paired", 0,
         "xvs.1.1\n; a comment\ndp4 r10.x, v5, c[79]\ndp4 r10.w, v5, c[82] || rcp r1.x, r10.y\n"
         "mul oT0, r10, r1.x\nexpp r2, v1.x\nlogp r2, v1.y // another\nsge r0, r2, -r1.wzyx\n"},
        {"screen", 1,
         "xvs.1.1\nmov oPos, v0\nmov oD0, v3\nmov oT0, v9\nmov oPts.x, c[-96].x\n"
         "rcc r1.x, r12.w\nmad oPos.xyz, r12, r1.x, c[-96]\n"},
    };
    // Only the last text writes oPos itself, and it is the one with the flag that leaves the
    // epilogue out. The others end without it. The text follows the flag byte without a
    // terminator, so the target has to go by the size.
    for (const auto& seed : seeds) {
        Bytes bytes{seed.flags};
        bytes.insert(bytes.end(), seed.text, seed.text + std::strlen(seed.text));
        corpus.Add("xgassembler", seed.name, bytes);
    }
}

void ZuStringSeeds(Corpus& corpus) {
    // The string class takes its memory from the player's allocator, so this must come before the
    // first ZuString. main relies on it as well: LoadVariablesSeeds runs later and makes strings
    // without starting the memory itself.
    lumohost::StartLumoMemory();
    const int32_t characters[] = {'A', 0xE9, 0x20AC, 0x1F600, 'z'};
    ZuString text("Press ");
    for (int32_t c : characters) {
        ZuString one;
        one.SetToCharacter(c);
        // The count is in characters and not in bytes: every one of these is added with 1, though
        // they take from one to four bytes each. The same goes for the nine characters of " to
        // start".
        text.AppendCharacters(one.c_str(), 1);
    }
    text.AppendCharacters(" to start", 9);
    const std::string body = text.c_str();
    // The text is 6 + 5 + 9 = 20 characters long. The indexes 2 and 5 lie inside it, while 0xFF is
    // far past its end.
    for (const auto& [a, b] : {std::pair<uint8_t, uint8_t>{2, 5}, std::pair<uint8_t, uint8_t>{0xFF, 3}}) {
        Bytes bytes{a, b};
        bytes.insert(bytes.end(), body.begin(), body.end());
        corpus.Add("zustring", "text" + std::to_string(a), bytes);
    }
}

// Programs of the action assembler, each as image size, image, constant file.
void ActionStreamSeeds(Corpus& corpus) {
    using lumoasm::Constant;
    auto add = [&](const std::string& name, auto build) {
        lumoasm::ConstantFileBuilder pool;
        lumoasm::ActionAssembler a(pool);
        build(a);
        // The image is finished before the constants are taken from the pool, because the
        // assembler puts its constants there while it works.
        const std::vector<uint8_t> image = a.Finish();
        const std::vector<uint8_t> constants = pool.Bytes();
        // The size takes two bytes with the lower one first, so a program has to stay below 65536
        // bytes. The constants need no size, as they run to the end of the seed.
        Bytes bytes{uint8_t(image.size()), uint8_t(image.size() >> 8)};
        bytes.insert(bytes.end(), image.begin(), image.end());
        bytes.insert(bytes.end(), constants.begin(), constants.end());
        corpus.Add("actionstream", name, bytes);
    };
    add("operators", [](lumoasm::ActionAssembler& a) {
        a.ConstantPool({Constant::Str("x"), Constant::Float(1.5f)});
        a.Push({Constant::Int(7), Constant::Lookup(1), Constant::Register(2), Constant::Bool(true), Constant::Undefined()});
        a.Op(0x0A).Op(0x47).Op(0x49).Op(0x63).Op(0x15).IndexOp(0xA2, 0).Op(0x4B).Op(0x26).PushFloat(2.5f);
        a.PushShort(-3).PushLong(9).PushByte(1).U32Op(0x87, 1).Op(0x17).Op(0x44).End();
    });
    add("variables", [](lumoasm::ActionAssembler& a) {
        a.Push({Constant::Str("a.b:c"), Constant::Int(1)}).Op(0x1D).TextOp(0xA4, "/x").TextOp(0x8B, "_root");
        a.Op(0x06).TextOp(0x8B, "").Push({Constant::Str("t"), Constant::Int(0)}).Op(0x22).Op(0x45).End();
    });
    add("records", [](lumoasm::ActionAssembler& a) {
        // Every Begin call has its End, and the assembler fills in the length of a body only when
        // it is closed. The calls must therefore be nested properly, and the program ends with End
        // on the outermost level.
        a.BeginFunction("f", {"p"}).Push({Constant::Str("p")}).Op(0x1C).Op(0x3E).EndFunction();
        a.BeginFunction2("g", 4, 1, {{1, "q"}}).Op(0x5A).Op(0x3E).EndFunction();
        a.BeginTry(1, 0, "e").Op(0x09).BeginCatch().Op(0x09).BeginFinally().EndTry();
        a.BeginWith().Op(0x09).EndWith().GetURL("FSCommand:quit", "").End();
    });
    add("classes", [](lumoasm::ActionAssembler& a) {
        a.BeginFunction("C", {}).EndFunction().Push({Constant::Int(2), Constant::Int(1), Constant::Str("Array")});
        a.Op(0x40).Push({Constant::Str("k"), Constant::Int(1), Constant::Int(1)}).Op(0x43).Op(0x46);
        a.Push({Constant::Str("C"), Constant::Str("C")}).Op(0x1C).Op(0x4D).Op(0x1C).Op(0x69).Op(0x54).Op(0x2B);
        a.Push({Constant::Str("x.uix"), Constant::Str("_level1")}).Op(0x9A).End();
    });
    add("loop", [](lumoasm::ActionAssembler& a) {
        // top is bound before the branch back to it and done only after the branch that leaves the
        // loop, so the assembler resolves a jump in each direction. Register 1 starts at 3 and is
        // tested and changed on each round, so the loop comes to an end.
        lumoasm::ActionAssembler::Label top = a.NewLabel(), done = a.NewLabel();
        a.PushByte(3).U32Op(0x87, 1).Op(0x17).Bind(top).Push({Constant::Register(1)}).Branch(0xB8, done);
        a.Push({Constant::Register(1)}).Op(0x51).U32Op(0x87, 1).Op(0x17).Branch(0x99, top).Bind(done).End();
    });
}

// Name/value texts whose sides the URL encoder wrote.
void LoadVariablesSeeds(Corpus& corpus) {
    const auto encoded = [](const char* text) {
        ZuString coded(text);
        UrlEncode(&coded);
        return std::string(coded.c_str());
    };
    // Each side is encoded on its own and the separators are put in afterwards. An ampersand or an
    // equals sign inside a name or value is thus coded and does not split the pair; "a b&c" and
    // "x=1" are there to show it.
    const std::string pairs = encoded("name") + "=" + encoded("a b&c") + "&" + encoded("x=1") + "=" + encoded("\xE9%");
    corpus.Add("loadvariables", "pairs", Bytes(pairs.begin(), pairs.end()));
    // Begins with an empty name, has an escape that stops after one digit, and ends with a word
    // that has no equals sign.
    const std::string ragged = "=empty&" + encoded("k") + "=v%4&tail";
    corpus.Add("loadvariables", "ragged", Bytes(ragged.begin(), ragged.end()));
}

// A recording of every record kind, made by the player's own recording.
Bytes g_savedInputs;
// The recording hook has no argument for a context, which is why the bytes are collected in a
// global.
void SaveInputBytes(const void* bytes, uint32_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    g_savedInputs.insert(g_savedInputs.end(), p, p + count);
}
void SavedInputSeeds(Corpus& corpus) {
    // Only one hook is changed, but the whole table is saved and put back, so later seeds and the
    // engine work with the same functions as before. The recording is switched off before that, so
    // no record goes to the old hook.
    const LumoFuncs saved = gLumoFuncs;
    gLumoFuncs.pfnDebugAddSavedInput = SaveInputBytes;
    g_savedInputs.clear();
    LumoRecordSavedInputs(true);
    LumoRecordSavedInput(0x00410001);
    LumoRecordSavedCheckpoint("menu");
    // Moves the recording's clock on, so that the records behind it fall on a later tick. The
    // playback target steps from tick to tick and needs more than one to have something to step
    // over.
    LumoAdvanceRecordingClock(33);
    LumoWriteFrameMarker();
    const uint8_t custom[] = {1, 2, 3, 4};
    LumoAddSavedCustomEvent(custom, sizeof custom);
    LumoAdvanceRecordingClock(33);
    LumoRecordSavedInput(0x00410005);
    LumoRecordSavedInputs(false);
    gLumoFuncs = saved;
    corpus.Add("savedinput", "every_kind", g_savedInputs);
}

// Movies of the movie writer, as the movie target splits its input: a
// small one, one of every character type with streams, and one importing.
void MovieSeeds(Corpus& corpus) {
    using lumoasm::MovieControl;
    auto pack = [](const lumoasm::MovieImage& m) {
        Bytes bytes;
        // Writes the image and then the constants, each behind its size in four bytes, lowest
        // first. The sizes are what lets the target split its input, and anything behind the
        // second block is free for other use, as the played seed shows.
        for (const Bytes* block : {&m.image, &m.constants}) {
            const uint32_t n = static_cast<uint32_t>(block->size());
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
            bytes.insert(bytes.end(), block->begin(), block->end());
        }
        return bytes;
    };
    // Sets the variable v to 1. The frames, the button and the clip events of the movies below all
    // share it, so each place where a movie can hold actions has some to run.
    auto setVar = [](lumoasm::ActionAssembler& a) {
        a.Push({lumoasm::Constant::Str("v"), lumoasm::Constant::Int(1)}).Op(0x1D);
    };
    lumoasm::MovieImageBuilder small;
    small.MainFrames({{MovieControl::Action(setVar)}, {}});
    corpus.Add("movie", "small", pack(small.Finish()));
    // The same movie with a recording played over it: a checkpoint of its
    // file, an input and a frame marker.
    Bytes played = pack(small.Finish());
    const uint8_t recording[] = {0, 0, 0, 0, 6, 'm', 0, 2, 0, 0, 0, 1, 0, 0x0E, 0, 3, 0, 0, 0, 3};
    // The recording is simply added behind the two sized blocks of the small movie.
    played.insert(played.end(), std::begin(recording), std::end(recording));
    corpus.Add("movie", "played", played);

    lumoasm::MovieImageBuilder rich(320, 240, 33, 7);
    // Characters get their ids in the order in which they are made, and later ones refer to them:
    // the font to the shape, the button to the shape and the sound, the exports to the sound and
    // the bitmap. A character has to be made before it is used.
    const int32_t shape = rich.Shape(), sound = rich.Sound(), bitmap = rich.Bitmap();
    rich.Font("Body", {shape});
    rich.Button({shape}, {{1, setVar}}, {sound, 0, 0, 0});
    const int32_t sprite = rich.Sprite({{MovieControl::Label("in"), MovieControl::Action(setVar)}});
    rich.Morph(shape, shape);
    rich.StaticText({{1, 2, 3, 4}});
    rich.EditText("text", "var");
    rich.Export("snd", sound).Export("pic", bitmap);
    rich.MainFrames({{MovieControl::Background(0xFF), MovieControl::Place(1, sprite, "clip", {{1, 0, setVar}}),
                      MovieControl::InitAction(sprite, setVar)},
                     {MovieControl::Label("two"), MovieControl::StartSound(sound), MovieControl::Remove(1),
                      MovieControl::SoundStream()}});
    corpus.Add("movie", "every_type", pack(rich.Finish()));

    // A stage: masks, a nested clip with its own timeline, a button and a
    // morph placed, moved and removed over frames that loop back to 0.
    lumoasm::MovieImageBuilder stage(320, 240, 33, 7);
    const int32_t square = stage.Shape(), dot = stage.Shape();
    // A timeline of two frames of its own: the dot is placed in the first and removed in the
    // second. It runs inside the clip while the outer movie goes through its three frames.
    const int32_t inner = stage.Sprite({{MovieControl::Place(1, dot)}, {MovieControl::Remove(1)}});
    const int32_t knob = stage.Button({square, dot});
    const int32_t blend = stage.Morph(square, dot);
    MovieControl mask = MovieControl::Place(1, square, "mask");
    // The mask lies at depth 1 and reaches up to depth 3, so it covers the nested clip at 2 and
    // the button at 3, while the morph at 4 lies above it.
    mask.clipDepth = 3;
    MovieControl move;
    move.type = LumoMovieFormat::LumoControlType_PlaceObject2;
    namespace P = LumoMovieFormat::PlaceObject2;
    // Only the flags say what this record holds: a move of what is already at depth 2, with a new
    // matrix and a new colour, but no character. Fields without a flag are left out of
    // consideration, so setting one means adding its flag too.
    move.flags = P::kMove | P::kHasMatrix | P::kHasColour;
    move.depth = 2;
    move.matrix[4] = 12.0f;
    move.colour[0] = 0x80FFFFFFu;
    // Depth 3 holds the button, is emptied in the second frame and gets a shape in the third. When
    // the movie starts over, the first frame finds a different character there from the one it
    // placed.
    stage.MainFrames({{mask, MovieControl::Place(2, inner, "inner"), MovieControl::Place(3, knob),
                       MovieControl::Place(4, blend)},
                      {move, MovieControl::Remove(3)},
                      {MovieControl::Place(3, dot)}});
    corpus.Add("movie", "stage", pack(stage.Finish()));

    // Texts on the stage: a static text's glyphs along a pen, and a text
    // field whose string the game is asked for.
    using lumoasm::MovieImageBuilder;
    MovieImageBuilder texts(320, 240, 33, 7);
    const int32_t glyph = texts.Shape();
    const int32_t face = texts.Font("Body", {glyph});
    const int32_t label = texts.StaticText({{0, 0, 20, 0, 0, 0, 20, 0}});
    texts.MainFrames({{MovieControl::Place(1, label), MovieControl::Place(2, texts.EditText("text", ""))}});
    // The builder has no calls for these fields of a static text, so they are written into the
    // finished image. The offsets come from the format's own constants and from the builder, and
    // so follow changes in the layout.
    lumoasm::MovieImage made = texts.Finish();
    namespace S = LumoMovieFormat::StaticText;
    constexpr uint32_t kOne = 0x3F800000u;  // 1.0f
    const uint32_t labelAt = texts.CharacterOffset(label);
    MovieImageBuilder::Patch(made.image, labelAt + S::mMatrix, kOne);
    MovieImageBuilder::Patch(made.image, labelAt + S::mMatrix + 12, kOne);
    // The word read here is the position of the records inside the image, which is what the
    // patches below are counted from. This works on the image as built, before a loader has turned
    // positions into pointers.
    const uint32_t record = MovieImageBuilder::Word(made.image, labelAt + S::aRecords);
    MovieImageBuilder::Patch(made.image, record + S::kRecordFont, static_cast<uint32_t>(face));
    for (uint32_t i = 0; i < 4; ++i) MovieImageBuilder::Patch(made.image, record + S::kRecordColour + 4 * i, kOne);
    MovieImageBuilder::Patch(made.image, record + S::kRecordScale, kOne);
    MovieImageBuilder::Patch(made.image, record + S::kRecordGlyphCount, 2);
    corpus.Add("movie", "texts", pack(made));

    lumoasm::MovieImageBuilder importing;
    // The movie itself does nothing: it has one empty frame and asks for "pic" from another movie,
    // "lib". The rich movie above exports a bitmap by that name.
    importing.Import("lib", "pic");
    importing.MainFrames({{}});
    corpus.Add("movie", "importing", pack(importing.Finish()));
}

// UI containers of the container writer: one without render units, one with
// sparse units of rectangles, strips in both units and a textured record.
void UixSeeds(Corpus& corpus) {
    lumoasm::UixWriter plain;
    plain.SetTitle("menu");
    plain.SetMovieImage(Bytes(16, 1));
    plain.SetConstants(Bytes(8, 2));
    corpus.Add("uix", "plain", plain.Write());
    // A copy, so both containers have the same title, movie and constants and differ only in the
    // render units.
    lumoasm::UixWriter units = plain;
    lumoasm::UixShape rectangle;
    // A count comes before each strip, and twice as many numbers follow it. 2 takes 0, 0, 64, 32
    // and -2 takes 4, 4, 8, 8; the sign picks the unit the numbers are in. This list closes with a
    // zero, while the one below simply ends.
    rectangle.strips = {2, 0, 0, 64, 32, -2, 4, 4, 8, 8, 0};
    lumoasm::UixShape strip;
    strip.textureId = 3;
    strip.strips = {-3, 1, 2, 3, 4, 5, 6, 3, 7, 8, 9, 10, 11, 12};
    // Added out of order and with gaps between the numbers, and the last of them is empty. The
    // container has to keep the numbers and can't go by position.
    units.AddRenderUnit(0, {rectangle});
    units.AddRenderUnit(9, {rectangle, strip});
    units.AddRenderUnit(4, {});
    corpus.Add("uix", "units", units.Write());

    // A movie source with every kind of line, as lumoc reads it, and the
    // container it compiles to.
    const std::string source =
        "movie 320 240 40\n"
        "title menu\n"
        "font serif \"Times New Roman\"\n"
        "shape back\n"
        "  record 10 20 30 255\n"
        "  rect 0 0 320 240\n"
        "  record 255 255 255 255 texture 1 0.1 0 0 0 0.1 0\n"
        "  strip 0 0 10 5 0 10 12 12\n"
        "end\n"
        "text label 0 0 100 20 serif colour=FFFFFF00 height=12 align=right wrap multiline var=name \"Start\"\n"
        "sprite list\n"
        "  frame\n"
        "    place 1 label name=row matrix=1,0,0,1,0,20\n"
        "    action\n"
        "      Stop\n"
        "    end\n"
        "  end\n"
        "end\n"
        "frame\n"
        "  place 1 back mask=4\n"
        "  place 2 list name=list\n"
        "  label intro\n"
        "  remove 2\n"
        "end\n"
        "sound click\n"
        "export list list\n"
        "export click click\n";
    // The same text is the input of the lumoc target and, once compiled, a container for the uix
    // target. If it no longer compiles, only the second seed is left out, with no message.
    corpus.Add("lumoc", "menu", source);
    std::vector<uint8_t> compiled;
    std::string error;
    if (lumoc::Compile(source, "menu.lumo", &compiled, &error)) corpus.Add("uix", "lumoc", compiled);
}

// A path of a rounded rectangle and an oval (two nested chunks) and an open
// line; a gradient brush and a textured one.
void Toolkit2dSeeds(Corpus& corpus) {
    Qz2dOpen(nullptr);
    Qz2dPath* path = Qz2dPathCreate();
    Qz2dPathRect(path, 0.0f, 0.0f, 10.0f, 5.0f);
    Qz2dPathMoveto(path, 20.0f, 0.0f);
    Qz2dPathCurveto(path, 25.0f, 0.0f, 30.0f, 5.0f, 30.0f, 10.0f);
    // Works on the whole path made so far, the rectangle and the curve, so the stream holds nodes
    // that have been calculated and not only the round numbers given above.
    Qz2dPathInset(path, 0.5f);
    corpus.Add("qz2dpath", "rect_curve", fuzz::WriteStream([&](QvStream* stream) { Qz2dPathStreamWrite(path, stream); }));
    // Empties the path and uses it again for the second seed, so nothing of the rectangle is left
    // in it.
    Qz2dPathEmpty(path);
    Qz2dPathMoveto(path, 1.0f, 1.0f);
    Qz2dPathLineto(path, 2.0f, 3.0f);
    corpus.Add("qz2dpath", "line", fuzz::WriteStream([&](QvStream* stream) { Qz2dPathStreamWrite(path, stream); }));
    Qz2dPathDestroy(path);

    Qz2dBrush* brush = Qz2dBrushCreate();
    const QvRGBA red = {255, 0, 0, 255}, blue = {0, 0, 255, 128};
    // The two colours alternate around the four corners and differ in alpha too, so a reader that
    // mixes up the corners or drops alpha gives a different brush.
    Qz2dBrushSetRGBA(brush, &red, &blue, &red, &blue);
    corpus.Add("qz2dbrush", "gradient", fuzz::WriteStream([&](QvStream* stream) { Qz2dBrushStreamWrite(brush, stream); }));
    QvTexture* texture = QvTextureCreate(nullptr);
    QvTextureSetName(texture, "stone");
    Qz2dBrushSetTexture(brush, texture);
    // The brush keeps the texture alive by itself, so ours can be given up before the brush is
    // written. The texture has no raster, as only its name goes into the stream.
    QvTextureDestroy(texture);
    corpus.Add("qz2dbrush", "textured", fuzz::WriteStream([&](QvStream* stream) { Qz2dBrushStreamWrite(brush, stream); }));
    Qz2dBrushDestroy(brush);

    // Fonts as the writer sees them: an outline font of a glyph with an
    // outline, a space and a Unicode code; a bitmap font over one texture.
    Qz2dFontChar glyphs[3] = {};
    Qz2dFont font = {};
    font.height = 1.0f;
    for (int16_t& g : font.asciiMap) g = -1;
    font.asciiMap[static_cast<unsigned char>('A')] = 0;
    font.asciiMap[static_cast<unsigned char>(' ')] = 1;
    int16_t codeMap[1] = {2};
    // Codes outside the ASCII map are looked up by their distance from mapFirstCode. With a first
    // code of 0x20AC and a count of 1, the map holds that single code, which is glyph 2.
    font.codeMap = codeMap;
    font.mapFirstCode = 0x20AC;
    font.mapCount = 1;
    font.fontFlags = qz2dFONTUNICODE;
    font.charCount = 3;
    font.charMap = glyphs;
    font.isOutline = 1;
    Qz2dPath* outline = Qz2dPathCreate();
    Qz2dPathMoveto(outline, 0.0f, 0.0f);
    Qz2dPathLineto(outline, 0.5f, 1.0f);
    Qz2dPathLineto(outline, 1.0f, 0.0f);
    Qz2dPathClose(outline);
    // The path is unlocked as it is handed over, since it is complete now. The font only borrows
    // it: it is destroyed by hand after the write, and the pointer is cleared so the second font
    // can't reach it.
    glyphs[0] = {0.6f, nullptr, {}, Qz2dPathUnlock(outline), 0};
    glyphs[1] = {0.3f, nullptr, {}, nullptr, 0};
    glyphs[2] = {0.5f, nullptr, {}, nullptr, 0};
    corpus.Add("qz2dfont", "outline", fuzz::WriteStream([&](QvStream* stream) { Qz2dFontStreamWrite(&font, stream); }));
    Qz2dPathDestroy(outline);
    glyphs[0].path = nullptr;
    // The same struct becomes a bitmap font, with its maps kept. All three glyphs show the same
    // part of one texture, which is enough for the records to be written with a texture reference.
    font.isOutline = 0;
    QvTexture* glyphTexture = QvTextureCreate(nullptr);
    QvTextureSetName(glyphTexture, "glyphs");
    font.textures[0] = glyphTexture;
    for (Qz2dFontChar& glyph : glyphs) glyph = {0.5f, glyphTexture, {0.0f, 0.0f, 0.25f, 0.5f}, nullptr, 0};
    corpus.Add("qz2dfont", "bitmap", fuzz::WriteStream([&](QvStream* stream) { Qz2dFontStreamWrite(&font, stream); }));
    QvTextureDestroy(glyphTexture);

    // A scene of two shapes sharing one representation (stroke and fill), an
    // object string, a pick region and a nested scene holding a third shape.
    Qz2dObject* scene = Qz2dSceneCreate();
    Qz2dObject* shape = Qz2dSceneGetNewChildShape(scene);
    Qz2dBrush* paint = Qz2dBrushCreate();
    Qz2dPath* square = Qz2dPathCreate();
    Qz2dPathRect(square, 0.0f, 0.0f, 4.0f, 4.0f);
    Qz2dShapeAddNode(shape, qz2dSHAPENODEFILL, square, paint);
    Qz2dPath* curve = Qz2dPathCreate();
    Qz2dPathMoveto(curve, 0.0f, 0.0f);
    Qz2dPathCurveto(curve, 1.0f, 2.0f, 3.0f, 2.0f, 4.0f, 0.0f);
    Qz2dShapeAddNode(shape, 0, curve, paint);
    // The brush was used by both nodes and is held by the shape now, so this function gives up its
    // own hold on it. The paths are not destroyed here at all, as adding a node passes them on.
    Qz2dBrushDestroy(paint);
    Qz2dObject* copy = Qz2dSceneGetNewChildShape(scene);
    // The copy came with a representation of its own, which has to go before the pointer is
    // replaced. The added reference then accounts for the second user; without it, destroying the
    // scene would release the shared one once too often.
    _qz2dShapeRepDestroy(copy->data.shape.rep);
    copy->data.shape.rep = shape->data.shape.rep;
    _qz2dShapeRepAddRef(shape->data.shape.rep);
    Qz2dObjectSetDepth(copy, 1);
    Qz2dSceneGetNewChildObjectString(scene, "hi", nullptr);
    Qz2dPathRect(Qz2dPickRegionGetPath(Qz2dSceneGetNewChildPickRegion(scene)), 0.0f, 0.0f, 2.0f, 2.0f);
    Qz2dObject* inner = Qz2dSceneGetNewChildScene(scene);
    Qz2dObject* third = Qz2dSceneGetNewChildShape(inner);
    Qz2dPath* line = Qz2dPathCreate();
    Qz2dPathMoveto(line, 0.0f, 0.0f);
    Qz2dPathLineto(line, 1.0f, 1.0f);
    Qz2dBrush* thin = Qz2dBrushCreate();
    Qz2dShapeAddNode(third, 0, line, thin);
    Qz2dBrushDestroy(thin);
    // Scenes are unlocked before writing, the inner one first, since the outer one contains it.
    Qz2dSceneUnlock(inner);
    Qz2dSceneUnlock(scene);
    corpus.Add("qz2dscene", "every_kind", fuzz::WriteStream([&](QvStream* stream) { Qz2dSceneStreamWrite(scene, stream); }));
    Qz2dSceneDestroy(scene);
    Qz2dClose();

    // Metrics files in the three formats, over the target's "glyphs" texture.
    auto text = [](const char* content) { return Bytes(content, content + std::strlen(content)); };
    // The codes are given in decimal, in hexadecimal and beyond ASCII: 8364 is 0x20AC. Behind each
    // come the corners of its cell in the texture that the metrics target creates.
    corpus.Add("qz2dmetrics", "metrics1", text("METRICS1\nglyphs\n16\n65 0 0 10 20\n0x42 10 0 30 20\n8364 30 0 40 20\n"));
    // This format lists characters by rows of the texture and leaves it to the reader to find the
    // cells by their markers. The second row has a character of two bytes, and an empty row
    // follows.
    corpus.Add("qz2dmetrics", "metrics2", text("METRICS2\nglyphs\n17\nAB\nC\xC3\xA9\n\n"));
    corpus.Add("qz2dmetrics", "metrics3",
               text("METRICS3\nSans\n A\nbegin\nmoveto 0 0\nlineto 0.5 1\ncurveto 0.6 1 0.7 0.5 0.8 0\nclosepath\n"
                    "moveto 0.9 0\nend\n \xE2\x82\xAC\nbegin\nmoveto 0.3 0\nend\n"));
}

// Arrays of the three formats: integers, an unnamed real, texts with a null one.
template <typename Object>
void AddUserData(Object* object) {
    auto add = [&](const char* name, QpUserDataFormat format, int32_t count) {
        if constexpr (std::is_same_v<Object, QpGeometry>)
            return QpGeometryGetUserDataArray(object, QpGeometryAddUserDataArray(object, name, format, count));
        else
            return QpMaterialGetUserDataArray(object, QpMaterialAddUserDataArray(object, name, format, count));
    };
    // Each array is filled before the next one is added, so no pointer to an array has to stay
    // good across a change of the list.
    QpUserDataArray* ints = add("ints", qpINTUSERDATA, 2);
    QpUserDataArraySetInt(ints, 0, 7);
    QpUserDataArraySetInt(ints, 1, -3);
    QpUserDataArraySetReal(add(nullptr, qpREALUSERDATA, 1), 0, 0.5f);
    // Only the first of the two texts is set. The second stays null, and the writer has to note
    // that as well.
    QpUserDataArraySetString(add("AnimViewInfoUserDataStruct", qpSTRINGUSERDATA, 2), 0, "head");
}

// A UV animation of `nodes` nodes (node n on set n % 2) moving each node's
// transform over one second.
QpUVAnim* SeedUVAnim(const char* name, QpUVAnimKeyFrameType type, int32_t nodes) {
    const uint32_t map[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    // Two key frames for every node, one at each end of the second. The map has eight places, more
    // than the one or two nodes used here, and alternates between the two sets.
    QpUVAnim* anim = QpUVAnimCreate(name, nodes, 2 * nodes, 1.0f, map, type);
    if (anim == nullptr) return nullptr;
    auto* frames = static_cast<QpUVAnimKeyFrame*>(anim->pFrames);
    for (int32_t n = 0; n < nodes; ++n) {
        QvMatrix matrix;
        QvMatrixSetIdentity(&matrix);
        // All the first frames come before all the second ones, and each second frame is told
        // which one it follows. With two nodes, frames 0 and 1 are at time 0 and frames 2 and 3 at
        // time 1, following 0 and 1.
        QpUVAnimKeyFrameInit(anim, &frames[n], nullptr, 0.0f, &matrix);
        matrix.pos.x = 0.25f * float(n + 1);
        QpUVAnimKeyFrameInit(anim, &frames[nodes + n], &frames[n], 1.0f, &matrix);
    }
    return anim;
}

// A UV dictionary of a linear and a parametric animation, and a material
// that names both in two slots and carries user data.
void UVAnimSeeds(Corpus& corpus) {
    QpUVAnim* slide = SeedUVAnim("slide", qpUVANIMLINEARKEYFRAMES, 2);
    QpUVAnim* spin = SeedUVAnim("spin", qpUVANIMPARAMKEYFRAMES, 1);
    if (slide == nullptr || spin == nullptr) return;
    QzDict* dict = QzDictSchemaCreateDict(QpUVAnimGetDictSchema());
    QzDictAddEntry(dict, slide);
    QzDictAddEntry(dict, spin);
    corpus.Add("uvanimdict", "linear_param", fuzz::WriteStream([&](QvStream* stream) { QzDictStreamWrite(dict, stream); }));
    QpMaterial* material = QpMaterialCreate();
    // The slots are apart and neither is the first, so the reader has to go by the mask of slots
    // in use and not by a count.
    QpMaterialSetUVAnim(material, slide, 1);
    QpMaterialSetUVAnim(material, spin, 5);
    AddUserData(material);
    corpus.Add("material", "uvanim_userdata", fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(material, stream); }));
    // Material and dictionary go first and drop their holds on the animations. The two destroy
    // calls after that give up the references this function got when it made them.
    QpMaterialDestroy(material);
    QzDictDestroy(dict);
    QpUVAnimDestroy(slide);
    QpUVAnimDestroy(spin);
}

// A material with a wrinkle record named as its texture (reference points,
// distances, weights and locator names), blend arrays of both sizes and a
// record array too short to be one.
void WrinkleMapSeeds(Corpus& corpus) {
    QpMaterial* material = QpMaterialCreate();
    if (material == nullptr) return;
    // Zeroed first, so the parts that no copy touches have a fixed value. The offsets used below
    // are fixed places in the record: nine floats from 0, the weights at 76 and 92, names from 108
    // on and another at 236.
    uint8_t record[SHADERWRINKLEMAPRECORDSIZE] = {};
    const float floats[] = {0.1f, 0.2f, 0.3f, -0.1f, 0.2f, 0.3f, 0.4f, 0.3f, 0.1f};
    std::memcpy(record, floats, sizeof floats);
    const float weights[2] = {0.5f, 0.5f};
    std::memcpy(record + 76, weights, sizeof weights);
    std::memcpy(record + 92, weights, sizeof weights);
    std::memcpy(record + 108, "browL", 5);
    std::memcpy(record + 140, "browR", 5);
    std::memcpy(record + 236, "cheek", 5);
    auto add = [&](const char* name, int32_t elements, const void* bytes) {
        // An integer array is used as plain storage. Its size is counted in elements of four
        // bytes, so the record size is divided by 4 for the array and multiplied again for the
        // copy.
        const int32_t index = QpMaterialAddUserDataArray(material, name, qpINTUSERDATA, elements);
        if (index >= 0) std::memcpy(QpMaterialGetUserDataArray(material, index)->data, bytes, size_t(elements) * 4);
    };
    add("brow", int32_t(SHADERWRINKLEMAPRECORDSIZE / 4), record);
    // One element less than a record, so four bytes are lacking at the end. A reader that goes by
    // the name or the type alone would read past the array.
    add("short", int32_t(SHADERWRINKLEMAPRECORDSIZE / 4) - 1, record);
    const int32_t blend[2] = {1, 2};
    // The same name twice, with two elements and then with one, so a reader that finds the array
    // by name still has to look at its size.
    add("Blend", 2, blend);
    add("Blend", 1, blend);
    corpus.Add("wrinklemap", "record_blend", fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(material, stream); }));
    QpMaterialDestroy(material);
}

void WorldSeeds(Corpus& corpus) {
    QpMaterial* plain = QpMaterialCreate();
    QpMaterial* dressed = QpMaterialCreate();
    const QvRGBA color = {10, 20, 30, 40};
    QpMaterialSetColor(dressed, &color);
    QvTexture* texture = QvTextureCreate(nullptr);
    QvTextureSetName(texture, "stone");
    QpMaterialSetTexture(dressed, texture);
    QvTextureDestroy(texture);
    // Static because the material and, further down, the atomic keep a pointer to it. It carries
    // only the two plug-in numbers that are written out with an object.
    static QxPipeline pipeline = {};
    pipeline.pluginId = 0x77;
    pipeline.pluginData = 0x1234;
    QpMaterialSetPipeline(dressed, &pipeline);
    corpus.Add("material", "plain", fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(plain, stream); }));
    corpus.Add("material", "textured", fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(dressed, stream); }));

    QpMaterialList list;
    _qpMaterialListInitialize(&list);
    // The first material comes back as the third, so the writer can refer to the earlier one
    // instead of writing it twice, and the reader has to resolve that reference.
    for (QpMaterial* material : {plain, dressed, plain}) _qpMaterialListAppendMaterial(&list, material);
    corpus.Add("matlist", "repeats", fuzz::WriteStream([&](QvStream* stream) { _qpMaterialListStreamWrite(&list, stream); }));
    _qpMaterialListDeinitialize(&list);
    QpMaterialDestroy(plain);
    QpMaterialDestroy(dressed);
    UVAnimSeeds(corpus);

    QpLight* light = QpLightCreate(qpLIGHTSPOT);
    const QvRGBAReal warm = {1.0f, 0.5f, 0.25f, 1.0f};
    QpLightSetColor(light, &warm);
    QpLightSetRadius(light, 12.0f);
    QpLightSetConeAngle(light, 0.5f);
    corpus.Add("light", "spot", fuzz::WriteStream([&](QvStream* stream) { QpLightStreamWrite(light, stream); }));

    // Models: a shared geometry with a light and a camera, and an atomic
    // alone that carries right-to-render data.
    QpClump* clump = models::SharedGeometryClump(3);
    // From here on the light belongs to the clump, as does the camera below. Both are destroyed
    // with it, so there is no destroy call for either. The light seed was written before, while
    // the light still had no frame.
    QpLightSetFrame(light, QpClumpGetFrame(clump));
    QpClumpAddLight(clump, light);
    QvCamera* camera = QvCameraCreate();
    QvCameraSetFrame(camera, QpClumpGetFrame(clump));
    QpClumpAddCamera(clump, camera);
    corpus.Add("clump", "shared", fuzz::WriteStream([&](QvStream* stream) { QpClumpStreamWrite(clump, stream); }));
    corpus.Add("mesh", "grouped", models::MeshResourceBytes(clump, "cube"));
    corpus.Add("mesh", "plain", models::MeshResourceBytes(clump));
    corpus.Add("vandreresource", "clump", models::MeshResourceBytes(clump));
    QpClumpDestroy(clump);
    // One atomic serves for most of the geometry seeds that follow. Each of them adds something,
    // writes and takes it off again; a change left in place would turn up in all the later seeds.
    QpAtomic* atomic = models::StandaloneAtomic();
    corpus.Add("geometry", "cube", fuzz::WriteStream([&](QvStream* stream) { QpGeometryStreamWrite(QpAtomicGetGeometry(atomic), stream); }));
    if (ZoneMeshGeometryData* zone = QpGeometryGetZoneMeshData(QpAtomicGetGeometry(atomic))) {
        // A geometry that fades with its zone.
        zone->flags = ZoneMeshGeometryData::FLAG_FADES;
        corpus.Add("geometry", "zonefade", fuzz::WriteStream([&](QvStream* stream) { QpGeometryStreamWrite(QpAtomicGetGeometry(atomic), stream); }));
        // Taken back, so that the seeds below do not fade as well.
        zone->flags = 0;
    }
    {
        // The same geometry with user data of every format (a null text too).
        QpGeometry* geometry = QpAtomicGetGeometry(atomic);
        AddUserData(geometry);
        corpus.Add("geometry", "userdata", fuzz::WriteStream([&](QvStream* stream) { QpGeometryStreamWrite(geometry, stream); }));
        while (QpGeometryGetUserDataArrayCount(geometry) > 0) QpGeometryRemoveUserDataArray(geometry, 0);
        // A skin of three bones, two weights per vertex, split in two meshes.
        const uint32_t vertices = uint32_t(QpGeometryGetNumVertices(geometry));
        std::vector<QpSkinMatrixWeights> weights(vertices, QpSkinMatrixWeights{0.75f, 0.25f, 0.0f, 0.0f});
        std::vector<uint32_t> indices(vertices);
        std::vector<QvMatrix> bones(3);
        // Two bone numbers in the two low bytes, the next bone in the second: vertex 4 gets 1 and
        // 2, stored as 0x0201. The weights of 0.75 and 0.25 add up to 1, and the two upper bytes
        // go with weights of zero.
        for (uint32_t v = 0; v < vertices; ++v) indices[v] = (v % 3) | ((v + 1) % 3) << 8;
        for (QvMatrix& bone : bones) QvMatrixSetIdentity(&bone);
        QpSkin* skin = QpSkinCreate(vertices, 3, weights.data(), indices.data(), bones.data());
        if (skin != nullptr && QpSkinGeometrySetSkin(geometry, skin) != nullptr) {
            corpus.Add("geometry", "skin", fuzz::WriteStream([&](QvStream* stream) { QpGeometryStreamWrite(geometry, stream); }));
            if (_qpSkinSplitDataCreate(skin, 2, 3, 2, 2) != nullptr) {
                const uint8_t block[] = {0, 1, 0, 0, 1, 1, 1, 0, 2, 2, 1};
                std::memcpy(_qpSkinGetMeshBoneRemapIndices(skin), block, sizeof block);
                corpus.Add("geometry", "skin_split", fuzz::WriteStream([&](QvStream* stream) { QpGeometryStreamWrite(geometry, stream); }));
            }
            // Setting null detaches the skin without destroying it, so it is destroyed below. In
            // the native block that follows it is the other way round: there the geometry keeps
            // its skin, and only a skin that could not be attached is destroyed by hand.
            QpSkinGeometrySetSkin(geometry, nullptr);
        }
        if (skin != nullptr) QpSkinDestroy(skin);
    }
    {
        // The native form: a skinned cube instanced.
        QpAtomic* native = models::StandaloneAtomic();
        QpGeometry* geometry = QpAtomicGetGeometry(native);
        const uint32_t vertices = uint32_t(QpGeometryGetNumVertices(geometry));
        std::vector<QpSkinMatrixWeights> weights(vertices, QpSkinMatrixWeights{0.5f, 0.5f, 0.0f, 0.0f});
        std::vector<uint32_t> indices(vertices, 0x0100u);
        std::vector<QvMatrix> bones(2);
        for (QvMatrix& bone : bones) QvMatrixSetIdentity(&bone);
        QpSkin* skin = QpSkinCreate(vertices, 2, weights.data(), indices.data(), bones.data());
        if (skin != nullptr && QpSkinGeometrySetSkin(geometry, skin) == nullptr) QpSkinDestroy(skin);
        if (QpSkinGeometryGetSkin(geometry) != nullptr && QpAtomicInstance(native))
            corpus.Add("geometry", "skin_native", fuzz::WriteStream([&](QvStream* stream) { QpGeometryStreamWrite(geometry, stream); }));
        QpAtomicDestroy(native);
    }
    // A vertex format of compressed positions with a binormal-tangent pair.
    *QpXboxGeometryGetVtxFmt(QpAtomicGetGeometry(atomic)) = 0x02000003u;
    corpus.Add("geometry", "vtxfmt", fuzz::WriteStream([&](QvStream* stream) { QpGeometryStreamWrite(QpAtomicGetGeometry(atomic), stream); }));
    *QpXboxGeometryGetVtxFmt(QpAtomicGetGeometry(atomic)) = 0;
    // The same geometry with its instanced block.
    if (QpAtomicInstance(atomic))
        corpus.Add("geometry", "native", fuzz::WriteStream([&](QvStream* stream) { QpGeometryStreamWrite(QpAtomicGetGeometry(atomic), stream); }));
    // Comes last, so the pipeline data is only in the atomic's seed. By now the geometry may
    // already be instanced, and the atomic is written with it as it is.
    QpAtomicSetPipeline(atomic, &pipeline);
    corpus.Add("atomic", "rights", fuzz::WriteStream([&](QvStream* stream) { QpAtomicStreamWrite(atomic, stream); }));
    QpAtomicDestroy(atomic);

    // Strips and lists of a small grid over two of the list's materials.
    const QpMaterialList* materials = fuzz::WorldMaterials();
    for (uint32_t strips : {0u, 1u}) {
        QpBuildMesh* buildMesh = _qpBuildMeshCreate(8);
        for (uint16_t i = 0; i < 8; ++i) {
            const uint16_t base = static_cast<uint16_t>(i / 2 * 2);
            // Every other triangle starts two vertices further on, so the eight triangles use
            // vertices 0 to 8. The materials alternate, four triangles to each, so the optimiser
            // has to sort them into two meshes.
            const uint16_t v[3] = {base, static_cast<uint16_t>(base + 1 + i % 2), static_cast<uint16_t>(base + 2)};
            _qpBuildMeshAddTriangle(buildMesh, materials->materials[i % 2], v[0], v[1], v[2], i % 2, 0, 0, 0);
        }
        QpMeshHeader* header = _qpMeshOptimise(buildMesh, strips);
        // When no header comes back, the build mesh is still ours and has to be destroyed. When
        // one does, there is nothing left to free but the header.
        if (header == nullptr) {
            _qpBuildMeshDestroy(buildMesh);
            continue;
        }
        for (bool native : {false, true}) {
            // The first byte tells the target which of the two forms follows, since the payload
            // does not say so itself. The same header is written twice, once in each form.
            Bytes bytes{native ? fuzz::meshInputNative : uint8_t{0}};
            const Bytes payload = fuzz::WriteStream([&](QvStream* stream) { _qpMeshWrite(header, native, stream, materials); });
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            corpus.Add("meshheader", std::string(strips ? "strips" : "lists") + (native ? "-native" : ""), bytes);
        }
        _qpMeshDestroy(header);
    }

    // Worlds as the world writer writes them: a plain tree, a single
    // sector, every vertex array with overlapping sides, and a native one.
    const struct {
        const char* name;
        int32_t depth;
        uint32_t format;
    } worlds[] = {
        {"tree", 2, 0},
        {"single", 0, 0},
        {"arrays", 1, qpWORLDNORMALS | qpWORLDPRELIT | (2u << 16) | qpWORLDTEXTURED2 | qpWORLDSECTORSOVERLAP},
        {"native", 1, qpWORLDNATIVE},
    };
    // The format and depth come from the table and the rest is the same for all: two materials and
    // an overlap of 1, which matters to the one world whose format asks for overlapping sectors. A
    // world that can't be built is left out.
    for (const auto& shape : worlds) {
        models::BspWorldSpec spec;
        spec.depth = shape.depth;
        spec.format = shape.format;
        spec.numMaterials = 2;
        spec.overlap = 1.0f;
        if (QpWorld* world = models::BspWorld(spec)) {
            corpus.Add("world", shape.name, fuzz::WriteStream([&](QvStream* stream) { QpWorldStreamWrite(world, stream); }));
            QpWorldDestroy(world);
        }
    }
    // A world whose sectors carry their instanced blocks.
    models::BspWorldSpec instanced;
    instanced.depth = 1;
    instanced.format = qpWORLDNORMALS | qpWORLDPRELIT;
    if (QpWorld* world = models::BspWorld(instanced)) {
        // Instancing works on the current world, so this one is made current for the call. The
        // global is cleared again before the world is destroyed, so it never points to a world
        // that is gone.
        QVSRCGLOBAL(currentWorld) = reinterpret_cast<QvWorld*>(world);
        if (QpWorldInstance(world))
            corpus.Add("world", "instanced", fuzz::WriteStream([&](QvStream* stream) { QpWorldStreamWrite(world, stream); }));
        QVSRCGLOBAL(currentWorld) = nullptr;
        QpWorldDestroy(world);
    }
    // A graphics resource of a world and then a skipped chunk.
    std::vector<uint8_t> resource = models::BspWorldBytes(models::BspWorldSpec{});
    const std::vector<uint8_t> skipped = test::ChunkStreamBuilder().Chunk(0x1C, {1, 2, 3, 4}).Bytes();
    resource.insert(resource.end(), skipped.begin(), skipped.end());
    corpus.Add("vandreresource", "world", resource);
    // An image texture dictionary of a palettised and a compressed texture.
    itxd::TextureSpec palettised;
    palettised.name = "grass";
    palettised.depth = 8;
    palettised.rasterFormat = 0x25;
    palettised.deviceFormat = 0x0B;
    palettised.pixels.assign(16, 1);
    palettised.palette.assign(128, 2);
    itxd::TextureSpec compressed;
    compressed.name = "rock";
    compressed.width = compressed.height = 8;
    compressed.rasterFormat = 0x85;
    compressed.deviceFormat = compressed.compressed = 0x0C;
    compressed.levels = 2;
    // LevelBytes works out the space for both levels from format and size, so the pixel data stays
    // right when one of them is changed here and in the call.
    compressed.pixels.assign(itxd::LevelBytes(0x0C, 8, 8, 2), 3);
    corpus.Add("vandreresource", "itxd",
               test::ChunkStreamBuilder().Chunk(itxd::kChunkType, itxd::WritePayload({palettised, compressed})).Bytes());
}

// Audio asset images, each after the byte that picks its type (the data
// manager's registration order: EMX MIX STX SBK MSX AMX GIN AUC).
void AudioAssetSeeds(Corpus& corpus) {
    using test::AudioAssetWriter;
    // The type byte has to agree with the order in which the data manager registers its types, so
    // a type inserted there shifts all the numbers used below.
    const auto add = [&](const std::string& name, uint8_t type, const Bytes& image) {
        Bytes seed{type};
        seed.insert(seed.end(), image.begin(), image.end());
        corpus.Add("audioassets", name, seed);
    };
    add("script", 0, AudioAssetWriter::Script("shot.emx"));
    AudioAssetWriter::MixEntry entry{0x1234};
    entry.targetVolume = 0.5f;
    // The entry goes in twice, so the mix has two lines for the same id.
    add("mix", 1, AudioAssetWriter::Mix({entry, entry}));
    AudioAssetWriter::Stream stream;
    stream.localised = 1;
    add("stream", 2, AudioAssetWriter::AudioStream(stream));
    test::SoundBankAssetWriter bank;
    bank.bank = test::BankWriter().Add(test::PcmTone(100, 1000)).Build();
    add("bank", 3, bank.Build());
    // Uses the first of the music map seeds, so this asset holds a map that the map reader takes,
    // along with the text of its names.
    add("project", 4, AudioAssetWriter::MusicProject(test::MusicMapFuzzSeeds().front(), "Intro 1\n", "level.mus"));
    test::ModuleBankWriter module;
    add("module", 5, AudioAssetWriter::Module(module.Build(), test::KoriDefWriter().Class("Jetpack", 7).Build()));
    add("generic", 6, AudioAssetWriter::Generic());
    add("config", 7, AudioAssetWriter::Config({"music", "sfx"}));
}

// Music maps with their name maps, as the map builder writes them.
void MusicMapSeeds(Corpus& corpus) {
    int index = 0;
    for (const Bytes& seed : test::MusicMapFuzzSeeds()) corpus.Add("orvanemap", "map" + std::to_string(index++), seed);
    // One list has the same name with two values, and the next has names that contain a colon or a
    // semicolon. Names are plain text here, so such characters must not upset whatever splits the
    // list.
    corpus.Add("musiceventmap", "names",
               test::MusicNameMap({{"Calm", 5}, {"Fight", 6}, {"Fight", 7}}, {{"Intro", 1}}, {{"BOSS", 0x1F}}));
    corpus.Add("musiceventmap", "tokens", test::MusicNameMap({{":7", 0}, {"x:5", 6}, {"a;b", 2}}, {}, {}));
    corpus.Add("koridef", "one", test::KoriDefWriter().Function("Play", 0x1234).Build());
    // Two functions, a class with a negative id and two globals, so each section of the file has
    // something in it. The other seed has a single function and leaves the remaining sections
    // empty.
    corpus.Add("koridef", "all",
               test::KoriDefWriter().ModuleId(2).Function("Play", 1).Function("Stop", 2).Class("Jetpack", -3)
                   .Global("Thrust", 4, 100).Global("Level", 5, 0).Build());
}

// Frame trees tied to hierarchies, each followed by an animation of the
// standard keyframes; and geometries with delta-morph targets.
void PlugInSeeds(Corpus& corpus) {
    const int32_t P = qpHANIMNODEPOP;
    const int32_t U = qpHANIMNODEPUSH;
    const QzQuat turn = {{0, 0, 0.3826834f}, 0.9238795f};
    // Three nodes, as many as the hierarchies below have, so that the animation can be played on
    // them. The middle one has a third key at half time, so the keys of the nodes are not in step.
    QzAnimAnimation* animation = test::MakeRotTransAnimation(
        {{{0, {{0, 0, 0}, 1}, {0, 0, 0}}, {1, turn, {0, 1, 0}}},
         {{0, turn, {1, 0, 0}}, {0.5f, {{0, 0, 0}, 1}, {1, 0, 0}}, {1, turn, {1, 0, 0}}},
         {{0, {{0, 0, 0}, 1}, {0, 0, 1}}, {1, {{0, 0, 0}, 1}, {0, 0, 2}}}},
        1.0f, qpHANIMSTDKEYFRAMETYPEID);
    // Made once, as bytes, and added to each of the three seeds. If the animation fails, the seeds
    // are still written, with only the frame list in them.
    const Bytes animationChunk =
        animation != nullptr ? fuzz::WriteStream([&](QvStream* stream) { QzAnimAnimationStreamWrite(animation, stream); })
                             : Bytes{};
    if (animation != nullptr) QzAnimAnimationDestroy(animation);
    const struct {
        const char* name;
        uint32_t flags;
    } kinds[] = {{"matrices", qpHANIMHIERARCHYSETFRAMELTMS},
                 {"frames-only", qpHANIMHIERARCHYFRAMESONLY | qpHANIMHIERARCHYSETFRAMEMATRICES},
                 {"local", qpHANIMHIERARCHYLOCALSPACEMATRICES | qpHANIMHIERARCHYSETFRAMELTMS}};
    for (const auto& kind : kinds) {
        QvFrame* root = QvFrameCreate();
        QvFrame* b = QvFrameCreate();
        QvFrame* c = QvFrameCreate();
        QvFrameAddChild(root, b);
        QvFrameAddChild(root, c);
        // Root, first child, second child, in the order in which the tree is walked. The ids must
        // be the same as those given to the frames below, as that is how a node finds its frame.
        const int32_t ids[3] = {1, 2, 3};
        // The first child has a sibling behind it and no children, so it both pushes and pops. The
        // last child only pops, and the root has neither flag.
        const int32_t flags[3] = {0, U | P, P};
        QpHAnimFrameSetID(root, 1);
        QpHAnimFrameSetID(b, 2);
        QpHAnimFrameSetID(c, 3);
        // The root frame takes the hierarchy over, so it goes when the frames are destroyed and is
        // not freed here.
        QpHAnimFrameSetHierarchy(root, QpHAnimHierarchyCreate(3, flags, ids, kind.flags, qpHANIMSTDKEYFRAMESIZE));
        QvFrameList list = {nullptr, 0};
        if (_qvFrameListInitialize(&list, root) != nullptr) {
            Bytes bytes = fuzz::WriteStream([&](QvStream* stream) { _qvFrameListStreamWrite(&list, stream); });
            bytes.insert(bytes.end(), animationChunk.begin(), animationChunk.end());
            corpus.Add("hanim", kind.name, bytes);
            _qvFrameListDeinitialize(&list);
        }
        QvFrameDestroyHierarchy(root);
    }

    const int32_t n = 6;
    // Two triangles, so that the console pipeline instances the geometry too.
    QpGeometry* geometry =
        QpGeometryCreate(n, 2, qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYPRELIT | qpGEOMETRYTEXTURED);
    if (geometry == nullptr) return;
    if (QpMaterial* material = QpMaterialCreate()) {
        QpTriangle* triangles = QpGeometryGetTriangles(geometry);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[0], 0, 1, 2);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[1], 3, 4, 5);
        QpGeometryTriangleSetMaterial(geometry, &triangles[0], material);
        QpGeometryTriangleSetMaterial(geometry, &triangles[1], material);
        // Both triangles use the material and the geometry keeps it, so our reference can go. If
        // the material could not be made, the triangles stay unset.
        QpMaterialDestroy(material);
    }
    QpMorphTarget* base = QpGeometryGetMorphTarget(geometry, 0);
    std::vector<QvV3d> vertices(n), normals(n, QvV3d{0, 0, 1});
    std::vector<QvRGBA> colours(n, QvRGBA{10, 20, 30, 255});
    std::vector<QvTexCoords> texCoords(n);
    for (int32_t v = 0; v < n; ++v) {
        vertices[v] = {float(v), float(v % 2), 0};
        texCoords[v] = {0.1f * float(v), 0.5f};
        base->verts[v] = vertices[v];
        base->normals[v] = normals[v];
        geometry->preLitColors[v] = colours[v];
        geometry->texCoords[0][v] = texCoords[v];
    }
    QvSphere sphere;
    QpMorphTargetCalcBoundingSphere(base, &sphere);
    QpMorphTargetSetBoundingSphere(base, &sphere);
    // Ends the editing of triangles and vertices. The sphere must be set before that, from the
    // vertices that have been filled in above.
    QpGeometryUnlock(geometry);
    QpDMorphGeometryCreateDMorphTargets(geometry, 3);
    // Each kind of data is changed at a vertex of its own: position at 2, colour at 3, normal at 4
    // and texture coordinate at 5. A target stores differences from the base, so every kind has
    // one short stretch of changes at a different place.
    vertices[2].y += 1.0f;
    colours[3].red = 5;
    normals[4] = {0, 1, 0};
    texCoords[5].u = 0.9f;
    QpDMorphGeometryAddDMorphTarget(geometry, 0, vertices.data(), normals.data(), colours.data(), texCoords.data(),
                                    qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYPRELIT | qpGEOMETRYTEXTURED);
    QpDMorphTargetSetName(QpDMorphGeometryGetDMorphTarget(geometry, 0), "smile");
    // Fills slot 2 of the three and leaves slot 1 empty, so the reader must deal with a gap. The
    // null pointers go with flags that name only positions.
    QpDMorphGeometryAddDMorphTarget(geometry, 2, vertices.data(), nullptr, nullptr, nullptr, qpGEOMETRYPOSITIONS);
    corpus.Add("dmorph", "targets", fuzz::WriteStream([&](QvStream* stream) { QpGeometryStreamWrite(geometry, stream); }));
    QpGeometryDestroy(geometry);
}

// Materials of every effect type, with and without textures.
void MatFXSeeds(Corpus& corpus) {
    QvRaster* raster = QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    QvTexture* texture = QvTextureSetName(QvTextureCreate(raster), "dent");
    for (uint32_t type = qpMATFXEFFECTBUMP; type < qpMATFXEFFECTMAX; ++type) {
        QpMaterial* material = QpMaterialCreate();
        if (material == nullptr) break;
        QpMaterialSetTexture(material, texture);
        // The type has to be set first, because the setup calls below fill in the data that
        // belongs to it. A combined type such as bump and environment map passes through two of
        // them.
        QpMatFXMaterialSetEffects(material, type);
        if (type == qpMATFXEFFECTBUMP || type == qpMATFXEFFECTBUMPENV)
            QpMatFXMaterialSetupBumpMap(material, texture, nullptr, 0.5f);
        if (type == qpMATFXEFFECTENV || type == qpMATFXEFFECTBUMPENV)
            QpMatFXMaterialSetupEnvMap(material, texture, nullptr, true, 0.25f);
        if (type == qpMATFXEFFECTDUALTEX || type == qpMATFXEFFECTDUALUVXFORM)
            QpMatFXMaterialSetupDualTexture(material, texture, 2, 2);
        // Just one type gets the platform's multi-texture as well, so that it is seen next to the
        // ordinary effect data. Its first stage is left without a texture and its second has one.
        if (type == qpMATFXEFFECTDUALTEX && QpMaterialCreateMultiTexture(material, qvID_XBOX, 2) != nullptr) {
            QpMultiTexture* multiTexture = QpMaterialGetMultiTexture(material, qvID_XBOX);
            QpMultiTextureSetTexture(multiTexture, 1, texture);
            QpMultiTextureSetCoords(multiTexture, 1, 1);
            if (QpMTEffect* effect = QpXboxMTEffectCreate(1)) {
                QpMTEffectSetName(effect, "glow");
                QpMultiTextureSetEffect(multiTexture, effect);
                // The multi-texture holds the effect now. The dictionary below takes its effects
                // in the same way, so each is given up here as soon as it has been added.
                QpMTEffectDestroy(effect);
            }
        }
        corpus.Add("matfx", "type" + std::to_string(type),
                   fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(material, stream); }));
        QpMaterialDestroy(material);
    }
    if (texture != nullptr) QvTextureDestroy(texture);
    if (QpMTEffectDict* dict = QpMTEffectDictCreate()) {
        // In steps of two from an effect with no stages at all, so the reader meets a count of
        // zero as well as larger ones.
        for (uint32_t stages = 0; stages <= MAXXBOXSTAGES; stages += 2) {
            QpMTEffect* effect = QpXboxMTEffectCreate(stages);
            if (effect == nullptr) continue;
            QpMTEffectSetName(effect, ("stages" + std::to_string(stages)).c_str());
            QpMTEffectDictAddEffect(dict, effect);
            QpMTEffectDestroy(effect);
        }
        corpus.Add("mteffect", "dictionary",
                   fuzz::WriteStream([&](QvStream* stream) { QpMTEffectDictStreamWrite(dict, stream); }));
        QpMTEffectDictDestroy(dict);
    }
}

// Framework materials with a default and a multipass render object (named
// and hashed textures) and lightmap flags, and an atomic with lightmap flags.
void FrameworkMaterialSeeds(Corpus& corpus) {
    QvTexture* texture = QvTextureCreate(nullptr);
    if (texture == nullptr) return;
    QvTextureSetName(texture, "plate");
    QpMaterial* single = QpMaterialCreate();
    QpMaterial* layered = QpMaterialCreate();
    if (single != nullptr && layered != nullptr) {
        // The render objects are made with new and handed to the materials, which own them from
        // then on. That is why nothing here deletes them.
        auto* plain = new MaterialRenderDefault;
        plain->blendMode = MaterialRenderDefault::BLEND_ADD;
        plain->SetTexture(texture);
        QpTOVUMaterialSetRenderObject(single, plain);
        QpTOVUMaterialGetData(single)->shaderFlags = 0x000C;
        QpLtMap2MaterialSetFlags(single, 0x0013);
        auto* passes = new MaterialRenderMultipass;
        passes->SetPassCount(3);
        // The three passes differ: the first has a texture, the second a blend mode and a factor
        // but no texture, and the third only the lightmap flag.
        passes->SetPassTexture(0, texture);
        passes->passes[1].blendMode = MaterialRenderPass::MODE_ADD;
        passes->passes[1].factor = 0x40;
        passes->passes[2].flags = MaterialRenderPass::FLAG_LIGHTMAP;
        QpTOVUMaterialSetRenderObject(layered, passes);
        corpus.Add("material", "render_default",
                   fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(single, stream); }));
        corpus.Add("material", "render_multipass",
                   fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(layered, stream); }));
    }
    // Either may have been made without the other, so each is checked on its own.
    if (single != nullptr) QpMaterialDestroy(single);
    if (layered != nullptr) QpMaterialDestroy(layered);
    QvTextureDestroy(texture);
    if (QpAtomic* atomic = models::StandaloneAtomic()) {
        QpLtMap2AtomicSetFlags(atomic, 0x0009);
        corpus.Add("atomic", "ltmap2", fuzz::WriteStream([&](QvStream* stream) { QpAtomicStreamWrite(atomic, stream); }));
        QpAtomicDestroy(atomic);
    }
}

// An atomic with a lightmap, and its material with lightmap data.
void LtMapSeeds(Corpus& corpus) {
    QpAtomic* atomic = models::StandaloneAtomic();
    if (atomic == nullptr) return;
    QvRaster* raster = QvRasterCreate(8, 8, 0, QpLtMapGetRasterFormat());
    QvTexture* lightMap = raster != nullptr ? QvTextureSetName(QvTextureCreate(raster), "room_lm") : nullptr;
    // If the atomic takes the texture it also frees it later. If it refuses, the texture would be
    // lost and is therefore destroyed at once. The seed is written in both cases.
    if (lightMap != nullptr && QpLtMapAtomicSetLightMap(atomic, lightMap) == nullptr) QvTextureDestroy(lightMap);
    _qpLtMapAtomicGetData(atomic)->flags = 1;
    _qpLtMapAtomicGetData(atomic)->value = 7;
    if (QpMaterial* material = QpGeometryGetMaterial(QpAtomicGetGeometry(atomic), 0))
        *_qpLtMapMaterialGetData(material) = {1, 0.5f, {10, 20, 30, 40}, 2.0f, 3.0f};
    corpus.Add("ltmap", "atomic", fuzz::WriteStream([&](QvStream* stream) { QpAtomicStreamWrite(atomic, stream); }));
    QpAtomicDestroy(atomic);
}

// Materials with a normal map, with an environment map, modulated or not.
void NormMapSeeds(Corpus& corpus) {
    QvRaster* raster = QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    QvTexture* texture = raster != nullptr ? QvTextureSetName(QvTextureCreate(raster), "bumps") : nullptr;
    if (texture == nullptr) return;
    QvTexDictionary* dictionary = QvTexDictionaryGetCurrent();
    // With a current dictionary the texture is added to it and left for it to free. Without one it
    // is ours to destroy, which the last line of the function does.
    if (dictionary != nullptr) QvTexDictionaryAddTexture(dictionary, texture);
    const char* names[] = {"normal", "env", "modulated"};
    for (int kind = 0; kind < 3; ++kind) {
        QpMaterial* material = QpMaterialCreate();
        if (material == nullptr) break;
        QpNormMapMaterialSetNormMapTexture(material, texture);
        // The first kind has only the normal map. The second adds an environment map with a
        // strength, and the third is the same but modulated, so each seed is one step on from the
        // last.
        if (kind > 0) {
            QpNormMapMaterialSetEnvMapTexture(material, texture);
            QpNormMapMaterialSetEnvMapCoefficient(material, 0.5f);
        }
        QpNormMapMaterialModulateEnvMap(material, kind == 2);
        corpus.Add("normmap", names[kind],
                   fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(material, stream); }));
        QpMaterialDestroy(material);
    }
    if (dictionary == nullptr) QvTextureDestroy(texture);
}

// The fuzz plug-ins, the world and the animation toolkit, all registered
// before the engine opens, then the engine plug-ins.
void RegisterSeedExtensions() {
    // Objects made after this have room for the data of every plug-in attached here, and their
    // streams carry it as extensions. A plug-in whose seeds are written in this program has to be
    // in this list.
    fuzz::RegisterPlugins();
    fuzz::RegisterWorld();
    QzAnimInitialize();
    QpDMorphPluginAttach();
    QpHAnimPluginAttach();
    QpMatFXPluginAttach();
    QpLtMapPluginAttach();
    QpNormMapPluginAttach();
    QpSkinPluginAttach();
    QpUserDataPluginAttach();
    QpUVAnimPluginAttach();
}

// VP6 streams: a key frame on each coding path and partition layout, then
// inter frames of every mode with golden refreshes and model updates.
void Vp6FrameSeeds(Corpus& corpus) {
    struct Layout {
        const char* name;
        uint32_t multiStream, profile, huffman, interlaced;
    };
    const Layout layouts[] = {{"bool", 0, 0, 0, 0}, {"huffman", 0, 0, 1, 0}, {"one_partition", 0, 3, 0, 0},
                              {"interlaced", 1, 3, 1, 1}};
    uint32_t seed = 5;
    // One writer makes all frames of a layout, since inter frames build on what the key frame has
    // set. The layouts do not share one, so each stream can be decoded on its own.
    for (const Layout& layout : layouts) {
        vp6test::FrameWriter writer;
        vp6test::FrameSyntax key;
        // Three rows of four macroblocks, 64 by 48 pixels, and shown at that size; the scaled
        // seeds at the end give a different size for display.
        key.fields.mbRows = key.fields.displayMbRows = 3;
        key.fields.mbCols = key.fields.displayMbCols = 4;
        key.fields.q = 20;
        key.fields.multiStream = layout.multiStream;
        key.fields.profile = layout.profile;
        key.fields.useHuffman = layout.huffman;
        key.fields.interlaced = layout.interlaced;
        key.fields.filterMode = 2;
        key.fields.varianceThreshold = 3;
        key.fields.maxVectorLengthBits = 2;
        key.coefficients.dc[0][2] = 100;
        key.coefficients.scanUpdate = true;
        key.coefficients.bands[3] = 9;
        // The seed for the random blocks goes up with every frame, so no two frames have the same
        // content, yet each run of the program writes the same streams.
        key.blocks = vp6test::MakeBlocks(3, 4, seed++);
        std::vector<Bytes> frames = {writer.Write(key)};
        corpus.Add("vp6frame", std::string("key_") + layout.name, vp6test::JoinFrames(frames));
        // The three frames have quantisers of 20, 30 and 40. The second also refreshes the golden
        // frame, and the third carries the deblocking flags, so each differs from the one before
        // in a way that can be told apart.
        for (uint32_t i = 0; i < 3; ++i) {
            vp6test::FrameSyntax inter;
            inter.fields = key.fields;
            inter.fields.keyFrame = false;
            inter.fields.q = 20 + 10 * i;
            inter.fields.refreshGolden = i == 1;
            inter.fields.deblockFlags = i == 2 ? 3 : 0;
            inter.modes.set[i] = static_cast<int16_t>(seed % 16);
            inter.vectors.form[0] = 100;
            inter.macroblocks = vp6test::MakeMacroblocks(3, 4, seed, 40, layout.interlaced != 0);
            inter.blocks = vp6test::MakeBlocks(3, 4, seed++);
            frames.push_back(writer.Write(inter));
        }
        // The key frame alone has been written above; this one has the key frame and the three
        // that depend on it.
        corpus.Add("vp6frame", std::string("stream_") + layout.name, vp6test::JoinFrames(frames));
        // The same stream postprocessed: a byte after the frames picks level
        // 6 with deinterlacing, grain and the clamp, then level 8.
        for (uint8_t options : {uint8_t{0x76}, uint8_t{0x18}}) {
            Bytes stream = vp6test::JoinFrames(frames);
            // The options go in one byte behind the last frame. The low four bits give the level,
            // 6 for 0x76 and 8 for 0x18, and also the number in the seed's name.
            stream.push_back(options);
            corpus.Add("vp6frame", std::string("postproc") + std::to_string(options & 15) + "_" + layout.name, stream);
        }
    }
    // Key frames shown larger than coded (ratios 5/4 and 5/3, and 2/1 from
    // one macroblock row), into a picture asked for at 80 x 64, by scaling
    // mode; level 4 on the first.
    const uint32_t shown[][3] = {{4, 5, 0}, {3, 5, 2}, {6, 8, 1}};
    for (const auto& size : shown) {
        vp6test::FrameWriter writer;
        vp6test::FrameSyntax key;
        key.fields.mbRows = 3;
        key.fields.mbCols = 4;
        key.fields.displayMbRows = size[0];
        key.fields.displayMbCols = size[1];
        key.fields.scalingMode = size[2];
        key.fields.q = 30;
        key.blocks = vp6test::MakeBlocks(3, 4, seed++);
        Bytes stream = vp6test::JoinFrames({writer.Write(key)});
        stream.push_back(static_cast<uint8_t>(0x80 | (size[2] == 0 ? 4 : 0)));
        corpus.Add("vp6frame", "scaled_" + std::to_string(size[0]) + "x" + std::to_string(size[1]), stream);
    }
}

// Subtitle files and movies of the video library, from its own writers.
void VidraSeeds(Corpus& corpus) {
    using vidratest::StfText;
    corpus.Add("stf", "two_entries", StfText({{"FRAME", "STRINGID"}, {"0", "5"}, {"100", "6"}}));
    // The rows are shorter than the header to different degrees, and some values are awkward: a
    // carriage return behind a word, a negative colour, a number with a space in front, and a tab
    // inside the last one.
    corpus.Add("stf", "every_column",
               StfText({{"FRAME", "STRINGID", "X", "Y", "WIDTH", "HEIGHT", "JUSTIFY_X", "JUSTIFY_Y", "SHAPE", "A", "R",
                         "G", "B", "COMMENT"},
                        {"10", "1", "40", "300", "560", "60", "left", "Bottom\r", "0", "255", "300", "-4", " 7", "x"},
                        {"90", "2", "", "", "", "", "RIGHT", "top"},
                        {"200", "3\t"}},
                       false));
    // The first line is blank, and the header has one name of its own followed by a bare number.
    corpus.Add("stf", "empty_header", std::string("\nFRAME\t3\n4\t5\n"));

    // Two rows of three macroblocks, which is the 48 by 32 passed to the movie writer. The shorter
    // movie below takes the first four of the same frames at an even 25 pictures a second.
    const auto frames = vidratest::MakeVp6Frames(2, 3, 24, 8, 21);
    corpus.Add("vidramovie", "vp6", vidratest::WriteMovie(48, 32, 30000, 1001, frames));
    const Bytes movie =
        vidratest::WriteMovie(48, 32, 25, 1, std::vector<vidratest::Vp6Frame>(frames.begin(), frames.begin() + 4));
    // Three chunks the video reader has no use for come before the movie, so it has to step over
    // them by their sizes until it finds the header.
    Bytes mixed;
    vidratest::AppendChunk(mixed, "MVxx", Bytes(4, 1));
    vidratest::AppendChunk(mixed, "SCHl", Bytes(24, 2));
    vidratest::AppendChunk(mixed, "XXXX", Bytes(4, 3));
    mixed.insert(mixed.end(), movie.begin(), movie.end());
    corpus.Add("vidramovie", "mixed_chunks", mixed);
    Bytes zav;
    vidratest::AppendChunk(zav, "ZAVk", Bytes(40, 0));
    corpus.Add("vidramovie", "zav", zav);
    Bytes early;
    // The first key frame appears here ahead of any header, so the reader meets a picture before
    // it knows the size of one, and then the same movie in proper order.
    vidratest::AppendChunk(early, "MV0K", frames[0].data);
    early.insert(early.end(), movie.begin(), movie.end());
    corpus.Add("vidramovie", "frame_before_header", early);

    // ZAV movies from the ZAV writer: every frame kind, catching up, and
    // pictures whose coefficients take the long codes and the escape.
    {
        const char* tags[] = {"ZAVk", "ZAVm", "ZAVe", "ZAVm", "ZAVe", "ZAVk", "ZAVm", "ZAVm"};
        std::vector<vidratest::ZavFrame> zavFrames;
        for (uint32_t i = 0; i < 8; ++i) {
            const bool inter = std::string(tags[i]) != "ZAVk";
            // The first argument is the number of macroblocks: 6 for 48 by 32, and 2 and 1 for the
            // 32 by 16 and 16 by 16 movies below. It has to go with the size given to the movie
            // writer. Everything but the key tag is coded as an inter picture.
            zavFrames.push_back({tags[i], vidratest::EncodeZavPicture(vidratest::RandomZavPicture(6, inter, i), inter)});
        }
        corpus.Add("zavframe", "stream", vidratest::WriteZavMovie(48, 32, vidratest::ZavDuration(30), 4, zavFrames));
        corpus.Add("vidramovie", "zav_stream", vidratest::WriteZavMovie(48, 32, vidratest::ZavDuration(30), 4, zavFrames));
        corpus.Add("zavframe", "negative_scale",
                   vidratest::WriteZavMovie(32, 16, vidratest::ZavDuration(25), -7,
                                            {{"ZAVk", vidratest::EncodeZavPicture(vidratest::RandomZavPicture(2, false, 9), false)},
                                             {"ZAVe", vidratest::EncodeZavPicture(vidratest::RandomZavPicture(2, true, 10), true)}}));
        // The only frame depends on one before it, and there is none, so the decoder has to manage
        // without a reference picture.
        corpus.Add("zavframe", "predicted_first",
                   vidratest::WriteZavMovie(16, 16, vidratest::ZavDuration(25), 1,
                                            {{"ZAVm", vidratest::EncodeZavPicture(vidratest::RandomZavPicture(1, true, 11), true)}}));
    }

    // Movies with their sound interleaved, four 10 ms chunks a picture.
    test::StreamHeaderFormat format;
    // Sixteen chunks of 480 frames, as the loop below writes them; the count in the header has to
    // match the two.
    format.frames = 480 * 16;
    test::audio::StreamFileWriter sound;
    sound.Header(format, true);
    for (int c = 0; c < 16; ++c) sound.Pcm({std::vector<int16_t>(480, 8000)});
    const Bytes pcm = sound.End().Bytes();
    // Four chunks of 10 ms are the 40 ms that a picture lasts at 25 a second, so sound and picture
    // keep together over the four pictures. The next seed puts all sixteen with the first picture,
    // and the last one has no sound at all.
    corpus.Add("avplayer", "sound_movie", vidratest::Interleave(movie, pcm, 4));
    corpus.Add("avplayer", "sound_first", vidratest::Interleave(movie, pcm, 16));
    corpus.Add("avplayer", "silent_movie", movie);
}

}  // namespace

// One object of every storable class but the ragdoll joint (the samples have
// those), written by the production writers behind the format byte; or the
// world alone, saved with what it refers to as the debug library saves it.
Bytes EveryPhysicsClass(bool binary, bool savedWorld = false) {
    using namespace PhysicsKit;
    // Four points of a tetrahedron serve as the vertices of the mesh, as those of the convex hull
    // and as the corners of the triangle.
    const Vector4 v[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    auto* mesh = new MeshShape();
    for (const Vector4& p : v) mesh->AddVertex(p);
    mesh->AddTriangle(0, 1, 2), mesh->AddTriangle(1, 2, 3);
    auto* sphere = new SphereShape(0.5f);
    auto* hull = new ConvexVerticesShape(v, 4);
    // The sphere is used by the list, by the moved shape and by the bounding shape, and it is also
    // written under its own name. The reader must therefore resolve several references to one
    // object.
    const Shape* children[] = {sphere, hull};
    auto* list = new ListShape(children, 2);
    auto* moved = new TransformShape(sphere, Transform::Identity());
    auto* bounded = new BvShape(sphere, hull);
    auto* tree = new BvTreeShape(mesh);
    auto* capsule = new CapsuleShape({0, 0, 0, 0}, {0, 1, 0, 0}, 0.2f);
    auto* triangle = new TriangleShape(v[0], v[1], v[2]);
    auto* box = new BoxShape({1, 1, 1, 0});
    RigidBodyCinfo info;
    // One info block makes both bodies. The first takes the list at the default place, and the
    // second takes the box two units up, so the two do not lie on top of each other.
    info.shape = list;
    RigidBody* a = RigidBody::Create(info);
    info.shape = box;
    info.position = {0, 2, 0, 1};
    RigidBody* b = RigidBody::Create(info);
    LimitedHingeCinfo hingeInfo;
    hingeInfo.entityA = a, hingeInfo.entityB = b;
    auto* hinge = new LimitedHingeConstraint(hingeInfo);
    auto* aabb = new AabbPhantom({-1, -1, -1, 0}, {1, 1, 1, 0});
    auto* simple = new SimpleShapePhantom(capsule, Transform::Identity());
    auto* caching = new CachingShapePhantom(triangle, Transform::Identity());
    auto* filter = new GroupFilter();
    auto* world = new World(WorldCinfo{});
    world->SetCollisionFilter(filter, false);
    // The bodies go in before the hinge that joins them. The world takes its own references, so
    // ours are still to be released at the end.
    world->AddEntity(a), world->AddEntity(b), world->AddConstraint(hinge), world->AddPhantom(aabb);
    // Gives the names under which the objects are written, and also the order: what is referred to
    // comes before what refers to it, with the world last. The release loop at the end goes
    // through the list backwards for the same reason.
    const std::pair<const char*, ReferencedObject*> objects[] = {
        {"mesh", mesh}, {"sphere", sphere}, {"hull", hull}, {"list", list}, {"moved", moved},
        {"bounded", bounded}, {"tree", tree}, {"capsule", capsule}, {"triangle", triangle}, {"box", box},
        {"a", a}, {"b", b}, {"hinge", hinge}, {"aabb", aabb}, {"simple", simple}, {"caching", caching},
        {"filter", filter}, {"world", world}};
    auto* out = new MemoryStreamWriter();
    PacketWriter* writer = binary ? static_cast<PacketWriter*>(new BinaryPacketWriter(out, true))
                                  : new XmlPacketWriter(out);
    const uint8_t code[] = {1, 2, 3, 4, 5, 6, 7};
    writer->WriteRaw("code", "moppcode", code, sizeof code);
    // The saved form writes the world only and lets the writer add what it refers to. The other
    // form writes each object of the list by name, the ones outside the world included.
    if (savedWorld) {
        std::vector<std::string> skipped;
        WriteWorld(*writer, *world, "world", skipped);
    } else {
        for (const auto& o : objects) writer->WriteObject(o.first, *o.second);
    }
    writer->Finish();
    // The byte in front is 0 for binary and 1 for XML, which the target reads as even and odd. The
    // output is complete only after Finish, so it is not copied before that.
    Bytes bytes = {uint8_t(binary ? 0 : 1)};
    bytes.insert(bytes.end(), out->GetData().begin(), out->GetData().end());
    writer->RemoveReference();
    out->RemoveReference();
    for (auto it = std::rbegin(objects); it != std::rend(objects); ++it) it->second->RemoveReference();
    return bytes;
}

// physgen's samples, each as XML and as binary, behind the format byte, and
// as physics resources behind the type byte.
void PhysicsDataSeeds(Corpus& corpus) {
    // The physics library has to be up before any of its objects is made. Quit at the end pairs
    // with it, once all samples have been built and their objects released.
    PhysicsKit::BaseSystem::Init();
    corpus.Add("physdata", "every-class-binary", EveryPhysicsClass(true));
    corpus.Add("physdata", "every-class-xml", EveryPhysicsClass(false));
    corpus.Add("physdata", "saved-world-xml", EveryPhysicsClass(false, true));
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        Bytes xml = {1}, binary = {0}, converted;
        std::string error;
        xml.insert(xml.end(), sample.xml.begin(), sample.xml.end());
        corpus.Add("physdata", sample.name + "-xml", xml);
        // As a physics resource: the type byte picks the terrain types for
        // the arena, the object types for the rest (4 and 1, else 3 and 0).
        const bool terrain = sample.name == "arena_terrain";
        // The XML bytes are used again with only the first one changed, as the physdata seed has
        // already been written. The binary below does the same with 1 for the terrain and 0 for
        // the others.
        xml[0] = terrain ? 4 : 3;
        corpus.Add("havokresource", sample.name + "-xml", xml);
        // If a sample can't be converted, its two binary seeds are left out; the XML ones are
        // already in the corpus.
        if (physgen::Convert(sample.xml, 1, sample.name.c_str(), converted, error)) {
            binary.insert(binary.end(), converted.begin(), converted.end());
            corpus.Add("physdata", sample.name + "-binary", binary);
            binary[0] = terrain ? 1 : 0;
            corpus.Add("havokresource", sample.name + "-binary", binary);
        }
    }
    PhysicsKit::BaseSystem::Quit();
}

void CctSeeds(Corpus& corpus) {
    test::CctCharacterDesc character;
    // Six bones in a chain, numbered from 0. The locators sit on the last one, 5, and on one in
    // the middle.
    test::CctSkeletonDesc skeleton = test::CctChainSkeleton(6);
    skeleton.locators.push_back({"muzzle", 5});
    skeleton.locators.push_back({"grip", 2});
    character.skeletons.push_back(skeleton);
    character.numTransitions = 2;
    corpus.Add("cctimage", "character", test::BuildCctCharacter(character));
    // Adds a second, shorter skeleton to the same character, so the second image holds everything
    // of the first and one more model.
    character.skeletons.push_back(test::CctChainSkeleton(3));
    corpus.Add("cctimage", "two-models", test::BuildCctCharacter(character));
    test::CctBankDesc bank{{"idle", "walk", "run"}, {{"idle"}, {"walk"}, {"run"}}};
    // The clips get differences the reader has to handle one by one: another codec for the first,
    // events for the second and a data set for the third. The events carry parameters of several
    // types, one of them a text, and the second event has none.
    bank.anims[0].codec = 0;
    bank.anims[2].dataSet = true;
    bank.anims[1].events.push_back({1.0f, "Footstep", 1, 2, {{0, 4}, {1, 0, 20.0f}, {2, 0, 0, "gravel"}}});
    bank.anims[1].events.push_back({16.0f, "Footstep", -1, 2});
    corpus.Add("cctimage", "bank", test::BuildCctMotionBank(bank));
    corpus.Add("cctimage", "animated-bank", test::BuildCctMotionBank(test::CctAnimatedBank(4)));
    corpus.Add("cctimage", "animated-character", test::BuildCctCharacter(test::CctAnimatedCharacter(4)));
    // The same kind of animated character goes to the reader of images and to the data manager,
    // which sets up more from it.
    corpus.Add("cctdatamanager", "character", test::BuildCctCharacter(test::CctAnimatedCharacter(4)));
    std::vector<uint8_t> withValues = test::BuildCctMotionBank(test::CctAnimatedBank(4));
    withValues[28] = 24;  // node values for the listed instance
    corpus.Add("cctdatamanager", "bank", withValues);
}

// Sound banks from the bank writer: every kind of sample, table and tag.
void SoundBankSeeds(Corpus& corpus) {
    using test::BankWriter;
    BankWriter::Timbre looped = test::PcmTone(400, 3000);
    // The loop stays ten samples clear of both ends of the 400. The envelope ends with a step of
    // -1, which sets it apart from the timed ones before it.
    looped.Loop(10, 390).Envelope({{3, 127}, {5, 60}, {-1, 0}}).VolumeLfo({100, 127, 90}).PitchLfo({60, 64, 70}, 50);
    BankWriter::Timbre adpcm;
    adpcm.Adpcm({std::vector<int16_t>(300, 2000), std::vector<int16_t>(300, -2000)}, 22050).Loop(70, 250);
    adpcm.VolumeCurve(std::vector<int8_t>(128, 100)).BendCurve(std::vector<int8_t>(128, 64)).Num(10, 2, 1);
    // Carries tags that ordinary timbres do not have, with values of one and two bytes and raw
    // ones of 3 and 300 bytes. The longest needs more than one byte for its length.
    BankWriter::Timbre tags = test::PcmTone(100, 1);
    tags.Num(36, 20, 2).Num(17, 30, 2).Num(13, 10, 1).Num(15, 5, 1).Raw(20, {1, 2, 3}).Raw(152, std::vector<uint8_t>(300, 7));
    corpus.Add("soundbank", "one", BankWriter().Add(test::PcmTone(100, 1000)).Build());
    corpus.Add("soundbank", "tables", BankWriter().Add(looped).EmptySlot().Add(adpcm).Build());
    // The two timbres of the first patch share the velocity range without a gap or an overlap, 0
    // to 60 and 61 to 127. The second patch has no timbres and just a block of raw bytes.
    corpus.Add("soundbank", "layers",
               BankWriter()
                   .Add(BankWriter::Patch{{looped.Velocities(0, 60), tags.Velocities(61, 127)}, std::nullopt})
                   .Add(BankWriter::Patch{{}, std::vector<uint8_t>{252, 253, 14, 1, 100, 255}})
                   .Build());
}

// Effect files from the effect file writer: every filter kind, networks for
// one, two and six channels.
void FxFileSeeds(Corpus& corpus) {
    using test::audio::FxFileWriter;
    corpus.Add("fxfile", "echo", test::audio::OneEchoEffect(100, 50));
    // The first list of a network holds its nodes and the second the links between them by
    // position. In the first network the path divides behind node 1, runs through 2, 3, 4 and
    // through 5, 6, 7, and comes together in node 8 before it ends in 9.
    corpus.Add("fxfile", "kinds",
               FxFileWriter()
                   .Network(1,
                            {{0, 0}, {9, 0}, {1, 0, 0, 4000, 256}, {2, 0, 8000}, {3, 0, 200}, {4, 0, 0, 300, 3000},
                             {5, 0, 1000, 200, 200}, {7, 0, 120, 30, 0}, {8, 0}, {6, 1, 200}},
                            {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 5, 2, 1}, {5, 6}, {6, 7}, {4, 8}, {7, 8, 1, 2}, {8, 9}})
                   .Network(2, {{0, 0}, {9, 0x21}}, {{0, 1}})
                   .Network(6, {{0, 0}, {6, 1, 256}, {6, 6, 128}}, {{0, 1}, {0, 2}})
                   .Build());
}

// Sub-bank files: the identity word and padding to byte 256, then a bank.
void SubBankSeeds(Corpus& corpus) {
    using test::BankWriter;
    const auto subBank = [](const Bytes& bank) {
        Bytes file(256, 0);
        file[3] = 0x5B;  // the identity the target's map gives sub-bank 0
        file.insert(file.end(), bank.begin(), bank.end());
        return file;
    };
    // The looping timbre is followed by an empty slot and a longer tone at another rate, so the
    // numbers of the patches and those of the samples do not agree.
    BankWriter::Timbre looped = test::PcmTone(400, 3000);
    looped.Loop(10, 390);
    corpus.Add("orvanesubbank", "one", subBank(BankWriter().Add(test::PcmTone(100, 1000)).Build()));
    corpus.Add("orvanesubbank", "three",
               subBank(BankWriter().Add(looped).EmptySlot().Add(test::PcmTone(2400, -500, 48000)).Build()));
}

// Event-module banks binding the interfaces the target publishes: a player
// over a patch bank, and a class running most component kinds.
void ModuleBankSeeds(Corpus& corpus) {
    using test::ModuleBankWriter;
    using test::Words;
    const ModuleBankWriter::Interface jetpack{"Jetpack", 7, 0}, flame{"Flame", 10, 0}, boom{"Boom", 8, 0},
        speed{"Speed", 9, 0};
    // The blocks below are lists of 32-bit words, so a float has to go in as its bit pattern.
    auto bits = [](float f) {
        int32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    {
        // Each call that adds a block returns its position in the class's data, and these
        // positions are what the steps, pointers and handles refer to. The blocks have to be added
        // before they can be named.
        ModuleBankWriter::Class cls(jetpack);
        const uint32_t destructor = cls.Destructor();
        const uint32_t member = cls.MemberData(1);
        const uint32_t owner = cls.Owner();
        std::vector<uint8_t> block = test::PlayerBlock({{2, 0}, {0, 4096}, {1, 4096}, {3, 100}, {8, 20000}}, true);
        block[24] = 1;
        const uint32_t player = cls.Block(block);
        cls.PlayerSlot(player);
        // The steps run in the order given here. A result goes to a place in another block, such
        // as the member value to the player's word at 36, so the step that writes it has to come
        // before the one that reads it.
        cls.Step(1, member, {{ModuleBankWriter::kResult, player + 36}})
            .Step(0, destructor, {{ModuleBankWriter::kResult, owner + 12}})
            .Step(27, player)
            .Step(4, owner);
        ModuleBankWriter writer;
        // Two patches in the bank, which are the numbers 0 and 1 of the patch group that the
        // player's pointer leads to.
        writer.MainBank(test::BankWriter().Add(test::PcmTone(400, 1000)).Add(test::PcmTone(200, 500)).Build(), 64);
        cls.Pointer(player + 4, writer.Blob(test::PatchGroup({0, 1})));
        // The class is moved into the writer, so every pointer and step has to be set before this.
        writer.Add(std::move(cls)).Link(27);
        corpus.Add("modulebank", "player", writer.Build());
    }
    {
        ModuleBankWriter::Class cls(flame);
        const uint32_t global = cls.Global(speed);
        const uint32_t function = cls.Function(boom, 2);
        const uint32_t owner = cls.Owner();
        const uint32_t counter = cls.Block(Words({0, 3, 0, 1, 1, -1}));
        const uint32_t envelope = cls.Block(Words({32, 0, 0, 0, 2, 0, bits(60.0f), bits(40.0f), 1, bits(40.0f), 0, 0}));
        const uint32_t table = cls.Block(Words({0, 0, 0, 3}));
        const uint32_t oscillator = cls.Block(Words({0, 0, 80, 1000}));
        const uint32_t slew = cls.Block(Words({0, 0, 0, 0, 100, 4096, 500}));
        const uint32_t delay = cls.Block(Words({28 | (4 << 16), 0, -1, 0, 0, 0, 0, 5, 40}));
        const uint32_t shuffle = cls.Block(Words({20 | (1 << 16), 7, 3 << 16, 0, 0x03020100, 1}));
        const uint32_t caller = cls.Block(Words({0, 0, 1 | (2 << 8), 0, 10, -5, 5, 1, 50, -50}));
        const uint32_t controller = cls.Block(Words({0, 0, 0, 0, 1, 0}));
        const uint32_t setter = cls.Block(Words({0, 0, 0, 100, 0, 3}));
        const uint32_t arithmetic = cls.Block(Words({7, 0, 3, 1, 2}));
        // These words can't be filled in here, since the addresses of the published interfaces are
        // known only when the bank is loaded. The handle notes where each belongs, and by which
        // kind and name it is to be found.
        cls.Handle(caller, ModuleBankWriter::kFunction, boom);
        cls.Handle(controller, ModuleBankWriter::kClass, jetpack);
        cls.Handle(setter, ModuleBankWriter::kGlobal, speed);
        cls.ControllerSlot(controller);
        ModuleBankWriter writer;
        std::vector<uint8_t> entries = Words({0x00030001, 0, 10, bits(0.5f), 0x00640000});
        cls.Pointer(table, writer.Blob(entries));
        // Three chains run through these steps: global to counter to table to slew, oscillator to
        // delay to arithmetic, and function to caller. In each one the source comes before the
        // place its result goes to.
        cls.Step(2, global, {{ModuleBankWriter::kResult, counter + 20}})
            .Step(6, counter, {{ModuleBankWriter::kResult, table + 12}})
            .Step(15, table, {{ModuleBankWriter::kResult, slew + 24}})
            .Step(14, envelope)
            .Step(28, oscillator, {{ModuleBankWriter::kResult, delay + 28}})
            .Step(29, slew)
            .Step(16, delay, {{ModuleBankWriter::kResult, arithmetic + 4}})
            .Step(8, shuffle)
            .Step(25, arithmetic)
            .Step(37, function, {{ModuleBankWriter::kResult, caller + 28}})
            .Step(5, caller)
            .Step(38, controller)
            .Step(39, setter)
            .Step(4, owner);
        writer.Add(std::move(cls));
        corpus.Add("modulebank", "components", writer.Build());
    }
}

// Engine sample banks from the grain bank writer: a short and a long sweep.
void SessionDataSeeds(Corpus& corpus) {
    using W = test::SessionWriter;
    W::Bank bank;
    W::Instrument tone;
    tone.key = 500;
    tone.tones.resize(3);
    W::Instrument unset;
    unset.key = 501;
    // Marks an instrument that is in the bank but was never set up, next to a complete one, so the
    // reader has to look at more than the key.
    unset.uninitialised = true;
    bank.instruments = {tone, unset};
    // Refers to the first instrument through its key, 500, and has a list of commands. The dynamic
    // emitter below has neither, and the stale one gives an index of 40 where the bank has two
    // instruments.
    W::Emitter played;
    played.soundId = 42;
    played.instrumentKey = 500;
    played.nvars = 2;
    played.commands = {{0, 2, 1, 100}, {100, 3, 1, 0}, {0, 1, 0, 0}, {0, 2, 0, 64}, {20, 4, 0, 65536}, {0, 1, 1, 0}};
    W::Emitter dynamic;
    dynamic.soundId = 7;
    W::Emitter stale;
    stale.soundId = 9;
    stale.keyIndex = 40;
    corpus.Add("sessiondata", "empty", W().Build());
    // Has an emitter but no bank, so whatever the emitter would refer to is not there.
    corpus.Add("sessiondata", "one", W().Add(dynamic).Build());
    corpus.Add("sessiondata", "full", W().Type(1).Add(bank).Add(played).Add(dynamic).Add(stale).Build());
    W::Bank second;
    W::Instrument clamped;
    clamped.key = 600;
    // The session has two banks, and this instrument's own bank holds one instrument, so the
    // stored bank 5 and index 3 are both out of range and have to be brought back into it.
    clamped.keyBank = 5;
    clamped.keyIndex = 3;
    second.instruments = {clamped};
    corpus.Add("sessiondata", "clamps", W().Add(bank).Add(second).Build());
}

// Played sessions: tracks that loop, vary, pan and ramp over every command id.
void SessionTrackSeeds(Corpus& corpus) {
    using W = test::SessionWriter;
    W::Bank bank;
    W::Instrument tones;
    tones.key = 500;
    tones.tones.resize(3);
    tones.tones[1].sampleFlags = 1;
    // Stands for a tone that has no patch, between others that have one, so a track that picks
    // this tone must play nothing.
    tones.tones[2].patch = -1;
    bank.instruments = {tones};
    W::Emitter looped;
    looped.soundId = 42;
    looped.instrumentKey = 500;
    looped.voicePoly = 4;
    looped.nvars = 2;
    looped.varsel = 4;
    looped.trackFlags = 0x1 | 0x80;
    looped.pitchRange = 0.3f;
    looped.attnRange = 0.5f;
    looped.startDelay = 40.0f;
    // The list uses most of the command numbers, some of them with a wait in front. Like the other
    // lists in this session it ends with command 1.
    looped.commands = {{0, 9, 0, 98304}, {0, 10, 0, 5}, {0, 11, 0, 7}, {0, 2, 0, 100}, {30, 3, 0, 0},
                       {0, 2, 1, 90},    {0, 5, 0, 66},  {0, 4, 0, 65536}, {0, 12, 0, 0}, {90, 1, 2, 0}};
    W::Emitter stereo;
    stereo.soundId = 43;
    stereo.instrumentKey = 500;
    stereo.flags = 1;
    stereo.voicePoly = 4;
    stereo.varsel = 2;
    stereo.nvars = 2;
    stereo.trackFlags = 0x2 | 0x8;
    stereo.commands = {{0, 2, 0, 127}, {50, 2, 1, 127}, {0, 1, 0, 0}, {0, 2, 2, 127}, {20, 3, 2, 0}, {0, 1, 0, 0}};
    // A copy of the stereo emitter with its own id and other flags, so the two play the same
    // commands and any difference comes from the flags.
    W::Emitter latched = stereo;
    latched.soundId = 44;
    latched.trackFlags = 0x2 | 0x200 | 0x10;
    W::Emitter ramp;
    ramp.soundId = 45;
    ramp.instrumentKey = 500;
    ramp.commands = {{0, 2, 0, 127}, {0, 5, 0, -3000}, {2000, 1, 0, 0}};
    corpus.Add("sessiontrack", "played", W().Add(bank).Add(looped).Add(stereo).Add(latched).Add(ramp).Build());
    corpus.Add("sessiontrack", "one", W().Add(bank).Add(looped).Build());
}

// Sound bank assets: a played session over a two-patch bank, and the same
// asset with its header words pointing past its end.
void SoundBankAssetSeeds(Corpus& corpus) {
    using W = test::SessionWriter;
    W::Bank bank;
    W::Instrument tones;
    // Two tones for the two patches of the bank below: the first keeps the default patch and the
    // second asks for number 1. A tone added here needs its patch there.
    tones.key = 500;
    tones.tones.resize(2);
    tones.tones[1].patch = 1;
    tones.tones[1].sampleFlags = 1;
    bank.instruments = {tones};
    W::Emitter positional;
    positional.soundId = 42;
    positional.instrumentKey = 500;
    positional.flags = 0x1 | 0x2;
    positional.commands = {{0, 2, 0, 127}, {0, 2, 1, 100}, {60, 1, 0, 0}};
    W::Emitter flat;
    flat.soundId = 43;
    flat.instrumentKey = 500;
    flat.commands = {{0, 2, 1, 127}, {30, 1, 0, 0}};
    test::SoundBankAssetWriter asset;
    asset.session = W().Add(bank).Add(positional).Add(flat).Build();
    asset.bank = test::BankWriter().Add(test::PcmTone(2400, 8000)).Add(test::PcmTone(4800, 3000)).Build();
    corpus.Add("soundbankasset", "played", asset.Build());
    test::SoundBankAssetWriter past = asset;
    // Close to the top of the 32-bit range, so adding just 256 to it wraps round to zero. A check
    // that adds first and compares afterwards would let it through.
    past.bankOffset = 0xFFFFFF00u;
    corpus.Add("soundbankasset", "pastend", past.Build());
}

void EngineGrainSeeds(Corpus& corpus) {
    // The arguments make one bank of few grains and one of many; the second also gives a sample
    // rate, while the first keeps the writer's own.
    corpus.Add("enginegrain", "short", test::GrainBankWriter::Sweep(90, 40, 4, 2).Build());
    corpus.Add("enginegrain", "sweep", test::GrainBankWriter::Sweep(300, 60, 30, 8, 22050).Build());
}

// Stream header chunks: a plain GSTR header and a six-channel patch header
// with offsets and user chunks.
void StreamHeaderSeeds(Corpus& corpus) {
    corpus.Add("streamheader", "gstr", test::GstrHeader({44100, 2, 8, 1000, {}, {{1, 2}}}));
    // Six channels with one offset each, 128 apart, so the reader has to take as many offsets as
    // the header says there are channels.
    corpus.Add("streamheader", "patch",
               test::PatchHeader({32000, 6, 20, 4096, {0, 128, 256, 384, 512, 640}, {{7}, {8, 9}}}));
}

// Script text, and the same compiled by the interpreter's own writer.
void LuaScriptSeeds(Corpus& corpus) {
    const std::string text = "local t = {1, 2.5, 'x'}\nfunction f(a, ...) return #t + a end\nn = f(2)\n";
    corpus.Add("luascript", "text", text);
    lua_State* L = luaL_newstate();
    Bytes chunk;
    // If the text does not load, nothing is dumped and the empty chunk is reported as a failed
    // seed.
    if (L != nullptr && luaL_loadstring(L, text.c_str()) == 0)
        lua_dump(L, [](lua_State*, const void* p, size_t n, void* out) {
            // The lambda has no captures, because it must convert to the plain function pointer
            // that lua_dump takes; the buffer comes in through the last argument instead. lua_dump
            // may call it many times, and each 0 tells it to go on.
            auto* bytes = static_cast<Bytes*>(out);
            bytes->insert(bytes->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
            return 0;
        }, &chunk);
    if (L != nullptr) lua_close(L);
    corpus.Add("luascript", "compiled", chunk);
}

// Stream files: a GSTR mono PCM stream of two data chunks and a stereo
// patch-header stream.
void StreamChunkSeeds(Corpus& corpus) {
    // The header announces 96 frames, and the two blocks bring 48 each. The stereo stream has a
    // single block of 64 with a list for each channel, which is again what its header says.
    test::StreamHeaderFormat mono{48000, 1, 8, 96, {}, {}};
    corpus.Add("streamchunks", "gstr",
               test::audio::StreamFileWriter()
                   .Header(mono)
                   .Pcm({std::vector<int16_t>(48, 100)})
                   .Pcm({std::vector<int16_t>(48, -100)})
                   .End()
                   .Bytes());
    test::StreamHeaderFormat stereo{22050, 2, 8, 64, {}, {}};
    corpus.Add("streamchunks", "patch",
               test::audio::StreamFileWriter()
                   .Header(stereo, false)
                   .Pcm({std::vector<int16_t>(64, 5), std::vector<int16_t>(64, 6)})
                   .End()
                   .Bytes());
}

// Sequence masters: one bin of every kind of payload (keys, sampled block,
// names, an odd-length script event), a bin holding at a zero size, and a
// master whose middle bin is refused.
void SequenceMasterSeeds(Corpus& corpus) {
    using test::sequa::BinWriter;
    using test::sequa::Bytes;
    using test::sequa::MasterWriter;
    BinWriter full;
    full.name = "every payload";
    const test::sequa::GuidWords actor = {{1, 2, 3, 4}};
    full.ActorTranslate(actor, {{0, 0, 0, 0}, {1, 100, 0, 0}}).CameraCreate(5).CameraFov(5, {{0, 40}, {2, 60}});
    // Six channels, of which only the first and the fifth have keys, so the reader meets empty
    // channels before, between and after those that are filled.
    const std::vector<test::sequa::Key4> channels[6] = {{{0, 0, 0, 1, 0}}, {}, {}, {}, {{0, 0, 0, 0, 1}, {1, 0, 0, 0, 2}}, {}};
    full.Sampled(SequenceBin::OP_ACTOR_TRANSFORM_SAMPLED, BinWriter::Guid(actor), channels);
    Bytes vfx(4, 0);
    // The record is four zero bytes, the name at its fixed length, and zeros up to 80. The resize
    // at the end sets the size, so the name may take any length up to 76.
    const Bytes vfxName = BinWriter::Name("smoke", SequenceBin::kAnimNameBytes);
    vfx.insert(vfx.end(), vfxName.begin(), vfxName.end());
    vfx.resize(80, 0);
    full.Op(SequenceBin::OP_VFX_CREATE, vfx).ScriptEvent(0, "lvl2,3").Wait(0.5f);
    BinWriter holding;
    // This bin has no end record. Its last operation claims a size of zero although four bytes
    // follow, so stepping on by the given size would stay at the same place for ever.
    holding.omitEnd = true;
    holding.Wait(1).Op(SequenceBin::OP_WAIT, Bytes(4, 0), 0);
    corpus.Add("seqmaster", "full", MasterWriter().Add(full).Add(holding).Build());
    BinWriter old;
    old.version = 2;
    // The refused bin stands between two good ones, so the reader has to pass over it and still
    // find the third.
    corpus.Add("seqmaster", "refusedbin", MasterWriter().Add(holding).Add(old).Add(full).Build());
    corpus.Add("seqmaster", "empty", MasterWriter().Build());
}

// Starts the engine, runs all seed functions against one corpus and stops the engine again. The
// exit code is 2 for a wrong call, 1 if the engine does not start or a seed failed, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
        return 2;
    }
    fuzz::InstallQuietHandlers();
    // The plug-ins are registered from inside the start, at the point between init and open where
    // the engine accepts them. Every seed function that makes engine objects relies on this.
    if (!fuzz::StartEngine(&RegisterSeedExtensions)) {
        std::fprintf(stderr, "fuzz_seeds: the engine did not start\n");
        return 1;
    }
    // Lives until main returns, because code below reaches it through its singleton: the kompak
    // seeds themselves and the stream files with a compressed section.
    KompakCompressor compressor;
    Corpus corpus{fs::path(argv[1])};
    KompakSeeds(corpus);
    BigFileSeeds(corpus);
    LocaleSeeds(corpus);
    ShapeSeeds(corpus);
    TokeniserSeeds(corpus);
    EffectInitSeeds(corpus);
    ActionStreamSeeds(corpus);
    MovieSeeds(corpus);
    UixSeeds(corpus);
    GameFlowSeeds(corpus);
    ShellTextSeeds(corpus);
    EngineSeeds(corpus);
    ChunkDispatchSeeds(corpus);
#if !defined(HALDEN_FINAL)
    LuaDebuggerSeeds(corpus);
#endif
    AssetChunkSeeds(corpus);
    VariableSeeds(corpus);
    EntityDataSeeds(corpus);
    VfxPacketSeeds(corpus);
    WeaponPacketSeeds(corpus);
    WhirletPacketSeeds(corpus);
    TurretPacketSeeds(corpus);
    JetpackPacketSeeds(corpus);
    DoorPacketSeeds(corpus);
    ScreenEffectPacketSeeds(corpus);
    NPCPacketSeeds(corpus);
    PlayerPacketSeeds(corpus);
    MPObjectPacketSeeds(corpus);
    VehicleComponentSeeds(corpus);
    VehiclePacketSeeds(corpus);
    PadSeeds(corpus);
    ImpactTableSeeds(corpus);
    OccluderTableSeeds(corpus);
    ZoneSeeds(corpus);
    GraphSeeds(corpus);
    HthSeeds(corpus);
    StreamSetTocSeeds(corpus);
    HudLayoutSeeds(corpus);
    MetaModelSeeds(corpus);
    StreamFileSeeds(corpus);
    SimManagerSeeds(corpus);
    WayPointSeeds(corpus);
    LevelHelperSeeds(corpus);
    GameMusicSeeds(corpus);
    ImageFileSeeds(corpus);
    DdsSeeds(corpus);
#if !defined(HALDEN_FINAL)
    PdbSeeds(corpus);
#endif
    AnimationSeeds(corpus);
    PlugInSeeds(corpus);
    MatFXSeeds(corpus);
    LtMapSeeds(corpus);
    FrameworkMaterialSeeds(corpus);
    WrinkleMapSeeds(corpus);
    NormMapSeeds(corpus);
#if !defined(HALDEN_FINAL)
    NetStreamSeeds(corpus);
#endif
    SoundSeeds(corpus);
    SoundBankSeeds(corpus);
    FxFileSeeds(corpus);
    SubBankSeeds(corpus);
    ModuleBankSeeds(corpus);
    EngineGrainSeeds(corpus);
    SessionDataSeeds(corpus);
    SessionTrackSeeds(corpus);
    SoundBankAssetSeeds(corpus);
    StreamHeaderSeeds(corpus);
    StreamChunkSeeds(corpus);
    Vp6FrameSeeds(corpus);
    VidraSeeds(corpus);
    PushBufferSeeds(corpus);
    VertexProgramSeeds(corpus);
    // Has to stay ahead of LoadVariablesSeeds, which makes strings too but leaves it to this call
    // to start the player's memory.
    ZuStringSeeds(corpus);
    KeyMapSeeds(corpus);
    PadScriptSeeds(corpus);
    LoadVariablesSeeds(corpus);
    SavedInputSeeds(corpus);
    MusicMapSeeds(corpus);
    AudioAssetSeeds(corpus);
    WorldSeeds(corpus);
    // Opens the 2D toolkit and closes it again, as FontWriterSeeds does after it, so neither
    // depends on the other having left it open.
    Toolkit2dSeeds(corpus);
    FontWriterSeeds(corpus);
    ConsoleFontSeeds(corpus);
    PhysicsDataSeeds(corpus);
    CctSeeds(corpus);
    LuaScriptSeeds(corpus);
    SequenceMasterSeeds(corpus);
    // Every engine object made above has to be gone by now, which is why each seed function
    // destroys what it makes.
    fuzz::StopEngine();
    // Lists all failed seeds and not only the first, as the names are collected through the whole
    // run.
    for (const std::string& seed : corpus.Failed()) std::fprintf(stderr, "fuzz_seeds: %s was not written\n", seed.c_str());
    return corpus.Failed().empty() ? 0 : 1;
}
