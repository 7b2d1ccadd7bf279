// Writes the fuzz targets' seed corpora with the program's own writers:
// fuzz_seeds <directory> makes <directory>/<target>/<seed> for every target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "compression/kompakcompressor.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/pluginfuzz.h"
#include "tests/fuzz/worldfuzz.h"
#include "tests/locale/localewriter.h"
#include "tests/support/bigfilewriter.h"
#include "tests/support/gstwriter.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvcamerastream.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvframelist.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixstream.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpbuildmesh.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmatlist.h"
#include "vandre/world/qpmesh.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

class Corpus {
public:
    explicit Corpus(fs::path root) : m_root(std::move(root)) {}

    void Add(const std::string& target, const std::string& name, const Bytes& bytes) {
        const fs::path directory = m_root / target;
        fs::create_directories(directory);
        std::ofstream out(directory / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (bytes.empty() || !out) m_failed.push_back(target + "/" + name);
    }
    void Add(const std::string& target, const std::string& name, const std::string& text) {
        Add(target, name, Bytes(text.begin(), text.end()));
    }
    const std::vector<std::string>& Failed() const { return m_failed; }

private:
    fs::path m_root;
    std::vector<std::string> m_failed;
};

Bytes Counting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    return bytes;
}

Bytes Compressed(const Bytes& in) {
    KompakCompressor& compressor = KompakCompressor::GetSingleton();
    ICompressor::CompressResult result{};
    if (!compressor.Compress(in.data(), static_cast<uint32_t>(in.size()), &result, GetDefaultAllocator()))
        return {};
    const auto* data = static_cast<const uint8_t*>(result.pData);
    Bytes out(data, data + result.compressedSize);
    result.pAllocator->Free(result.pData, 0);
    result.pAllocator->Release();
    return out;
}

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
    const std::pair<BigFileKind, char> kinds[] = {
        {BigFileKind::Short, '4'}, {BigFileKind::BigF, '4'}, {BigFileKind::BigDigit, '3'}, {BigFileKind::Shp, 'S'}};
    int number = 0;
    for (const auto& [kind, fourth] : kinds) {
        BigFileWriter writer(kind, fourth);
        writer.Add("data\\a.txt", std::string_view("alpha")).Add("B.BIN", Counting(40)).Add(kLongName, "pad");
        if (number % 2 == 1) writer.Stamp('L', 231, 0x01020304);
        const Bytes bytes = writer.Build().bytes;
        const std::string name = "kind" + std::to_string(number++);
        corpus.Add("bigfile", name, bytes);
        corpus.Add("bigvfs", name, bytes);
    }
}

void LocaleSeeds(Corpus& corpus) {
    const std::vector<std::pair<uint16_t, uint16_t>> index = {{7, 0}, {9, 1}, {40000, 2}};
    const test::LocaleImage plain = test::WriteLocaleFile({{"Start", "Options", "Quit"}, {"Demarrer", "Options", "Quitter"}});
    const test::LocaleImage indexed =
        test::WriteLocaleFile({{"a", "bb", "ccc"}, {"x", "", "z"}, {"1", "2", "3"}}, &index);
    // Languages may share one table.
    test::LocaleImage shared = test::WriteLocaleFile({{"one", "two"}, {"uno", "dos"}, {}});
    test::PutU32(shared.bytes, 16 + 4 * 2, shared.tableOffsets[0]);
    for (const auto& [name, image] : {std::pair{"plain", &plain}, {"indexed", &indexed}, {"shared", &shared}}) {
        corpus.Add("loc", name, image->bytes);
        corpus.Add("locale", name, image->bytes);
    }
    const test::LocaleImage menu = test::WriteLocaleFile({{"Start", "Options"}, {"Demarrer", "Options FR"}});
    corpus.Add("lhs", "menu", test::WriteLhs(menu.bytes, {{0x1000, 0}, {0x2000, 1}}, {{0x4000, 0}, {0x4001, 1}}));
    corpus.Add("lhs", "empty-tables", test::WriteLhs(plain.bytes, {}, {}));
}

void ShapeSeeds(Corpus& corpus) {
    // x = -5 and y = 100 as 12-bit values, both attributes, no mip levels.
    const uint32_t packed = 0xFFB | 100u << 16 | 1u << 13 | 1u << 14;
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

void TokeniserSeeds(Corpus& corpus) {
    corpus.Add("tokeniser", "settings",
               "# settings\nwidth = 640 // pixels\nscale 1.5e2 0x1F true\n"
               "name \"Halden \\\"main\\\"\" <comment> hidden </comment>\n"
               "call(a, \"b, c\", g(d)) (1, 2, (3 4), \"e\")\n/* block\n comment */ end;\r\n");
    corpus.Add("tokeniser", "arrays", "1,2,3,4\n0.5, 1.25, -3, 4e1\n\"joined\" \"text\"\nalpha;beta,gamma\n");
}

Bytes Matrix() {
    QvMatrix* matrix = QvMatrixCreate();
    const QvV3d axis = {0.0f, 1.0f, 0.0f};
    const QvV3d move = {1.0f, 2.0f, 3.0f};
    QvMatrixRotate(matrix, &axis, 30.0f, qvCOMBINE_REPLACE);
    QvMatrixTranslate(matrix, &move, qvCOMBINE_POST);
    Bytes bytes = fuzz::WriteStream([&](QvStream* stream) { QvMatrixStreamWrite(matrix, stream); });
    QvMatrixDestroy(matrix);
    return bytes;
}

Bytes Camera() {
    QvCamera* camera = QvCameraCreate();
    const QvV2d window = {0.75f, 0.5f};
    QvCameraSetViewWindow(camera, &window);
    QvCameraSetFarClipPlane(camera, 500.0f);
    Bytes bytes = fuzz::WriteStream([&](QvStream* stream) { QvCameraStreamWrite(camera, stream); });
    QvCameraDestroy(camera);
    return bytes;
}

Bytes FrameList() {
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
    for (int32_t level = 0; level < QvRasterGetNumLevels(raster); ++level) {
        uint8_t* pixels = QvRasterLock(raster, level, qvRASTERLOCKWRITE);
        if (pixels == nullptr) break;
        for (int32_t i = 0; i < QvRasterGetStride(raster) * QvRasterGetHeight(raster); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7 + level);
        QvRasterUnlock(raster);
    }
    if (format & qvRASTERFORMATPAL8) {
        uint8_t* palette = QvRasterLockPalette(raster, qvRASTERLOCKWRITE);
        for (int32_t i = 0; palette != nullptr && i < 1024; ++i) palette[i] = static_cast<uint8_t>(255 - i);
        QvRasterUnlockPalette(raster);
    }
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
        _qvStringStreamWrite("a somewhat longer name than the buffer", stream);
    }));

    QvTexture* plain = Texture("stone", 4, 4, qvRASTERFORMAT8888);
    QvTexture* mipmapped = Texture("grass", 8, 4, qvRASTERFORMAT565 | qvRASTERFORMATMIPMAP);
    QvTexture* palettised = Texture("sky", 4, 2, qvRASTERFORMAT8888 | qvRASTERFORMATPAL8);
    QvTextureSetMaskName(plain, "stonemask");
    corpus.Add("texture", "named", fuzz::WriteStream([&](QvStream* stream) { QvTextureStreamWrite(plain, stream); }));
    for (const auto& [name, texture] : {std::pair{"plain", plain}, {"mipmapped", mipmapped}, {"palettised", palettised}}) {
        uint32_t size = 0;
        if (!_qvXbNativeTextureGetSize(&size, texture, 0)) continue;
        corpus.Add("nativetexture", name, fuzz::WriteStream([&, texture = texture](QvStream* stream) {
            _qvXbNativeTextureWrite(stream, texture, static_cast<int32_t>(size));
        }));
    }
    QvTexDictionary* dictionary = QvTexDictionaryCreate();
    for (QvTexture* texture : {plain, mipmapped, palettised}) QvTexDictionaryAddTexture(dictionary, texture);
    corpus.Add("texdictionary", "three", fuzz::WriteStream([&](QvStream* stream) {
        QvTexDictionaryStreamWrite(dictionary, stream);
    }));
    QvTexDictionaryDestroy(dictionary);

    fuzz::FuzzPluginObject object;
    corpus.Add("plugin", "extension", fuzz::WriteStream([&](QvStream* stream) {
        _qvPluginRegistryWriteDataChunks(fuzz::FuzzPluginRegistry(), stream, object.Get());
    }));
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
    static QxPipeline pipeline = {};
    pipeline.pluginId = 0x77;
    pipeline.pluginData = 0x1234;
    QpMaterialSetPipeline(dressed, &pipeline);
    corpus.Add("material", "plain", fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(plain, stream); }));
    corpus.Add("material", "textured", fuzz::WriteStream([&](QvStream* stream) { QpMaterialStreamWrite(dressed, stream); }));

    QpMaterialList list;
    _qpMaterialListInitialize(&list);
    for (QpMaterial* material : {plain, dressed, plain}) _qpMaterialListAppendMaterial(&list, material);
    corpus.Add("matlist", "repeats", fuzz::WriteStream([&](QvStream* stream) { _qpMaterialListStreamWrite(&list, stream); }));
    _qpMaterialListDeinitialize(&list);
    QpMaterialDestroy(plain);
    QpMaterialDestroy(dressed);

    QpLight* light = QpLightCreate(qpLIGHTSPOT);
    const QvRGBAReal warm = {1.0f, 0.5f, 0.25f, 1.0f};
    QpLightSetColor(light, &warm);
    QpLightSetRadius(light, 12.0f);
    QpLightSetConeAngle(light, 0.5f);
    corpus.Add("light", "spot", fuzz::WriteStream([&](QvStream* stream) { QpLightStreamWrite(light, stream); }));
    QpLightDestroy(light);

    // Strips and lists of a small grid over two of the list's materials.
    const QpMaterialList* materials = fuzz::WorldMaterials();
    for (uint32_t strips : {0u, 1u}) {
        QpBuildMesh* buildMesh = _qpBuildMeshCreate(8);
        for (uint16_t i = 0; i < 8; ++i) {
            const uint16_t base = static_cast<uint16_t>(i / 2 * 2);
            const uint16_t v[3] = {base, static_cast<uint16_t>(base + 1 + i % 2), static_cast<uint16_t>(base + 2)};
            _qpBuildMeshAddTriangle(buildMesh, materials->materials[i % 2], v[0], v[1], v[2], i % 2, 0, 0, 0);
        }
        QpMeshHeader* header = _qpMeshOptimise(buildMesh, strips);
        if (header == nullptr) {
            _qpBuildMeshDestroy(buildMesh);
            continue;
        }
        for (bool native : {false, true}) {
            Bytes bytes{native ? fuzz::meshInputNative : uint8_t{0}};
            const Bytes payload = fuzz::WriteStream([&](QvStream* stream) { _qpMeshWrite(header, native, stream, materials); });
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            corpus.Add("meshheader", std::string(strips ? "strips" : "lists") + (native ? "-native" : ""), bytes);
        }
        _qpMeshDestroy(header);
    }
}

// The fuzz plug-ins and the world, both registered before the engine opens.
void RegisterSeedExtensions() {
    fuzz::RegisterPlugins();
    fuzz::RegisterWorld();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
        return 2;
    }
    fuzz::InstallQuietHandlers();
    if (!fuzz::StartEngine(&RegisterSeedExtensions)) {
        std::fprintf(stderr, "fuzz_seeds: the engine did not start\n");
        return 1;
    }
    KompakCompressor compressor;
    Corpus corpus{fs::path(argv[1])};
    KompakSeeds(corpus);
    BigFileSeeds(corpus);
    LocaleSeeds(corpus);
    ShapeSeeds(corpus);
    TokeniserSeeds(corpus);
    EngineSeeds(corpus);
    WorldSeeds(corpus);
    fuzz::StopEngine();
    for (const std::string& seed : corpus.Failed()) std::fprintf(stderr, "fuzz_seeds: %s was not written\n", seed.c_str());
    return corpus.Failed().empty() ? 0 : 1;
}
