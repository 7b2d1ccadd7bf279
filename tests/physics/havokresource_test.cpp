/*
 * Drives the physics resource handler with data held in memory and checks what it loads, refuses,
 * clones, puts into the world and releases. Bytes go through a memory stream into Load and come
 * back as a header, whose objects are then looked up by name. The fixture remembers the headers it
 * loaded, unloads the remaining ones in TearDown and compares the live object count with the one
 * from SetUp, so a leaked reference fails the test. Reports are collected in three places:
 * asserts, the report target and the kit's error report. The shutdown test does without the
 * fixture because it destroys the manager while a resource is loaded.
 */
#include "physics/havokresource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "physics/collisionfilter.h"
#include "physics/terrainlistener.h"
#include "platform/physics/kitconstraint.h"
#include "platform/physics/kitpacket.h"
#include "tests/physics/physicsfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/physicsdoubles.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/src/qvstream.h"

namespace {

using namespace PhysicsKit;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;
using Format = test::PhysicsDataBuilder::Format;

// Only a label here, since the bytes come from memory. The reports of refused data have to quote
// it.
constexpr const char* kPath = "levels\\arena\\crate.hko";
// The first three names are the binary types and the last three the XML ones. Matching is by exact
// spelling.
constexpr const char* kTypeNames[] = {"HKO", "HKT", "HKR", "qvID_HAVOK_XML_DATA", "qvID_HAVOK_XML_RAGDOLL_DATA",
                                      "qvID_HAVOK_XML_TERRAIN_DATA"};

// Bodies and a hinge between them, in the given form.
Bytes TwoBodiesAndAHinge(Format format = Format::kBinary, bool versioned = true) {
    // Both bodies use the one box, which the tests of shared shapes rely on. The masses 2 and 20
    // and the lid's height of 1 let a clone be told from the other body.
    return test::PhysicsDataBuilder(format, versioned)
        .Box("box", {0.5f, 0.5f, 0.5f, 0})
        .Body("lid", "box", 2.0f, {0, 1, 0, 1})
        .Body("crate", "box", 20.0f, {0, 0, 0, 1})
        .Hinge("hinge", "lid", "crate")
        .Build();
}

// A storage-mesh floor under a tree, on a fixed body: terrain as it ships.
Bytes Floor(Format format = Format::kBinary) {
    // The triangles 0 1 2 and 0 2 3 form a square of 8 by 8 at height 0, with one material name
    // for each triangle. The post is a plain box, so the data also holds a terrain body that is
    // not a storage mesh.
    return test::PhysicsDataBuilder(format, format == Format::kBinary)
        .Material("ground", 1, 0x119)
        .StorageMesh("mesh", {{-4, 0, -4, 1}, {-4, 0, 4, 1}, {4, 0, 4, 1}, {4, 0, -4, 1}}, {0, 1, 2, 0, 2, 3},
                     {"ground", "ground"})
        .BvTree("tree", "mesh")
        .Body("floor", "tree", 0.0f, {0, 0, 0, 1}, MOTION_FIXED)
        .Box("post_box", {0.1f, 1, 0.1f, 0})
        .Body("post", "post_box", 0.0f, {2, 1, 2, 1}, MOTION_FIXED)
        .Build();
}

// Tests get a running manager, its handler and recorders for reports. Headers loaded through Load
// belong to the fixture, and a test that wants one gone earlier has to call the fixture's Unload.
class HavokResourceTest : public test::PhysicsManagerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        PhysicsManagerTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this check keeps
        // the lines below from using a manager that was never made.
        if (HasFatalFailure()) return;
        ReportAddTarget(0, &reports);
        // Kit reports keep their ids here; the kit releases it when it stops.
        kit = new test::RecordingKitErrorReport();
        BaseSystem::InstallErrorReport(kit);
        handler = manager->GetResourceHandler();
        ASSERT_NE(handler, nullptr);
        // Taken last, so that the objects made by the manager and by this setup belong to the
        // baseline and only those of the resources count as a difference.
        liveBefore = ReferencedObject::LiveObjectCount();
    }
    void TearDown() override {
        // Calls the handler directly, because the fixture's Unload erases from this list and would
        // invalidate the loop. It has to happen before the base TearDown, while the handler and
        // the world still exist.
        for (auto& [type, header] : loaded) handler->Unload(type, header);
        EXPECT_EQ(handler->GetLoadedCount(), 0u);
        EXPECT_EQ(ReferencedObject::LiveObjectCount(), liveBefore) << "objects left by the resources";
        ReportRemoveTarget(0);
        PhysicsManagerTest::TearDown();
    }

    // Loads through the manager's handler from a memory stream; the header
    // is unloaded at the end of the test.
    HavokResourceHeader* Load(const Bytes& bytes, const char* type, int64_t size = -1, uint32_t* pSize = nullptr) {
        // The block takes a pointer to writable bytes, hence the cast. The stream is opened for
        // reading only.
        QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        uint32_t word = 0;
        // Any negative size stands for the whole of the data. Zero and sizes beyond the end are
        // passed on as they are, since tests ask for both.
        const uint32_t given = size >= 0 ? uint32_t(size) : uint32_t(bytes.size());
        auto* header = static_cast<HavokResourceHeader*>(
            handler->Load("crate", type, kPath, stream, given, pSize != nullptr ? pSize : &word));
        // Read before the stream is closed, so that a test can tell afterwards whether Load
        // consumed anything.
        streamLeft = _qvStreamBytesLeft(stream);
        QvStreamClose(stream, nullptr);
        // A refused load returns null and is not recorded, so TearDown has nothing to unload for
        // it.
        if (header != nullptr) loaded.push_back({type, header});
        return header;
    }
    void Unload(HavokResourceHeader* header) {
        // Finds the type name the header was loaded under, which the handler needs to unload it.
        // The entry is erased so that TearDown does not unload it a second time, and the return
        // follows at once because erasing invalidates the iterator.
        for (auto it = loaded.begin(); it != loaded.end(); ++it) {
            if (it->second == header) {
                EXPECT_TRUE(handler->Unload(it->first, header));
                loaded.erase(it);
                return;
            }
        }
    }
    // An empty result means that neither the assertion handler nor the report target saw anything.
    // Reports that went to the kit's recorder are not included and have to be checked through kit.
    std::string Messages() const {
        std::string all;
        for (const test::RecordedAssert& a : asserts.reports) all += a.expression + ": " + a.message + "|";
        return all + reports.Text();
    }
    // Keeps the order of the list, so a comparison also checks the order of the objects. A null
    // name becomes "(none)", because a std::string cannot be built from null.
    static std::vector<std::string> Names(const HavokResourceHeader& header, const HavokObjectList& objects) {
        std::vector<std::string> names;
        for (const ReferencedObject* o : objects) {
            const char* name = header.GetObjectName(o);
            names.push_back(name != nullptr ? name : "(none)");
        }
        return names;
    }

    // A member, so the modules are there before SetUp runs and stay until after TearDown.
    test::EngineStreamModules modules;
    test::RecordingReportTarget reports;
    test::RecordingKitErrorReport* kit = nullptr;
    HavokResource* handler = nullptr;
    // Keeps the type pointer as it was passed, without a copy, so callers have to hand in strings
    // that outlive the test, such as literals.
    std::vector<std::pair<const char*, HavokResourceHeader*>> loaded;
    size_t liveBefore = 0;
    uint64_t streamLeft = 0;
};

// ---- the handler ----

TEST_F(HavokResourceTest, TheHandlerServesTheSixNamesAndHoldsItsAllocatorForItsLife) {
    const auto& names = kTypeNames;
    for (const char* name : names) EXPECT_EQ(CResourceHandler::FindHandler(name), handler) << name;

    // A handler of its own, over a recording allocator, while the manager's
    // lets go of the names.
    for (const char* name : names) handler->Unregister(name);
    test::RecordingAllocator allocator;
    {
        // The constructor claims the six names, free since the loop above, and takes one reference
        // on the allocator. The end of the block gives both back.
        HavokResource own(&allocator);
        EXPECT_EQ(allocator.refs, 1u);
        for (const char* name : names) EXPECT_EQ(CResourceHandler::FindHandler(name), &own) << name;

        // Read into a block of the resource's size, freed before Load returns,
        // whether the data loads or is refused.
        const Bytes good = TwoBodiesAndAHinge();
        // The second round keeps 30 bytes: the versioning header of 8, the stream header of 16 and
        // 6 bytes of the first packet, so reading starts but cannot finish.
        for (const Bytes& bytes : {good, Bytes(good.begin(), good.begin() + 30)}) {
            QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
            QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
            uint32_t size = 0;
            void* header = own.Load("crate", "HKO", kPath, stream, uint32_t(bytes.size()), &size);
            QvStreamClose(stream, nullptr);
            EXPECT_EQ(header != nullptr, bytes.size() == good.size()) << Messages();
            // The block covers everything in the stream, the versioning header included, because
            // that header is stripped only after the bytes are in memory.
            EXPECT_EQ(allocator.sizes.back(), bytes.size());
            EXPECT_TRUE(allocator.live.empty());
            // In the second round the header is null, and unloading null under a known type still
            // succeeds.
            EXPECT_TRUE(own.Unload("HKO", header));
        }
        EXPECT_EQ(allocator.refs, 1u);
    }
    EXPECT_EQ(allocator.refs, 0u);
    // The destructor must leave the names without a handler. Each is then given back to the
    // manager's handler, which lost them at the start of the test.
    for (const char* name : names) {
        EXPECT_EQ(CResourceHandler::FindHandler(name), nullptr) << name;
        handler->Register(name);
    }
}

TEST_F(HavokResourceTest, LoadDispatchesOnTheExactTypeAndTerrainAloneEntersTheWorld) {
    struct Case {
        const char* type;
        Format format;
        bool terrain;
    };
    const Case cases[] = {
        {"HKO", Format::kBinary, false},
        {"HKT", Format::kBinary, true},
        {"HKR", Format::kBinary, false},
        {"qvID_HAVOK_XML_DATA", Format::kXml, false},
        {"qvID_HAVOK_XML_TERRAIN_DATA", Format::kXml, true},
        {"qvID_HAVOK_XML_RAGDOLL_DATA", Format::kXml, false},
    };
    // The same floor data goes through all six types, so a difference in the world can come only
    // from the type name. Both of its bodies are expected for the two terrain types and none for
    // the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        uint32_t size = 0;
        HavokResourceHeader* header = Load(Floor(c.format), c.type, -1, &size);
        ASSERT_NE(header, nullptr) << Messages();
        // The size handed back is 4 whatever the length of the data.
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(world->GetEntities().size(), c.terrain ? 2u : 0u);
        Unload(header);
        EXPECT_TRUE(world->GetEntities().empty());
    }
    EXPECT_EQ(Messages(), "");

    // Names match exactly; anything else is reported and loads nothing.
    for (const char* type : {"hko", "HKX", "qvID_HAVOK_XML_Data"}) {
        asserts.reports.clear();
        EXPECT_EQ(Load(TwoBodiesAndAHinge(), type), nullptr);
        // Reported adapts the expected count to whether the build reports its checks. The message
        // is read only where it does, as the list is empty otherwise.
        ASSERT_EQ(asserts.reports.size(), test::Reported(1)) << type;
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(asserts.reports[0].message,
                      std::string("HavokResource::Load doesn't support this Vandre type (") + type + ")");
        }
        // An unknown type fails even for a null object, while a known type accepts null.
        EXPECT_FALSE(handler->Unload(type, nullptr)) << type;
    }
}

TEST_F(HavokResourceTest, SizeZeroAndNullObjectsDoNothing) {
    const Bytes bytes = TwoBodiesAndAHinge();
    // An arbitrary starting value: finding it unchanged shows that a load of size zero returns
    // before it writes the size.
    uint32_t size = 77;
    EXPECT_EQ(Load(bytes, "HKO", 0, &size), nullptr);
    EXPECT_EQ(streamLeft, bytes.size()) << "nothing read";
    EXPECT_EQ(size, 77u);
    for (const char* type : kTypeNames) EXPECT_TRUE(handler->Unload(type, nullptr)) << type;
    EXPECT_EQ(Messages(), "");
}

// ---- the versioning header ----

TEST_F(HavokResourceTest, TheVersioningHeaderIsStrippedFromBinaryDataOnly) {
    // In format, 0 is binary and 1 is XML. The skipped count is both how far the buffer pointer
    // must move and how much the size must shrink, and it is 0 for refused data.
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t format;
        bool ok;
        size_t skipped;
        const char* report;  // the expression reported, or ""
    };
    const Bytes payload = {'H', 'P', 'H', 'Y', 1, 2, 3, 4};
    auto with = [&](Bytes head) {
        head.insert(head.end(), payload.begin(), payload.end());
        return head;
    };
    // The layout is three magic bytes, the header's own size at index 3 and the version at index
    // 4. In "header of 5" the data has 13 bytes, so 5 are skipped and 8 remain. A size of 3 would
    // not cover the version byte and 200 exceeds the 13 bytes present, so both are refused. Data
    // without the magic, or too short to hold a version, is reported but passed on whole.
    const Case cases[] = {
        {"header of 8", with({0x48, 0x6B, 0x78, 8, 5, 0, 0, 0}), 0, true, 8, ""},
        {"header of 5", with({0x48, 0x6B, 0x78, 5, 5}), 0, true, 5, ""},
        {"version 4, read all the same", with({0x48, 0x6B, 0x78, 8, 4, 0, 0, 0}), 0, true, 8,
         "buff[4] == EXPECTED_BINARY_DATA_FORMAT_VERSION"},
        {"no magic", payload, 0, true, 0, "0 == EXPECTED_BINARY_DATA_FORMAT_VERSION"},
        {"four bytes of magic", {0x48, 0x6B, 0x78, 4}, 0, true, 0, "0 == EXPECTED_BINARY_DATA_FORMAT_VERSION"},
        {"XML keeps the magic", with({0x48, 0x6B, 0x78, 8, 5, 0, 0, 0}), 1, true, 0, ""},
        {"size below five", with({0x48, 0x6B, 0x78, 3, 5}), 0, false, 0, ""},
        {"size past the data", with({0x48, 0x6B, 0x78, 200, 5}), 0, false, 0, "*pStreamSize >= versioningHeaderSize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asserts.reports.clear();
        // A copy for each case, because the function takes a pointer to writable bytes and moves
        // it.
        Bytes bytes = c.bytes;
        uint8_t* buffer = bytes.data();
        uint32_t size = uint32_t(bytes.size());
        EXPECT_EQ(HavokResource::StripVersioningHeader(&buffer, &size, c.format), c.ok);
        EXPECT_EQ(buffer, bytes.data() + c.skipped);
        EXPECT_EQ(size, bytes.size() - c.skipped);
        EXPECT_EQ(asserts.Expressions(), test::Reported(std::string(c.report).empty()
                                                            ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.report}));
    }
}

// ---- reading ----

TEST_F(HavokResourceTest, ObjectsTreeCodesAndOtherRawPacketsAreKeptAsTheirKindsAsk) {
    const Bytes bytes = test::PhysicsDataBuilder(Format::kBinary, true)
                            .Raw("tree_code", "moppcode", {1, 2, 3, 4, 5})
                            .Box("box", {0.5f, 0.5f, 0.5f, 0})
                            .Raw("notes", "exporter notes", {9, 9})
                            .Body("DynamicObject", "box", 20.0f, {0, 0.5f, 0, 1})
                            .Build();
    HavokResourceHeader* header = Load(bytes, "HKO");
    ASSERT_NE(header, nullptr) << Messages();

    // The two lists differ by the zero vector singleton and the tree code, which GetObjects leaves
    // out. The deactivator singleton is in both.
    HavokObjectList own, all;
    header->GetObjects(own);
    header->GetAllObjects(all);
    EXPECT_EQ(Names(*header, own),
              (std::vector<std::string>{"hkFakeRigidBodyDeactivator_SINGLETON", "box", "DynamicObject"}));
    EXPECT_EQ(Names(*header, all),
              (std::vector<std::string>{"hkFakeRigidBodyDeactivator_SINGLETON", "hkVector4Zero_SINGLETON",
                                        "tree_code", "box", "DynamicObject"}));

    // The tree code stays valid while the resource is loaded: the session's
    // reference is its only one.
    auto* code = static_cast<BvTreeCode*>(header->FindObject("tree_code"));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->GetClass().IsA(BvTreeCode::s_class));
    EXPECT_EQ(code->GetReferenceCount(), 1);
    EXPECT_EQ(Bytes(code->GetData(), code->GetData() + code->GetSize()), (Bytes{1, 2, 3, 4, 5}));

    // One raw packet that is not tree code: reported and skipped.
    ASSERT_EQ(kit->reports.size(), 1u);
    EXPECT_EQ(kit->reports[0].label, "Assert failed");
    EXPECT_EQ(kit->reports[0].id, 0x13d8766du);
    EXPECT_THAT(kit->reports[0].text, HasSubstr("exporter notes"));
    EXPECT_THAT(kit->reports[0].text, HasSubstr("\"moppcode\") == 0\nUnexpected raw packet"));
    // The skipped packet leaves no object under its name, and a null name is answered with null
    // instead of being looked up.
    EXPECT_EQ(header->FindObject("notes"), nullptr);
    EXPECT_EQ(header->FindObject(nullptr), nullptr);

    // Use counts: the box is held by the body besides the registry.
    EXPECT_EQ(header->GetUseCount("DynamicObject"), 0);
    EXPECT_EQ(header->GetUseCount("box"), 1);
    // An unknown name gives 0 too, the same as an object that nothing else holds, so the count
    // does not tell whether a name exists.
    EXPECT_EQ(header->GetUseCount("missing"), 0);
    EXPECT_EQ(asserts.reports.size(), 0u) << Messages();
}

TEST_F(HavokResourceTest, AWorldInTheDataIsWarnedOfAndKept) {
    const Bytes bytes = test::PhysicsDataBuilder(Format::kXml).Object("exported_world", new World(WorldCinfo())).Build();
    HavokResourceHeader* header = Load(bytes, "qvID_HAVOK_XML_DATA");
    ASSERT_NE(header, nullptr) << Messages();
    // Looked up by report id, so the count holds whatever else the kit may have said. The world is
    // kept in spite of the warning.
    ASSERT_EQ(kit->Count(0x61423412), 1u);
    EXPECT_EQ(kit->reports[0].label, "Warning");
    EXPECT_EQ(kit->reports[0].text,
              "A world object was read from input stream.  This probably means the data was not correctly exported.");
    HavokObjectList own;
    header->GetObjects(own);
    // One object in the data yields two here: the world brings its fixed body along, named after
    // it with a suffix.
    EXPECT_EQ(Names(*header, own),
              (std::vector<std::string>{"hkFakeRigidBodyDeactivator_SINGLETON", "exported_world",
                                        "exported_world_FIXED_RIGID_BODY"}));
}

TEST_F(HavokResourceTest, DataThatCannotBeReadIsRefusedWholeAndNamed) {
    const Bytes good = TwoBodiesAndAHinge();
    Bytes badPacket = good;
    // Byte 28 of the data: 8 for the versioning header, 16 for the stream header and 4 into the
    // packet's own header.
    badPacket[8 + 16 + 4] |= 0x01;  // the first packet's payload size, past the versioning and stream headers
    Bytes kitFormat = {0x48, 0x6B, 0x78, 8, 5, 0, 0, 0};
    // A body whose shape names nothing the stream or the session holds.
    const Bytes xml = TwoBodiesAndAHinge(Format::kXml);
    std::string unresolvedText(xml.begin(), xml.end());
    // Swaps each reference between tags. The search starts over every time and still ends, because
    // the replacement does not contain the text searched for.
    for (size_t at; (at = unresolvedText.find(">box<")) != std::string::npos;)
        unresolvedText.replace(at, 5, ">nowhere<");
    const Bytes unresolved(unresolvedText.begin(), unresolvedText.end());
    const char* kitText = "<?xml version=\"1.0\"?>\n<hkpackfile classversion=\"1\"></hkpackfile>\n";
    // Filler after a versioning header that is valid in itself, so the data passes the stripping
    // and it is the reader that has to refuse it.
    kitFormat.insert(kitFormat.end(), 64, 0x57);
    // A size of -1 passes the real length. An empty expression means that the assertions are not
    // compared for that case, not that there must be none.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* type;
        int64_t size;
        const char* expression;  // the check that failed
        const char* named;       // in the report that names the resource
    };
    // The cases fail at different stages. The stream holds too few bytes for the size given, the
    // versioning header claims 40 of 8 bytes or only 2, nothing is left once 8 of 8 bytes are
    // stripped, or the reader rejects what follows.
    const Case cases[] = {
        {"cut short", Bytes(good.begin(), good.end() - 12), "HKO", -1,
         "verifyResult == hkBinarySerializerReader::HEADER_VALID", "packet"},
        {"a malformed packet", badPacket, "HKO", -1, "verifyResult == hkBinarySerializerReader::HEADER_VALID",
         "packet"},
        {"the kit's binary format", kitFormat, "HKR", -1, "verifyResult == hkBinarySerializerReader::HEADER_VALID",
         "physics kit's own format"},
        {"an unresolved reference", unresolved, "qvID_HAVOK_XML_DATA", -1, "", "nowhere"},
        {"the kit's XML format", Bytes(kitText, kitText + std::strlen(kitText)), "qvID_HAVOK_XML_DATA", -1, "",
         "not <physics>"},
        {"a size past the stream", good, "HKO", int64_t(good.size()) + 1,
         "GetDataFromStream(loadInfo) == RET_SUCCESS", "past the end of the stream"},
        {"a versioning header past the data", {0x48, 0x6B, 0x78, 40, 5, 0, 0, 0}, "HKT", -1,
         "*pStreamSize >= versioningHeaderSize", "versioning header"},
        {"a versioning header below its fields", {0x48, 0x6B, 0x78, 2, 5, 0, 0, 0}, "HKT", -1, "",
         "versioning header"},
        {"nothing after the versioning header", {0x48, 0x6B, 0x78, 8, 5, 0, 0, 0}, "HKO", -1, "0",
         "no data follows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both recorders are emptied for each case, since text left from an earlier one could
        // satisfy the substring checks below.
        asserts.reports.clear();
        reports.writes.clear();
        EXPECT_EQ(Load(c.bytes, c.type, c.size), nullptr);
        if (c.expression[0] != '\0') {
            EXPECT_EQ(asserts.Expressions(), test::Reported({c.expression}));
        }
        EXPECT_THAT(reports.Text(), HasSubstr(std::string("Physics resource ") + kPath + " refused:"));
        EXPECT_THAT(reports.Text(), HasSubstr(c.named));
        // A refusal halfway through must also release the objects already read, so the count is
        // back at the baseline after each case.
        EXPECT_EQ(ReferencedObject::LiveObjectCount(), liveBefore);
        EXPECT_TRUE(world->GetEntities().empty());
        EXPECT_EQ(handler->GetLoadedCount(), 0u);
    }
}

TEST_F(HavokResourceTest, MoreObjectsThanASixteenBitIndexReachesAreRefused) {
    // With the session's deactivator, one more than the limit.
    test::PhysicsDataBuilder builder;
    // 65535 spheres and the deactivator make 65536 objects, the smallest number that is refused.
    for (size_t i = 0; i < HavokResource::kMaxObjects; ++i) builder.Sphere("s" + std::to_string(i), 0.5f);
    EXPECT_EQ(Load(builder.Build(), "HKO"), nullptr);
    EXPECT_THAT(reports.Text(), HasSubstr("65536 objects, more than 65535"));
    // The builder is still in scope and holds its spheres, so they are added to the baseline. It
    // goes at the end of the test, before TearDown compares the counts again.
    EXPECT_EQ(ReferencedObject::LiveObjectCount(), liveBefore + HavokResource::kMaxObjects) << "the builder's";
}

// ---- cloning ----

TEST_F(HavokResourceTest, ClonesOfBodiesAndConstraintsJoinEachOtherAndShareTheRest) {
    HavokResourceHeader* header = Load(TwoBodiesAndAHinge(), "HKO");
    ASSERT_NE(header, nullptr) << Messages();
    auto* lid = static_cast<RigidBody*>(header->FindObject("lid"));
    auto* crate = static_cast<RigidBody*>(header->FindObject("crate"));
    auto* hinge = static_cast<Constraint*>(header->FindObject("hinge"));
    ReferencedObject* box = header->FindObject("box");
    ASSERT_TRUE(lid && crate && hinge && box);

    // The entry already present shifts the results by one: the lid's clone is at 1, the crate's at
    // 2, the hinge's at 3 and the shared box at 4.
    HavokObjectList clones = {box};  // appended to, never replaced
    header->CloneObjects({lid, crate, hinge, box}, clones);
    ASSERT_EQ(clones.size(), 5u);
    EXPECT_EQ(clones[0], box);
    EXPECT_EQ(clones[4], box) << "shared, not copied";
    // The caller's reference on each, and the joint's on the bodies.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_NE(clones[i], nullptr);
        // A cloned body has two references, the caller's and the cloned hinge's. Nothing else
        // holds the hinge, so it has one.
        EXPECT_EQ(clones[i]->GetReferenceCount(), i == 3 ? 1 : 2);
        EXPECT_EQ(header->GetObjectName(clones[i]), nullptr);
    }
    EXPECT_NE(clones[1], lid);
    EXPECT_NE(clones[2], crate);
    auto* hingeClone = static_cast<Constraint*>(clones[3]);
    EXPECT_EQ(hingeClone->GetEntityA(), clones[1]);
    EXPECT_EQ(hingeClone->GetEntityB(), clones[2]);
    EXPECT_EQ(hinge->GetEntityA(), lid) << "the resource's own joint is untouched";
    auto* lidClone = static_cast<RigidBody*>(clones[1]);
    EXPECT_FLOAT_EQ(lidClone->GetPosition().y, 1.0f);
    EXPECT_FLOAT_EQ(lidClone->GetMass(), 2.0f);
    EXPECT_EQ(header->GetUseCount("lid"), 1) << "its own joint's: a clone holds nothing of its source";

    // The clones act in the world and leave the resource's bodies out of it.
    world->AddEntity(lidClone);
    world->AddEntity(static_cast<RigidBody*>(clones[2]));
    EXPECT_TRUE(world->AddConstraint(hingeClone));
    EXPECT_EQ(lid->GetWorld(), nullptr);
    // The joint leaves the world before the bodies it connects.
    world->RemoveConstraint(hingeClone);
    world->RemoveEntity(lidClone);
    world->RemoveEntity(static_cast<RigidBody*>(clones[2]));
    // Releases the three real clones only. Entries 0 and 4 are the resource's own box and are not
    // the test's to release.
    for (int i = 1; i <= 3; ++i) clones[i]->RemoveReference();
    EXPECT_EQ(Messages(), "");
}

TEST_F(HavokResourceTest, AConstraintWhoseBodyHasNoCloneIsReleasedAndAShapeCannotBeCloned) {
    HavokResourceHeader* header = Load(TwoBodiesAndAHinge(Format::kXml), "qvID_HAVOK_XML_DATA");
    ASSERT_NE(header, nullptr) << Messages();
    auto* lid = static_cast<RigidBody*>(header->FindObject("lid"));
    auto* crate = static_cast<RigidBody*>(header->FindObject("crate"));
    auto* hinge = static_cast<Constraint*>(header->FindObject("hinge"));

    HavokObjectList clones;
    // The crate is left out, so the hinge's second body has no counterpart among the clones. The
    // hinge gets a null entry and not a missing one, which keeps the results in step with the
    // sources.
    header->CloneObjects({lid, hinge}, clones);
    ASSERT_EQ(clones.size(), 2u);
    EXPECT_EQ(clones[1], nullptr);
    EXPECT_EQ(asserts.Expressions(),
              test::Reported({"pointerMap.find( c->getEntityB() ) != pointerMap.end()"}));
    EXPECT_EQ(hinge->GetEntityB(), crate);
    EXPECT_EQ(crate->GetReferenceCount(), 2) << "the registry's and its joint's: no clone holds it";
    clones[0]->RemoveReference();

    // A shape has no construction info: the kit warns and there is no clone.
    EXPECT_EQ(header->CloneObject("box"), nullptr);
    ASSERT_EQ(kit->Count(kReportNoCinfo), 1u);
    EXPECT_THAT(kit->reports.back().text, HasSubstr("'box'"));
    EXPECT_EQ(header->CloneObject("missing"), nullptr);
    clones.clear();
    // In a list the same box is shared and not cloned, so it comes back as itself where
    // CloneObject gave null.
    header->CloneObjects({header->FindObject("box")}, clones);
    EXPECT_EQ(clones, HavokObjectList{header->FindObject("box")});
}

// ---- terrain ----

TEST_F(HavokResourceTest, TerrainEntersTheWorldWithTheListenerAndLeavesItOnUnload) {
    HavokResourceHeader* header = Load(Floor(), "HKT");
    ASSERT_NE(header, nullptr) << Messages();
    auto* floor = static_cast<RigidBody*>(header->FindObject("floor"));
    auto* post = static_cast<RigidBody*>(header->FindObject("post"));
    // The bodies enter the world in the order in which the data lists them.
    EXPECT_EQ(world->GetEntities(), (std::vector<RigidBody*>{floor, post}));
    for (RigidBody* body : {floor, post})
        EXPECT_EQ(body->GetCollidable()->GetCollisionFilterInfo(), CollisionFilter::MakeFilterInfo(1, 31, 0));
    TerrainListener* listener = manager->GetTerrainListener();
    // The floor's mesh lies under a tree shape, so the listener is attached only if the mesh is
    // recognised through the tree.
    EXPECT_EQ(floor->GetCollisionListeners(), std::vector<CollisionListener*>{listener});
    EXPECT_TRUE(post->GetCollisionListeners().empty()) << "not a storage mesh";

    // Unloaded here and not in TearDown, to see the world empty while the manager still runs. The
    // floor and post pointers must not be used after this.
    Unload(header);
    EXPECT_TRUE(world->GetEntities().empty());
    EXPECT_EQ(Messages(), "");
}

// ---- finding an entity's data ----

// A packet whose system commands name these resources, in order.
Bytes NamingPacket(const std::vector<Guid>& ids) {
    test::AttributePacketBuilder builder;
    builder.Section("CSystemCommands");
    for (const Guid& id : ids) {
        uint8_t bytes[16];
        // Writes each of the four words low byte first. For i = 5 that is word 1 shifted right by
        // 8 bits, its second lowest byte.
        for (uint32_t i = 0; i < 16; ++i) bytes[i] = uint8_t(id.GetWord(i / 4) >> (8 * (i % 4)));
        builder.Command(0, bytes, 16);
    }
    return builder.Build();
}

TEST_F(HavokResourceTest, EntitiesFindTheirDataByKindBinaryFirst) {
    const Guid xmlCrate(1, 0, 0, 1), binaryCrate(1, 0, 0, 2), ragdoll(1, 0, 0, 3), terrain(1, 0, 0, 4);
    // Holds the id by reference, so the Guid locals above have to outlive the array. Their
    // addresses are also what the resource manager is given.
    struct Resource {
        const Guid& id;
        const char* type;
        Bytes bytes;
    };
    const Resource resources[] = {
        {xmlCrate, "qvID_HAVOK_XML_DATA", TwoBodiesAndAHinge(Format::kXml)},
        {binaryCrate, "HKO", TwoBodiesAndAHinge()},
        {ragdoll, "qvID_HAVOK_XML_RAGDOLL_DATA", TwoBodiesAndAHinge(Format::kXml)},
        {terrain, "HKT", Floor()},
    };
    std::vector<void*> objects;
    for (const Resource& r : resources) {
        QvMemoryBlock block = {const_cast<uint8_t*>(r.bytes.data()), uint32_t(r.bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        // Loaded through the resource manager and not through the fixture's Load, so these objects
        // are not in the fixture's list and TearDown will not unload them.
        objects.push_back(CResourceManager::OnLoadResource("r", &r.id, r.type, kPath, stream, uint32_t(r.bytes.size())));
        QvStreamClose(stream, nullptr);
        ASSERT_NE(objects.back(), nullptr) << r.type << Messages();
    }

    // The XML crate is named before the binary one, and the binary one is still expected: the type
    // decides and not the position in the packet.
    const Bytes crates = NamingPacket({xmlCrate, binaryCrate, ragdoll});
    EXPECT_EQ(FindPhysicsData(test::AsPacket(crates)), objects[1]) << "the binary type is looked for first";
    EXPECT_EQ(FindRagdollPhysicsData(test::AsPacket(crates)), objects[2]);
    // The terrain is loaded but this packet does not name it, so being loaded is not enough to be
    // found.
    EXPECT_EQ(FindTerrainPhysicsData(test::AsPacket(crates)), nullptr);
    const Bytes xmlOnly = NamingPacket({terrain, xmlCrate});
    // With no binary crate named, the search falls back to the XML type. The terrain named first
    // is passed over because it is of another kind.
    EXPECT_EQ(FindPhysicsData(test::AsPacket(xmlOnly)), objects[0]);
    EXPECT_EQ(FindTerrainPhysicsData(test::AsPacket(xmlOnly)), objects[3]);
    EXPECT_EQ(FindRagdollPhysicsData(test::AsPacket(xmlOnly)), nullptr);
    EXPECT_EQ(FindPhysicsData(nullptr), nullptr);

    // Has to unload all four, since TearDown expects the handler to hold nothing.
    EXPECT_TRUE(CResourceManager::RemoveAll());
    EXPECT_EQ(handler->GetLoadedCount(), 0u);
    EXPECT_TRUE(world->GetEntities().empty());
}

// ---- the manager's shutdown ----

TEST(HavokResourceShutdown, AResourceStillLoadedWhenTheManagerGoesIsReportedAndLeftAlone) {
    test::EngineStreamModules modules;
    ASSERT_TRUE(modules.Opened());
    test::RecordingAssertHandler asserts;
    ASSERT_NE(PhysicsManager::Create(), nullptr);
    // Layer objects without parts in the kit's own engine, so the test can
    // free them itself once the kit has stopped.
    const Bytes bytes = test::PhysicsDataBuilder(Format::kBinary, true).Material("ground", 1, 0x119).Build();
    QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    uint32_t size = 0;
    auto* header = static_cast<HavokResourceHeader*>(PhysicsManager::GetSingleton().GetResourceHandler()->Load(
        "ground", "HKO", kPath, stream, uint32_t(bytes.size()), &size));
    QvStreamClose(stream, nullptr);
    ASSERT_NE(header, nullptr);
    // Kept to look at the object after the manager is gone. It stays valid because the header
    // still holds its reference.
    ReferencedObject* ground = header->FindObject("ground");

    PhysicsManager::Destroy();
    // The manager's assertion where the build reports its checks; the kit's
    // warning of the objects still alive in every configuration.
    const std::vector<std::string> seen = asserts.Expressions();
    // The kit's warning comes in every build and the manager's check only where checks are
    // reported, which makes two entries or one. The warning is last in both, so it is read from
    // the back.
    ASSERT_EQ(seen.size(), test::Reported(1) + 1);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(seen[0], "m_pResourceHandler->GetLoadedCount() == 0");
    }
    EXPECT_EQ(seen.back(), "Warning");
    EXPECT_EQ(ground->GetReferenceCount(), 1) << "not released";
    EXPECT_EQ(header->FindObject("ground"), ground);
    // Shutdown did not unload the header, so the test deletes it. That drops the last reference to
    // the material and brings the live count to zero.
    delete header;
    EXPECT_EQ(ReferencedObject::LiveObjectCount(), 0u);
}

}  // namespace
