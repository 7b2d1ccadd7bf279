// The sample data set's files and the swap that writes a root.
#include "tools/make_sample_data/sampledata.h"

#include "tools/make_sample_data/samplechunks.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/guid.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/simmanager/simmanager.h"
#include "system/gameflowdatabase.h"
#include "tools/flowwriter/flowwriter.h"
#include "tools/models/meshresource.h"
#include "tools/models/qpmodels.h"
#include "tools/physgen/physgen.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/bigfilewriter.h"
#include "tools/streamwriter/bspwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/lebytes.h"
#include "tools/streamwriter/occwriter.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpbinworld.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"

namespace sampledata {
namespace detail {

// samplechunks.h declares this name extern, and that earlier declaration gives the const external
// linkage; on its own, a const at namespace scope would be visible in this file only.
const char* const kSystemCommands = "CSystemCommands";

// The first three rows are the unit axes and the fourth is the position, so a caller's x, y and z
// land in the last row unchanged.
Bytes Placement(float x, float y, float z) {
    const float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
    return test::MatrixRowsBytes(rows);
}

Bytes Create(const test::AttributePacketBuilder& packet) { return packet.CreationPayload(0); }

// Takes the packet by value, so the caller's packet stays as it was. The section is opened even
// when both pointers are null; each command is added only for a pointer that is given. The start
// waypoint passes no resource, the world entity no placement.
test::AttributePacketBuilder Placed(test::AttributePacketBuilder packet, const Guid* resource, const float* place) {
    packet.Section(kSystemCommands);
    if (resource != nullptr)
        packet.Command(CSystemCommands::CMD_ResourceId, test::GuidBytes(*resource).data(), CSystemCommands::GUID_SIZE);
    // The matrix bytes are a temporary that lives only to the end of this statement, so the
    // pointer must not be kept for later use.
    if (place != nullptr)
        packet.Command(CSystemCommands::CMD_LoadMatrix, Placement(place[0], place[1], place[2]).data(),
                       CSystemCommands::MATRIX_SIZE);
    return packet;
}

Bytes EmbeddedAsset(const char* name, const Guid& id, const char* type, const Bytes& data) {
    test::AssetChunkFields fields;
    fields.name = name;
    fields.id = id;
    fields.type = type;
    return test::ChunkStreamBuilder()
        .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
               test::EmbeddedAssetPayload(fields, std::string(data.begin(), data.end())))
        .Bytes();
}

// Empty bytes stand for failure here, whether the stream did not open or the writer returned
// false; callers test for that instead of a separate flag.
Bytes WrittenBy(const std::function<bool(QvStream*)>& write) {
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    if (stream == nullptr) return {};
    const bool written = write(stream);
    QvMemoryBlock block = {nullptr, 0};
    // Closing hands over the memory the stream has grown, so the block is read only after this
    // call. From here it belongs to this function and is freed below even when the write was
    // refused.
    QvStreamClose(stream, &block);
    Bytes bytes;
    if (written) bytes.assign(block.base, block.base + block.size);
    QvFree(block.base);
    return bytes;
}

Bytes EmptyWorldBytes(const QvBBox& box) {
    QpWorld* world = QpWorldCreate(&box);
    if (world == nullptr) return {};
    Bytes bytes = WrittenBy([&](QvStream* stream) { return QpWorldStreamWrite(world, stream) != nullptr; });
    // Reached after a refused write too, so the world is released on both outcomes and the caller
    // sees only the bytes.
    QpWorldDestroy(world);
    return bytes;
}

Bytes FlowSettingsStream(const Guid& id, const std::vector<Bytes>& more) {
    const Bytes settings = Create(test::AttributePacketBuilder()
                                      .Create("GameFlowManager")
                                      .Instance(id)
                                      .Section("GameFlowManager")
                                      .Text(0, "FlowLevelDone")
                                      .Text(1, "FlowLevelRestart"));
    test::ChunkStreamBuilder chunks;
    // The flow manager's entity goes ahead of the caller's chunks, which follow in the order
    // given.
    chunks.Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, settings);
    for (const Bytes& raw : more) chunks.Raw(raw);
    return test::StreamFileWriter().AddStored(chunks.Bytes()).Build().bytes;
}

}  // namespace detail
namespace {

using namespace detail;
namespace fs = std::filesystem;

constexpr const char* kArchiveName = "HALDEN.ZPK";
// Half a unit up puts a unit cube's underside at y = 0, the floor of the world's box.
constexpr float kCubePlace[3] = {0.0f, 0.5f, 0.0f};
constexpr float kStartPlace[3] = {0.0f, 0.0f, -5.0f};

// The cube and the zone's boxes carry shaded faces, so that each reads as a
// solid rather than a flat white shape.
Bytes CubeBytes() {
    QpClump* cube = models::UnitCubeClump(models::kCubeFaceShades);
    if (cube == nullptr) return {};
    Bytes bytes = models::MeshResourceBytes(cube, "cube");
    QpClumpDestroy(cube);
    return bytes;
}

// The zone's mesh: one prelit unit cube per box, each on its own frame
// under the clump's root, added in the boxes' order.
Bytes ZoneMeshBytes() {
    // Gives empty bytes if an engine object cannot be made, which DemoLevel reports as a refused
    // zone mesh.
    QpMaterial* material = QpMaterialCreate();
    QpClump* clump = QpClumpCreate();
    QvFrame* root = QvFrameCreate();
    if (material == nullptr || clump == nullptr || root == nullptr) return {};
    QpClumpSetFrame(clump, root);
    bool made = true;
    for (const auto& centre : kZoneBoxes) {
        QpGeometry* geometry = models::UnitCubeGeometry(material, models::kCubeFaceShades);
        QpAtomic* atomic = QpAtomicCreate();
        QvFrame* frame = QvFrameCreate();
        made = made && geometry != nullptr && atomic != nullptr && frame != nullptr;
        if (!made) break;
        const QvV3d at = {centre[0], centre[1], centre[2]};
        // Replacing the frame's matrix leaves a pure translation, so each box's position is held
        // by its frame and the cube's vertices stay around their own origin.
        QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
        QvFrameAddChild(root, frame);
        QpAtomicSetFrame(atomic, frame);
        QpAtomicSetGeometry(atomic, geometry, 0);
        // The atomic has its own hold on the geometry by now, so this gives up only the one taken
        // when it was made.
        QpGeometryDestroy(geometry);
        QpClumpAddAtomic(clump, atomic);
    }
    // Released after the loop because each box's geometry is built with this same material.
    QpMaterialDestroy(material);
    // A mesh short of a box would no longer match the zone tree, which lists them all, so nothing
    // is written unless each one was made.
    Bytes bytes = made ? models::MeshResourceBytes(clump, "zone") : Bytes{};
    QpClumpDestroy(clump);
    return bytes;
}

// One zone over the world's box: a single leaf listing every box, whose
// occluder list is empty (the wall stands in front of the boxes; from
// inside this zone it hides none of them).
Bytes ZoneTreeBytes() {
    // Runs through the same table as ZoneMeshBytes, so box n of the tree is atomic n of the mesh.
    // A centre of (2, 0.5, 3) would give a box from (1.5, 0, 2.5) to (2.5, 1, 3.5). Change the
    // size or order in both functions together.
    std::vector<test::BspWriter::Box> boxes;
    for (const auto& c : kZoneBoxes)
        boxes.push_back({c[0] - 0.5f, c[1] - 0.5f, c[2] - 0.5f, c[0] + 0.5f, c[1] + 0.5f, c[2] + 0.5f});
    test::BspWriter zone = test::BspWriter::SingleLeaf(kZoneMesh, {-10.0f, 0.0f, -10.0f, 10.0f, 10.0f, 10.0f}, boxes);
    zone.hasOccluderSet = true;
    zone.guidLists = {0};
    zone.occluderGuids = {0};
    zone.nodes[0].occluderList = 0;
    return zone.Build();
}

Bytes OccluderTableBytes() {
    test::OccTableWriter table;
    // The corners run from low to high: a wall 8 wide, 3 high and half a unit thick, its near face
    // at z = 4 as seen from the start place at z = -5.
    table.Add(kWallOccluder, test::OccTableWriter::AABox({-4.0f, 0.0f, 4.0f}, {4.0f, 3.0f, 4.5f}));
    return table.Build();
}

// Map demoA's level stream: its world, the world's entity, the cube and an
// entity drawing it, its occluder table, the zone's mesh of boxes with its
// zone tree and the entity showing it, the start waypoint and the opening
// cinematic.
bool DemoLevel(Bytes* out, std::string* error) {
    // This box names its upper corner first, unlike the zone's and the occluder's, which start
    // with the lower one. It spans the same volume as the zone.
    const Bytes world = EmptyWorldBytes({{10.0f, 10.0f, 10.0f}, {-10.0f, 0.0f, -10.0f}});
    const Bytes cube = CubeBytes();
    const Bytes zone = ZoneMeshBytes();
    // All three are built before the check, and the message names the first that is empty in the
    // order world, cube, zone. The output is not touched on failure.
    if (world.empty() || cube.empty() || zone.empty()) {
        *error = world.empty() ? "the engine refused to write the world"
                 : cube.empty() ? "the engine refused to write the cube"
                                : "the engine refused to write the zone mesh";
        return false;
    }
    using Packet = test::AttributePacketBuilder;
    const Packet worldEntity = Packet().Create("CEntity").Instance(kWorldEntity);
    const Packet cubeEntity = Packet().Create("Entity").Instance(kCubeEntity).CreationFlags(kCreateAtOnce);
    const Packet zoneEntity = Packet().Create("MeshBehavior").Instance(kZoneEntity).CreationFlags(kCreateAtOnce);
    // The zone's entity sits at the origin because the box positions are already in the mesh's
    // frames; any other placement would shift the drawn boxes away from the zone tree's.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const Packet start = Packet().Create("WayPoint").Instance(kStartWayPoint).Section("WayPoint").Text(0, "start");
    // Order matters: each resource comes before the entity that is made from it, and the zone's
    // mesh before the tree that refers to it by id.
    test::ChunkStreamBuilder chunks =
        test::ChunkStreamBuilder()
            .Raw(EmbeddedAsset("demoA_world", kWorldResource, "qvID_WORLD", world))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(Placed(worldEntity, &kWorldResource, nullptr)))
            .Raw(EmbeddedAsset("cube", kCubeResource, "TOVU_MESH", cube))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(Placed(cubeEntity, &kCubeResource, kCubePlace)))
            .Raw(EmbeddedAsset("demoA_occluders", kOccluderTable, "OCC", OccluderTableBytes()))
            .Raw(EmbeddedAsset("zone", kZoneMesh, "TOVU_MESH", zone))
            .Raw(EmbeddedAsset("demoA_zone", kZoneTree, "BSP", ZoneTreeBytes()))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(Placed(zoneEntity, &kZoneMesh, origin)))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(Placed(start, nullptr, kStartPlace)));
    for (const Bytes& raw : CinematicChunks()) chunks.Raw(raw);
    *out = test::StreamFileWriter().AddKompak(chunks.Bytes()).Build().bytes;
    return true;
}

Bytes Flow() {
    FlowFileWriter flow;
    const FlowFileWriter::Ref title = flow.AddEntry(eENTRY_TYPE_SCREEN, "Title");
    // Folder and stream name together must give the path under which LevelFiles stores the level,
    // maps/demoA/demoA.str, and agree with the line in map.txt.
    const FlowFileWriter::Ref demo = flow.AddMap("Demo A", "maps\\demoA", "demoA.str");
    flow.SetRootMenu(flow.AddMenu("Main", {title, demo}));
    return flow.Write();
}

// Copies the characters without the terminating zero, so the file ends with the text itself.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

bool WriteFile(const fs::path& path, const Bytes& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // The error code is tested rather than the call's result, which is also false when the
    // directory already exists.
    if (ec) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a write that fails only at that point still
    // counts. A file that did not open has failed already and ends up false as well.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

std::vector<SampleFile> LevelFiles(std::string* error) {
    Bytes level;
    if (!DemoLevel(&level, error)) return {};
    std::vector<SampleFile> audio;
    Bytes audioConfig, frontEndAudio, levelAudio;
    // The sound comes back in two forms: loose stream files in the list, and three runs of chunks
    // that are wrapped below into the front end's two streams and demoA's shared stream.
    if (!AudioFiles(&audio, &audioConfig, &frontEndAudio, &levelAudio, error)) return {};
    std::vector<SampleFile> files = {
        {"flow/flow.flo", Flow()},
        {"frontend/GlobalFolder.str", test::StreamFileWriter().AddStored(audioConfig).Build().bytes},
        {"frontend/frontend.str", test::StreamFileWriter().AddStored(frontEndAudio).Build().bytes},
        {"maps/demoA/GlobalFolder.str", FlowSettingsStream(kFlowSettings, {levelAudio})},
        {"maps/demoA/demoA.str", level},
        {kFrontEndPadScript, Text(FrontEndPadScript().c_str())},
        {"map.txt", Text("* demoA /FOLDER maps\\demoA /STREAMLIST demoA.str\r\n"
                         "demoB /FOLDER maps\\demoB /STREAMLIST demoB.str\r\n")},
    };
    files.insert(files.end(), audio.begin(), audio.end());
    return files;
}

bool ReadFromDisc(const std::string& path) {
    // A match at position 0 only makes this a prefix test: "fonts/a" passes, "maps/fonts/a" does
    // not. Paths must be relative to the root and use forward slashes.
    for (const char* directory : {"fonts/", "movies/", "audiostreams/", "pads/"})
        if (path.rfind(directory, 0) == 0) return true;
    return false;
}

std::vector<SampleFile> SampleFiles(const std::string& fontSources, std::string* error) {
    std::vector<SampleFile> files = LevelFiles(error);
    // An empty list is the failure signal all the way up to the tool's main, with the reason in
    // the error string.
    if (files.empty()) return {};
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        Bytes binary;
        std::string reason;
        if (!physgen::Convert(sample.xml, 1, sample.name.c_str(), binary, reason)) {
            *error = "physics sample " + sample.name + ": " + reason;
            return {};
        }
        files.push_back({"physics/" + sample.name + ".xml", sample.xml});
        files.push_back({"physics/" + sample.name + ".hko", binary});
    }
    if (!DemoBFiles(fontSources, &files, error) || !MovieFiles(&files, error)) return {};
    return files;
}

bool FontFiles(const std::string& directory, std::vector<SampleFile>* files, std::string* error) {
    std::error_code ec;
    std::vector<fs::path> found;
    // If the directory cannot be opened, the iterator starts at its end and the loop is skipped,
    // leaving the reason in the error code. Subdirectories are passed over, not searched.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec))
        if (entry.is_regular_file(ec)) found.push_back(entry.path());
    if (ec || found.empty()) {
        *error = "no fonts in " + directory + (ec ? ": " + ec.message() : "");
        return false;
    }
    // A directory is listed in no set order; sorting keeps the order of the files, and so of the
    // archive built from them, the same from run to run.
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
        std::ifstream in(path, std::ios::binary);
        Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad() || !in.is_open()) {
            *error = "cannot read the font file " + path.string();
            return false;
        }
        files->push_back({"fonts/" + path.filename().string(), std::move(bytes)});
    }
    return true;
}

// Returns the archive as a list of one file, so that WriteRoot can treat it like any other root
// and the caller can append the loose copies.
std::vector<SampleFile> ArchiveRoot(const std::vector<SampleFile>& files) {
    test::BigFileWriter archive(test::BigFileKind::BigF);
    for (const SampleFile& file : files) {
        std::string name = file.path;
        for (char& c : name)
            if (c == '/') c = '\\';
        archive.Add(name, file.bytes);
    }
    return {{kArchiveName, archive.Build().bytes}};
}

// Builds the whole root beside the target and swaps it in by renaming, so a failed write leaves
// the previous root in place and files dropped from the set do not linger. The list needs at least
// one file, since writing a file is what creates the new directory.
bool WriteRoot(const std::string& root, const std::vector<SampleFile>& files, std::string* error) {
    const fs::path target(root);
    // For a target sample_data these are sample_data.new and sample_data.old, in the same parent
    // directory, so the swap is a rename and not a copy.
    const fs::path fresh = target.string() + ".new";
    const fs::path old = target.string() + ".old";
    std::error_code ec;
    // Left by a run that stopped half-way: never part of a root.
    fs::remove_all(fresh, ec);
    fs::remove_all(old, ec);
    for (const SampleFile& file : files) {
        if (WriteFile(fresh / file.path, file.bytes)) continue;
        *error = "cannot write " + (target / file.path).string();
        fs::remove_all(fresh, ec);
        return false;
    }
    const bool hadRoot = fs::exists(target, ec);
    if (hadRoot) {
        // The old root is moved aside, not deleted, so that it can be put back if the next rename
        // fails.
        fs::rename(target, old, ec);
        if (ec) {
            *error = "cannot move the old root " + target.string() + " aside: " + ec.message();
            fs::remove_all(fresh, ec);
            return false;
        }
    }
    fs::rename(fresh, target, ec);
    if (ec) {
        *error = "cannot put the new root in place at " + target.string() + ": " + ec.message();
        // A separate code for the clean-up, whose own result does not change the outcome: the
        // failure is already described in the message.
        std::error_code ignored;
        if (hadRoot) fs::rename(old, target, ignored);
        fs::remove_all(fresh, ignored);
        return false;
    }
    // The old root goes only once the new one is in place. A failure here is not reported, and the
    // next run tries the removal again at its start.
    fs::remove_all(old, ec);
    return true;
}

}  // namespace sampledata
