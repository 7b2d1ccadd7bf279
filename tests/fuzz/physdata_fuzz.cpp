// Physics data as a physics resource meets it: the first byte picks the
// format (even: binary, odd: XML), the rest is the data. Whatever is read is
// written back out in both formats (each world also saved whole) and released; refused data must create
// and leave nothing. Seeds: physgen's sample assets in both formats (the
// arena's storage mesh, materials and binding data among them).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/zuclasses.h"
#include "platform/physics/kitpacket.h"
#include "platform/physics/kitworld.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

namespace {

using namespace PhysicsKit;

void WriteBack(const PointerRegistry& objects, bool binary) {
    auto* out = new MemoryStreamWriter();
    PacketWriter* writer = binary ? static_cast<PacketWriter*>(new BinaryPacketWriter(out, true))
                                  : new XmlPacketWriter(out);
    WriteRegistry(*writer, objects);
    writer->Finish();
    writer->RemoveReference();
    out->RemoveReference();
}

// Every world read is saved again whole, as the debug library saves the game's.
void SaveWorlds(const PointerRegistry& objects) {
    std::vector<ReferencedObject*> all;
    objects.GetOwnObjects(all);
    for (const ReferencedObject* o : all) {
        if (!o->GetClass().IsA(World::s_class)) continue;
        auto* out = new MemoryStreamWriter();
        auto* writer = new XmlPacketWriter(out);
        std::vector<std::string> skipped;
        if (!WriteWorld(*writer, static_cast<const World&>(*o), "world", skipped)) fuzz::Fail("a read world could not be saved");
        writer->RemoveReference();
        out->RemoveReference();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = BaseSystem::Init();
    (void)started;
    if (size < 1) return 0;
    const bool binary = (data[0] & 1) == 0;
    {
        NameRegistry classes;
        RegisterZuClasses(classes);
        RegisterLayerClasses(classes);
        auto* objects = new PointerRegistry();
        auto* session = new ReadSession(classes, *objects);
        auto* stream = new MemoryStreamReader(data + 1, size - 1);
        PacketReader* reader;
        if (binary) {
            auto* b = new BinaryPacketReader(stream, *session, "fuzz");
            b->VerifyHeader();
            reader = b;
        } else {
            reader = new XmlPacketReader(stream, *session, "fuzz");
        }
        std::string error;
        const bool valid = reader->IsValid();
        const bool ok = session->ReadAll(*reader, error);
        if (valid && !ok) {
            const std::string what = "a stream that passed its checks failed to load: " + error;
            fuzz::Fail(what.c_str());
        }
        if (ok) {
            WriteBack(*objects, true);
            WriteBack(*objects, false);
            SaveWorlds(*objects);
        }
        reader->RemoveReference();
        stream->RemoveReference();
        objects->RemoveReference();
        delete session;  // after the registry: it keeps the tree codes alive
    }
    if (ReferencedObject::LiveObjectCount() != 0) fuzz::Fail("layer objects left alive");
    return 0;
}
