// Skinned vertices through the skin node: a 19,998-vertex atomic of
// separate triangles, four weights a vertex over eight bones, lit by two
// directional and two point lights (program key {4, 2, 2, 0}), drawn into a
// 1 x 1 camera on the software device, whose vertex machine runs the
// generated program once a vertex. Beside it, Mesa's softpipe through
// OSMesa running the same program as an ARB vertex program over the same
// vertices and constants into a 1 x 1 buffer (its interpreter, the peer),
// and, in a run of its own (see kLlvmpipeRun), llvmpipe on one thread
// (compiled programs: a ceiling, not an aim).
// Reported as vertices per second. Also the generation of one program, per
// key.
// Aims: the node on the machine matches softpipe; a key is generated in
// under 50 us.

#include <benchmark/benchmark.h>

// Has to stand before the GL headers: glext.h declares the prototypes of the ARB entry points,
// which RunMesa calls directly, when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/startedengine.h"
#include "platform/gfx/d3d.h"
#include "tools/models/qpbspworld.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace {

namespace gfx = platform::gfx;

constexpr int32_t kTriangles = 6666;
// No vertex is shared between triangles. The highest index, 19,997, still fits the 16-bit indices
// used in BuildAtomic.
constexpr int32_t kVertices = 3 * kTriangles;
constexpr uint32_t kBones = 8;
// The scene has to match this key with four weights a vertex and two lights of each type. The
// engine benchmark checks it after its first frame, and the peer's program text is requested with
// the same key.
constexpr uint32_t kKey = QpSkinXboxShaderKey(4, 2, 2, 0);
constexpr float kWeights[4] = {0.247f, 0.251f, 0.251f, 0.251f};  // packed bytes sum to 255

// The same vertices for both sides: positions in a unit box, unit normals.
struct Vertices {
    std::vector<float> positions, normals;
    // A fixed seed gives the same vertices in each run, so results can be compared. Changing the
    // order of the next() calls changes the whole set.
    Vertices() {
        uint32_t seed = 7;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly, so the result lies in [-0.5, 0.5).
            return float(seed >> 8) / float(1u << 24) - 0.5f;
        };
        for (int32_t v = 0; v < kVertices; ++v) {
            // The added 1 puts z in [0.5, 1.5), so the length is at least 0.5 and the division
            // below never meets zero.
            float n[3] = {next(), next(), next() + 1.0f};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int c = 0; c < 3; ++c) positions.push_back(next()), normals.push_back(n[c] / length);
        }
    }
};
// Built on the first call and kept until the process ends, so the vertex arrays handed to GL stay
// valid while it draws from them.
const Vertices& SharedVertices() {
    static const Vertices vertices;
    return vertices;
}

// The bone of influence j of vertex v: four neighbouring bones, wrapping at eight, so vertex 6
// uses 6, 7, 0 and 1. Both sides take their bones from here, which keeps their work the same.
uint32_t BoneOf(int32_t v, int32_t j) { return uint32_t(v + j) % kBones; }

// The engine side: world, lights, the skinned atomic and a 1 x 1 camera.
class SkinScene {
    static bool AttachPlugins() {
        return QpWorldPluginAttach() && QzAnimInitialize() && QpHAnimPluginAttach() && QpSkinPluginAttach();
    }
    // Made first and destroyed last: the engine outlives the scene.
    bench::StartedEngine engine{&bench::heapTable, AttachPlugins, 16u << 20};

public:
    // A step that fails clears started and leaves the rest unbuilt. Callers must check the flag
    // before drawing.
    SkinScene() {
        started = engine.started;
        if (!started) return;
        world = models::BspWorld(models::BspWorldSpec{});
        started = world != nullptr && BuildAtomic() && BuildCamera();
        if (!started) return;
        // The global holds a plain pointer to this scene's world, so the destructor clears it
        // before the world is destroyed.
        QVSRCGLOBAL(currentWorld) = reinterpret_cast<QvWorld*>(world);
        for (int i = 0; i < 2; ++i) AddLight(qpLIGHTDIRECTIONAL, {32, 40, 20}, 100);
        // At (32, 32.5, 31) and (33, 32.5, 31) these are about 1.1 and 1.5 units from the atomic's
        // centre, well within the radius of 4. Moved out of reach, they might no longer count
        // towards the key.
        for (int i = 0; i < 2; ++i) AddLight(qpLIGHTPOINT, {32.0f + float(i), 32.5f, 31.0f}, 4);
        _qvFrameSyncDirty();
    }
    // Lights, atomic and camera leave the world and drop their frames before they are destroyed.
    // Rasters and frames follow once their users are gone, and the world comes last.
    ~SkinScene() {
        QVSRCGLOBAL(currentWorld) = nullptr;
        for (QpLight* light : lights) {
            QpWorldRemoveLight(world, light);
            QpLightSetFrame(light, nullptr);
            QpLightDestroy(light);
        }
        if (atomic != nullptr) {
            QpWorldRemoveAtomic(world, atomic);
            QpAtomicSetFrame(atomic, nullptr);
            QpAtomicDestroy(atomic);
        }
        if (camera != nullptr) {
            QpWorldRemoveCamera(world, camera);
            QvCameraSetFrame(camera, nullptr);
            QvCameraDestroy(camera);
        }
        for (QvRaster* raster : rasters) QvRasterDestroy(raster);
        for (QvFrame* frame : frames) QvFrameDestroy(frame);
        if (world != nullptr) QpWorldDestroy(world);
    }
    // The update is closed even when the atomic could not be rendered, but not when it never
    // began.
    bool Frame() {
        if (QvCameraBeginUpdate(camera) == nullptr) return false;
        const bool drawn = QpAtomicRender(atomic) != nullptr;
        QvCameraEndUpdate(camera);
        return drawn;
    }

    bool started = false;
    QpWorld* world = nullptr;
    QpAtomic* atomic = nullptr;
    QvCamera* camera = nullptr;

private:
    // Makes a frame at the given place and records it in frames. The destructor frees it from
    // there, so whoever uses the frame only has to detach it.
    QvFrame* Frame(QvV3d at) {
        QvFrame* frame = frames.emplace_back(QvFrameCreate());
        QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
        return frame;
    }
    bool BuildAtomic() {
        const Vertices& shared = SharedVertices();
        QpGeometry* geometry =
            QpGeometryCreate(kVertices, kTriangles, qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYLIT);
        QpMaterial* material = QpMaterialCreate();
        if (geometry == nullptr || material == nullptr) return false;
        QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
        for (int32_t v = 0; v < kVertices; ++v) {
            target->verts[v] = {shared.positions[3 * v], shared.positions[3 * v + 1], shared.positions[3 * v + 2]};
            target->normals[v] = {shared.normals[3 * v], shared.normals[3 * v + 1], shared.normals[3 * v + 2]};
        }
        QpTriangle* triangles = QpGeometryGetTriangles(geometry);
        for (int32_t t = 0; t < kTriangles; ++t) {
            // Triangle t takes three vertices in a row: triangle 2 uses 6, 7 and 8.
            QpGeometryTriangleSetVertexIndices(geometry, &triangles[t], uint16_t(3 * t), uint16_t(3 * t + 1),
                                               uint16_t(3 * t + 2));
            QpGeometryTriangleSetMaterial(geometry, &triangles[t], material);
        }
        QpMaterialDestroy(material);
        QvSphere sphere;
        // Computed from the stored positions, so it has to come after the loop that fills them.
        QpMorphTargetCalcBoundingSphere(target, &sphere);
        QpMorphTargetSetBoundingSphere(target, &sphere);
        if (QpGeometryUnlock(geometry) == nullptr) return false;
        std::vector<QpSkinMatrixWeights> weights(kVertices, {kWeights[0], kWeights[1], kWeights[2], kWeights[3]});
        std::vector<uint32_t> indices(kVertices);
        // Packs four bone numbers into one word, influence 0 in the lowest byte. Vertex 6 with
        // bones 6, 7, 0 and 1 gives 0x01000706. The words start at zero, which the OR relies on.
        for (int32_t v = 0; v < kVertices; ++v)
            for (int32_t j = 0; j < 4; ++j) indices[size_t(v)] |= BoneOf(v, j) << (8 * j);
        std::vector<QvMatrix> identity(kBones);
        for (QvMatrix& m : identity) QvMatrixSetIdentity(&m);
        QpSkin* skin = QpSkinCreate(kVertices, kBones, weights.data(), indices.data(), identity.data());
        atomic = QpAtomicCreate();
        QpAtomicSetGeometry(atomic, geometry, 0);
        // Drops the local reference only: the atomic holds the geometry by now, which is why the
        // pointer can still be used on the next line. Moving this above QpAtomicSetGeometry would
        // break that.
        QpGeometryDestroy(geometry);
        if (skin == nullptr || QpSkinGeometrySetSkin(geometry, skin) == nullptr) return false;
        QpSkinAtomicSetType(atomic, qpSKINTYPEGENERIC);
        QpAtomicSetFrame(atomic, Frame({32, 32, 32}));
        QpWorldAddAtomic(world, atomic);
        return true;
    }
    bool BuildCamera() {
        camera = QvCameraCreate();
        QvRaster* colour = rasters.emplace_back(QvRasterCreate(1, 1, 0, qvRASTERTYPECAMERA));
        // No depth buffer: the device makes none as small as 1 x 1, and a
        // 1 x 1 target has nothing to sort.
        if (camera == nullptr || colour == nullptr) return false;
        // The atomic's vertices span z from 31.5 to 32.5, so they lie 2 to 3 units along z from
        // this camera, between the clip planes at 0.5 and 200.
        QvCameraSetFrame(camera, Frame({32, 32, 29.5f}));
        QvCameraSetRaster(camera, colour);
        QvCameraSetNearClipPlane(camera, 0.5f);
        QvCameraSetFarClipPlane(camera, 200.0f);
        QpWorldAddCamera(world, camera);
        return true;
    }
    void AddLight(int32_t type, QvV3d at, float radius) {
        QpLight* light = QpLightCreate(type);
        QpLightSetRadius(light, radius);
        QpLightSetFrame(light, Frame(at));
        QpWorldAddLight(world, light);
        lights.push_back(light);
    }

    // What the destructor has to release. The helpers add to these lists as they create objects.
    std::vector<QpLight*> lights;
    std::vector<QvRaster*> rasters;
    std::vector<QvFrame*> frames;
};

void BM_SkinNodeVertexMachine(benchmark::State& state) {
    SkinScene scene;
    // This frame is drawn before timing starts, and it also leaves behind the shader record that
    // is examined next.
    if (!scene.started || !scene.Frame()) {
        state.SkipWithError("the skinned scene could not be drawn");
        return;
    }
    const VertexShaderDesc* last = nullptr;
    _qpSkinXboxGetShaderCache(nullptr, &last);
    // With another key the node would be running a different program from the one given to Mesa,
    // and the two rates could not be compared.
    if (last == nullptr || last->key != kKey) {
        state.SkipWithError("the atomic did not draw with key {4, 2, 2, 0}");
        return;
    }
    for (auto _ : state)
        if (!scene.Frame()) {
            state.SkipWithError("a frame was not drawn");
            break;
        }
    // Counts vertices, not frames, so the reported rate is the frame rate times 19,998.
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_SkinNodeVertexMachine)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the peer

// The program's text in ARB vertex-program form: registers renamed,
// constants offset into one array, oPos kept in r12 (which the text reads
// back) and written at the end, swizzles widened to one or four letters.
std::string ArbText(const std::string& text) {
    static const std::regex constant(R"(c\[([^\]]*)\])");
    static const std::regex input(R"(\bv(\d+))");
    // Matches swizzles of two or three letters. Those of one or four are already valid ARB and
    // stay as they are.
    static const std::regex swizzle(R"(\.([xyzw]{2,3})\b)");
    std::string body;
    std::istringstream lines(text);
    std::string line;
    // Repeats the last letter until there are four, so .xy becomes .xyyy and .xyz becomes .xyzz. A
    // destination is returned unchanged, because its letters are a write mask, where a repeated
    // letter is not allowed.
    auto widen = [](const std::string& operand, bool destination) {
        if (destination) return operand;
        std::string out;
        std::sregex_iterator end;
        size_t at = 0;
        for (std::sregex_iterator m(operand.begin(), operand.end(), swizzle); m != end; ++m) {
            std::string letters = (*m)[1];
            while (letters.size() < 4) letters += letters.back();
            out += operand.substr(at, size_t(m->position()) - at) + "." + letters;
            at = size_t(m->position() + m->length());
        }
        return out + operand.substr(at);
    };
    while (std::getline(lines, line)) {
        size_t start = 0;
        while (start < line.size()) {
            // Instructions paired on one line are separated by two bars. They are written out one
            // after the other, in the order of the text.
            size_t bar = line.find("||", start);
            std::string op = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            start = bar == std::string::npos ? line.size() : bar + 2;
            // Constants: c[a + b ...] summed, a0.x kept relative.
            std::string out;
            std::sregex_iterator end;
            size_t at = 0;
            for (std::sregex_iterator m(op.begin(), op.end(), constant); m != end; ++m) {
                std::string inside = (*m)[1];
                bool relative = inside.find("a0.x") != std::string::npos;
                if (relative) inside.replace(inside.find("a0.x"), 4, "0");
                int sum = 0;
                std::string number;
                int sign = 1;
                for (size_t i = 0; i <= inside.size(); ++i) {
                    // A plus sign is imagined after the last character, so that the final number
                    // is added to the sum too.
                    const char ch = i < inside.size() ? inside[i] : '+';
                    if (std::isdigit(static_cast<unsigned char>(ch))) number += ch;
                    if ((ch == '+' || ch == '-') && !number.empty()) {
                        sum += sign * std::atoi(number.c_str());
                        number.clear();
                        sign = 1;
                    }
                    // Comes after the number before it has been added, so a minus both ends that
                    // number and negates the next. For "-96 + 4" the sum is -92.
                    if (ch == '-') sign = -sign;
                }
                // Registers run from -96 to 95 and the ARB array from 0 to 191, so -96 becomes 0
                // and -92 becomes 4. NodeConstants reads the registers in the same order, starting
                // at -96.
                const int index = sum + 96;
                out += op.substr(at, size_t(m->position()) - at) +
                       (relative ? "c[A0.x + " + std::to_string(index) + "]" : "c[" + std::to_string(index) + "]");
                at = size_t(m->position() + m->length());
            }
            out += op.substr(at);
            // Input vN becomes generic attribute N, the numbers under which RunMesa binds its
            // arrays.
            out = std::regex_replace(out, input, "vertex.attrib[$1]");
            // Position goes to r12 because ARB results cannot be read back, while the program text
            // may do so. The search goes on behind each replacement, so inserted text is not
            // scanned again.
            for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                     {"oPos", "r12"}, {"oD0", "result.color"}, {"oFog", "result.fogcoord"}, {"oT0", "result.texcoord[0]"},
                     {"oT1", "result.texcoord[1]"}, {"a0.x", "A0.x"}, {"- c", "-c"}})
                for (size_t p = out.find(from); p != std::string::npos; p = out.find(from, p + to.size()))
                    out.replace(p, from.size(), to);
            std::istringstream words(out);
            std::string name;
            words >> name;
            std::string rest;
            std::getline(words, rest);
            if (name.empty()) continue;
            // ARB vertex programs have no clamped reciprocal. The plain one gives the same value
            // wherever the clamp would not act.
            if (name == "rcc") name = "rcp";
            // ARB loads the address register with ARL, not MOV. The register must stand before the
            // first comma, so a move that merely reads a constant through it stays a MOV. "mov
            // a0.x, v2.x" ends up as "ARL A0.x, vertex.attrib[2].x;".
            if (name == "mov" && rest.find("A0.x") != std::string::npos && rest.find("A0.x") < rest.find(',')) name = "arl";
            // Destination first, then the sources widened.
            const size_t comma = rest.find(',');
            std::string converted = widen(rest.substr(0, comma), true) + widen(rest.substr(comma), false);
            for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            body += name + converted + ";\n";
        }
    }
    // Array c is bound to the environment parameters that RunMesa fills. The closing MOV copies
    // the finished position from r12 to the real output.
    return "!!ARBvp1.0\nPARAM c[192] = { program.env[0..191] };\n"
           "TEMP r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12;\nADDRESS A0;\n" +
           body + "MOV result.position, r12;\nEND\n";
}

// The constants the node loads, made on the engine side once.
std::vector<float> NodeConstants() {
    SkinScene scene;
    std::vector<float> c(192 * 4, 0.0f);
    if (!scene.started || !scene.Frame()) return {};
    // The wide mode is needed to reach the registers below zero. The 96-constant mode is set again
    // after the read.
    gfx::D3DDevice_SetShaderConstantMode(gfx::D3DSCM_192CONSTANTS);
    gfx::D3DDevice_GetVertexShaderConstant(-96, c.data(), 192);
    gfx::D3DDevice_SetShaderConstantMode(gfx::D3DSCM_96CONSTANTS);
    return c;
}

struct PeerProgram {
    std::string arb;
    std::vector<float> constants;
};
// Made on the first call and kept for the process, a failed result included. RunMesa calls it
// before its timed loop, so building the engine scene is not measured.
const PeerProgram& Peer() {
    static const PeerProgram peer = [] {
        PeerProgram p;
        p.constants = NodeConstants();
        p.arb = ArbText(_qpSkinXboxShaderProgramText(kKey));
        return p;
    }();
    return peer;
}

// Sets up a context on the named driver, loads the translated program, constants and vertices, and
// times the draws. Anything that goes wrong on the way skips the benchmark with a message.
void RunMesa(benchmark::State& state, const char* driver) {
    const PeerProgram& peer = Peer();
    if (peer.constants.empty() || peer.arb.empty()) {
        state.SkipWithError("the node's constants or program text could not be had");
        return;
    }
    // Both variables have to be set before the context is created, as Mesa reads them when it
    // starts its driver. Zero threads makes llvmpipe rasterise on the calling thread.
    setenv("GALLIUM_DRIVER", driver, 1);
    setenv("LP_NUM_THREADS", "0", 1);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    // One RGBA pixel, the whole colour buffer. OSMesa draws straight into this memory, so it has
    // to live as long as the context is in use.
    uint8_t pixel[4] = {};
    if (context == nullptr || !OSMesaMakeCurrent(context, pixel, GL_UNSIGNED_BYTE, 1, 1)) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    // Copied into a string because it is still needed for the label after the context has been
    // destroyed.
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Asking for a driver does not prove it is the one running. Without this check the rate could
    // be reported for the wrong renderer.
    if (renderer.find(driver) == std::string::npos) {
        state.SkipWithError(("OSMesa runs " + renderer).c_str());
        OSMesaDestroyContext(context);
        return;
    }
    GLuint program = 0;
    glGenProgramsARB(1, &program);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
    glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(peer.arb.size()), peer.arb.c_str());
    // GL sets the position to -1 when the program was accepted. Other values give the place of the
    // error, and its text is read before the context goes.
    GLint error = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &error);
    if (error != -1) {
        state.SkipWithError(reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB)));
        OSMesaDestroyContext(context);
        return;
    }
    glEnable(GL_VERTEX_PROGRAM_ARB);
    for (GLuint i = 0; i < 192; ++i) glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, i, &peer.constants[4 * i]);
    const Vertices& shared = SharedVertices();
    std::vector<float> weights, offsets;
    for (int32_t v = 0; v < kVertices; ++v)
        for (int32_t j = 0; j < 4; ++j) {
            // Rounds each weight to the byte value it has when packed: 0.247 * 255 + 0.5 = 63.485
            // gives 63, and 0.251 gives 64. 63 + 3 * 64 = 255, so the weights still add up to one.
            weights.push_back(float(int(kWeights[j] * 255.0f + 0.5f)) / 255.0f);
            // The program adds this to a constant index, and a bone takes three constants, so bone
            // 5 starts at offset 15.
            offsets.push_back(float(3 * BoneOf(v, j)));
        }
    // These are client arrays, read from this memory at each draw, so the vectors must not change
    // or go away before the loop ends.
    glVertexAttribPointerARB(0, 3, GL_FLOAT, GL_FALSE, 0, shared.positions.data());
    glVertexAttribPointerARB(1, 4, GL_FLOAT, GL_FALSE, 0, weights.data());
    glVertexAttribPointerARB(2, 4, GL_FLOAT, GL_FALSE, 0, offsets.data());
    glVertexAttribPointerARB(3, 3, GL_FLOAT, GL_FALSE, 0, shared.normals.data());
    for (GLuint i = 0; i < 4; ++i) glEnableVertexAttribArrayARB(i);
    // The random triangles face either way, so culling is turned off explicitly.
    glDisable(GL_CULL_FACE);
    for (auto _ : state) {
        glDrawArrays(GL_TRIANGLES, 0, kVertices);
        // Waits until the draw is finished, so its work falls within the iteration that issued it.
        glFinish();
    }
    glDeleteProgramsARB(1, &program);
    OSMesaDestroyContext(context);
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
    state.SetLabel(renderer);
}

// OSMesa takes its driver once a process, from GALLIUM_DRIVER: softpipe
// unless the run asks for llvmpipe (GALLIUM_DRIVER=llvmpipe bench_skin
// --benchmark_filter=Llvmpipe), whose case is then the only Mesa one.
const bool kLlvmpipeRun = [] {
    // Runs while the globals are initialised, before main, so the case is registered before the
    // benchmarks are listed and run. An unset variable or any value other than llvmpipe selects
    // softpipe, and just one of the two cases is registered.
    const char* driver = std::getenv("GALLIUM_DRIVER");
    const bool llvmpipe = driver != nullptr && std::strcmp(driver, "llvmpipe") == 0;
    if (llvmpipe)
        benchmark::RegisterBenchmark("BM_SkinLlvmpipeOneThread", [](benchmark::State& s) { RunMesa(s, "llvmpipe"); })
            ->Unit(benchmark::kMillisecond);
    else
        benchmark::RegisterBenchmark("BM_SkinSoftpipe", [](benchmark::State& s) { RunMesa(s, "softpipe"); })
            ->Unit(benchmark::kMillisecond);
    return llvmpipe;
}();

// ------------------------------------------------------------ generation

void BM_SkinShaderGeneration(benchmark::State& state) {
    // Generation needs a started engine but no world, atomic or camera, so no scene is built here.
    bench::StartedEngine engine;
    if (!engine.started) {
        state.SkipWithError("no engine");
        return;
    }
    _qpSkinXboxInitShaders();
    for (auto _ : state) {
        // Calls the generator directly instead of drawing, so a program is made anew in each
        // iteration. The caller owns it and frees it with QvFree, and that free is part of the
        // measured time.
        uint32_t* program = _qpSkinXboxGenerateShader(kKey);
        if (program == nullptr) {
            state.SkipWithError("the key's program could not be made");
            break;
        }
        benchmark::DoNotOptimize(program);
        QvFree(program);
    }
    // Also reached when generation failed, because the loop is left with break. It pairs with the
    // init call above and has to run while the engine is still up.
    _qpSkinXboxDestroyShaders();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SkinShaderGeneration)->Unit(benchmark::kMicrosecond);

}  // namespace
