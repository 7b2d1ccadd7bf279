// The front end's UI in the sample data: the UI movies the movie compiler
// made at build time, carried as "UIX" resources by the front end's stream
// (with the start menu's logo texture) and, for the screens a level opens,
// with the UI's fonts by both levels' shared streams; and the flow that
// waits in the front end until the start menu picks the mission.
#include <string_view>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/toolkits/qvgfxresource/itxdlayout.h"
#include "platform/gfx/formats.h"
#include "system/gameflowdatabase.h"
#include "tools/flowwriter/flowwriter.h"
#include "tools/lumoc/uixasset.h"
#include "tools/make_sample_data/samplechunks.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/itxdwriter.h"
#include "tools/streamwriter/streamfilewriter.h"

namespace sampledata {
namespace {

using namespace detail;

// The fonts the UI text layer maps the movies' font names to, made from
// the console fonts the sample fonts are made from.
struct UiFont {
    const char* name;
    int32_t baseline;
};
constexpr UiFont kUiFonts[] = {{"tsa16", 4}, {"fbigtxt", 6}, {"euro14", 3}};
static_assert(std::string_view(kUiFonts[0].name) == kDemoBHudFontName, "the HUD's font is the UI's first");

// The logo: a gradient with a light band across its middle, named as the
// container loader looks up the start movie's texture 1.
constexpr const char* kLogoTexture = "1_start";
constexpr uint32_t kLogoWidth = 64, kLogoHeight = 32;

Bytes LogoDictionary() {
    itxd::TextureSpec spec;
    spec.name = kLogoTexture;
    spec.width = int32_t(kLogoWidth);
    spec.height = int32_t(kLogoHeight);
    spec.pixels.assign(itxd::LevelBytes(spec.deviceFormat, kLogoWidth, kLogoHeight, 1), 0);
    for (uint32_t y = 0; y < kLogoHeight; ++y) {
        for (uint32_t x = 0; x < kLogoWidth; ++x) {
            const bool band = y >= kLogoHeight / 2 - 3 && y < kLogoHeight / 2 + 3;
            const size_t at = size_t{platform::gfx::SwizzleIndex(x, y, kLogoWidth, kLogoHeight)} * 4;
            spec.pixels[at + 0] = band ? 255 : uint8_t(128 + y * 4);  // B G R A in memory
            spec.pixels[at + 1] = band ? 255 : uint8_t(x * 3);
            spec.pixels[at + 2] = band ? 255 : uint8_t(255 - x * 3);
            spec.pixels[at + 3] = 255;
        }
    }
    return test::ChunkStreamBuilder().Chunk(itxd::kChunkType, itxd::WritePayload({spec})).Bytes();
}

bool ReadMovie(const std::string& directory, const char* movie, Bytes* out, std::string* error) {
    const std::string path = directory + "/" + movie + ".uix";
    std::ifstream in(path, std::ios::binary);
    *out = Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad() || out->empty()) {
        *error = "cannot read the UI movie " + path;
        return false;
    }
    return true;
}

Bytes FrontEndFlow() {
    FlowFileWriter flow;
    flow.SetRootMenu(flow.AddMenu("Main", {flow.AddEntry(eENTRY_TYPE_SCREEN, "Title")}));
    const FlowFileWriter::Ref demo = flow.AddMap("Demo A", "maps\\demoA", "demoA.str");
    flow.AddGame("singleplayer", 0, {flow.AddMission("Demo A", 0, {demo})});
    return flow.Write();
}

bool Replace(std::vector<SampleFile>* files, const std::string& path, Bytes bytes, std::string* error) {
    for (SampleFile& file : *files) {
        if (file.path != path) continue;
        file.bytes = std::move(bytes);
        return true;
    }
    *error = "the UI's " + path + " has no place in the root";
    return false;
}

}  // namespace

bool detail::UiFontChunks(const std::string& fontSources, const std::string& stream, std::vector<Bytes>* chunks,
                          std::string* error) {
    for (uint32_t i = 0; i < std::size(kUiFonts); ++i) {
        const UiFont& font = kUiFonts[i];
        const std::string texture = std::string("ui_") + font.name;
        const FontResource resource = {font.name, texture.c_str(), font.baseline, Guid(kUiFontIds, 0, 0, 2 * i + 1),
                                       Guid(kUiFontIds, 0, 0, 2 * i + 2)};
        if (!FontResourceChunks(fontSources + "/" + font.name + ".psf", resource, stream, chunks, error)) return false;
    }
    return true;
}

bool FrontEndUiFiles(const std::string& uiDirectory, const std::string& fontSources, std::vector<SampleFile>* files,
                     std::string* error) {
    // The streams the UI goes into carry the sounds and music already: the
    // menu's bank first, so that the movies find their sounds when they load.
    std::vector<SampleFile> audioFiles;
    Bytes audioConfig, frontEndAudio, levelAudio;
    if (!AudioFiles(&audioFiles, &audioConfig, &frontEndAudio, &levelAudio, error)) return false;
    test::ChunkStreamBuilder frontEnd;
    frontEnd.Raw(frontEndAudio);
    // The fonts come first: a text field finds its font when the movie loads.
    // A font's key is its name, and the front end's stream stays loaded
    // while a level runs: a level's shared stream brings the same fonts
    // under the same ids for a start from the command line, and over the
    // front end takes the front end's.
    std::vector<Bytes> fonts, inGame;
    if (!UiFontChunks(fontSources, "frontend/frontend.str", &fonts, error)) return false;
    for (const Bytes& chunk : fonts) frontEnd.Raw(chunk);
    frontEnd.Raw(EmbeddedAsset(kLogoTexture, kUiLogoTextures, "qvID_ITXD", LogoDictionary()));
    for (uint32_t i = 0; i < std::size(kUiMovies); ++i) {
        Bytes container;
        if (!ReadMovie(uiDirectory, kUiMovies[i].name, &container, error)) return false;
        frontEnd.Raw(lumoc::UixAssetChunk(kUiMovies[i].name, Guid(kUiMovieIds, 0, 0, i + 1), container));
        if (kUiMovies[i].inGame)
            inGame.push_back(lumoc::UixAssetChunk(kUiMovies[i].name, Guid(kUiLevelMovieIds, 0, 0, i + 1), container));
    }
    std::vector<Bytes> demoA = {levelAudio}, demoB;
    for (std::vector<Bytes>* shared : {&demoA, &demoB}) {
        shared->insert(shared->end(), fonts.begin(), fonts.end());
        shared->insert(shared->end(), inGame.begin(), inGame.end());
    }
    return Replace(files, "flow/flow.flo", FrontEndFlow(), error) &&
           Replace(files, "frontend/frontend.str", test::StreamFileWriter().AddStored(frontEnd.Bytes()).Build().bytes,
                   error) &&
           Replace(files, "maps/demoA/GlobalFolder.str", FlowSettingsStream(kFlowSettings, demoA), error) &&
           Replace(files, "maps/demoB/GlobalFolder.str", FlowSettingsStream(kDemoBFlowSettings, demoB), error);
}

}  // namespace sampledata
