// Module banks: header checks, refusals that keep nothing, bindings, the
// memory callback, instances up to the limit and their destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/audio/snd/sndvelmfixture.h"
#include "tools/audiowriter/bankwriter.h"

namespace {

using test::ModuleBankWriter;
using Class = ModuleBankWriter::Class;

// A class with every kind of subscription, an owner record and a program
// that copies the destructor event into the destroy flag.
struct Jetpack {
    Class cls{test::kJetpack};
    uint32_t destructor = cls.Destructor();
    uint32_t global = cls.Global(test::kSpeed);
    uint32_t member = cls.MemberData(2);
    uint32_t function = cls.Function(test::kBoom, 1);
    uint32_t owner = cls.Owner();
    Jetpack() {
        cls.Step(0, destructor, {{ModuleBankWriter::kResult, owner + 12}});
        cls.Step(4, owner);
    }
};

ModuleBankWriter OneClass(Class cls) {
    ModuleBankWriter writer;
    writer.Add(std::move(cls));
    return writer;
}

class SndVelmBankTest : public test::SndVelmTest {};

// The header names what the file is: a bank this library cannot run is
// refused with the reason, nothing kept.
TEST_F(SndVelmBankTest, HeaderFaultsAreRefusedWithTheirTexts) {
    const std::vector<uint8_t> good = OneClass(Jetpack().cls).Build();
    struct Case {
        size_t at;
        uint8_t value;
        const char* text;
    };
    const Case cases[] = {
        {2, 'X', "OBSOLETE MODULE BANK. SND V8.00.00 AND NEWER REQUIRES DATA GENERATED WITH V2.00.00 OR NEWER."},
        {3, 'X', "MODULE BANK ID INCORRECT."},
        {4, 1, "MODULE BANK VERSION 1 IS NO LONGER SUPPORTED. PLEASE REGENERATE WITH THE LATEST VELM."},
        {4, 3, "MODULE BANK VERSION 3 NOT SUPPORTED (EXPECTING 2 TO 2)."},
        {8, 6, "MODULE BANK IS FOR INCORRECT PLATFORM (PSP)."},
        {8, 9, "MODULE BANK IS FOR INCORRECT PLATFORM (UNKNOWN)."},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        file[c.at] = c.value;
        monitor.output.clear();
        EXPECT_EQ(test::AbortOf([&] {
                      EXPECT_EQ(SNDVELM_addmodulebank(file.data(), static_cast<uint32_t>(file.size()), nullptr, 0,
                                                      test::KeepInPlace),
                                SNDERR_INVALID);
                  }),
                  "")
            << c.text;
        EXPECT_TRUE(Printed(std::string("REFUSED: ") + c.text)) << c.text << " / " << monitor.output;
        EXPECT_EQ(SNDVELMI_firstbank(), nullptr);
    }
}

// Every field that names an offset, a count or a size, corrupted: refused
// with the field named, nothing kept.
TEST_F(SndVelmBankTest, BadOffsetsAreRefusedAndNothingIsKept) {
    Jetpack j;
    ModuleBankWriter writer = OneClass(j.cls);
    writer.MainBank(test::BankWriter().Add(test::PcmTone(100, 1000)).Build());
    const std::vector<uint8_t> good = writer.Build();
    const ModuleBankWriter::Layout layout = writer.Placed();
    const uint32_t record = layout.records[0];
    struct Case {
        uint32_t at;
        uint32_t value;
        const char* field;
    };
    const Case cases[] = {
        {24, static_cast<uint32_t>(good.size()) + 4, "MODULE DATA SIZE"},
        {28, layout.dataSize - 8, "CLASS RECORD OUTSIDE THE MODULE DATA"},
        {32, static_cast<uint32_t>(good.size()) - 4, "PATCH BANK OUTSIDE THE FILE"},
        {48, static_cast<uint32_t>(good.size()), "LINK TABLE OUTSIDE THE FILE"},
        {layout.relocTable, 0x40000000, "RELOCATION TABLE RUNS PAST THE FILE"},
        {layout.bindTable + 4, layout.dataSize, "BOUND HANDLE OUTSIDE THE MODULE DATA"},
        {layout.bindTable + 8, static_cast<uint32_t>(good.size()) - 2, "INTERFACE ID OUTSIDE THE FILE"},
        {record + 40, layout.dataSize, "PROGRAM RUNS PAST THE MODULE DATA"},
        {record + 44, layout.dataSize - 4, "CLASS TEMPLATE OUTSIDE THE MODULE DATA"},
        {record + 48, 40, "CLASS OWNER RECORD OUTSIDE THE INSTANCE"},
        {record + 52, 0x7FFFFFF0, "CLASS OWNER RECORD OUTSIDE THE INSTANCE"},
        {layout.programs[0] + 8, 0x1000, "PROGRAM REACHES OUTSIDE THE INSTANCE"},
        {layout.programs[0] + 8, 0xFFFFFFF0, "ROUTE DESTINATION OUTSIDE THE INSTANCE"},
        {layout.programs[0] + 12, 0xFFFFFF00, "PROGRAM ADVANCES OUTSIDE THE INSTANCE"},
        {layout.programs[0], 40, "COMPONENT TYPE NOT SUPPORTED BY THIS LIBRARY"},
        {layout.bindTable, 0, "BINDING COUNT OUTSIDE 1..65535"},
        {layout.bindTable + 12, 9, "UNEXPECTED INTERFACE TYPE"},
        {layout.mainBank, 0x58585858, "ERROR ADDING MAIN PATCH BANK"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        for (int i = 0; i < 4; ++i) file[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        monitor.output.clear();
        EXPECT_EQ(SNDVELM_addmodulebank(file.data(), static_cast<uint32_t>(file.size()), nullptr, 0, test::KeepInPlace),
                  SNDERR_INVALID)
            << c.field;
        EXPECT_TRUE(Printed(std::string("REFUSED: ") + c.field)) << c.field << " / " << monitor.output;
        EXPECT_EQ(SNDVELMI_firstbank(), nullptr);
        EXPECT_EQ(g_snd.varClients.count, 0);
        EXPECT_EQ(SNDBANKI_checkhandle(0), SNDERR_BADVOICE) << "no patch bank kept";
    }
    // A name of 300 characters behind the file, its NUL included.
    std::vector<uint8_t> file = good;
    const uint32_t id = static_cast<uint32_t>(file.size());
    file.insert(file.end(), 4, 0);
    file.insert(file.end(), 300, 'A');
    file.push_back(0);
    for (int i = 0; i < 4; ++i) file[layout.bindTable + 8 + i] = static_cast<uint8_t>(id >> (8 * i));
    EXPECT_EQ(SNDVELM_addmodulebank(file.data(), static_cast<uint32_t>(file.size()), nullptr, 0, test::KeepInPlace),
              SNDERR_INVALID);
    EXPECT_TRUE(Printed("REFUSED: INTERFACE NAME LONGER THAN 255 CHARACTERS"));
}

// A file cut short anywhere is refused.
TEST_F(SndVelmBankTest, TruncatedFilesAreRefused) {
    const std::vector<uint8_t> good = OneClass(Jetpack().cls).Build();
    for (size_t size = 0; size < good.size(); ++size) {
        std::vector<uint8_t> file(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
        EXPECT_EQ(test::AbortOf([&] {
                      EXPECT_EQ(SNDVELM_addmodulebank(file.data(), static_cast<uint32_t>(size), nullptr, 0,
                                                      test::KeepInPlace),
                                SNDERR_INVALID)
                          << size;
                  }),
                  "")
            << size;
    }
}

TEST_F(SndVelmBankTest, AnUnpublishedInterfacePrintsAndTheBankIsAdded) {
    Jetpack j;
    j.cls.Function({"Missing", 3, 0}, 0);
    const int32_t handle = Add(OneClass(j.cls));
    EXPECT_EQ(handle, 1);
    EXPECT_TRUE(Printed("SNDVELM_addmodulebank... - FAILED TO RESOLVE KORI INTERFACE \"Missing\".\n"));
    EXPECT_EQ(SNDVELM_removemodulebank(handle), 0);
}

TEST_F(SndVelmBankTest, InstancesFollowTheGameUpToTheLimitAndTheirDestroyFlag) {
    Jetpack j;
    j.cls.Limit(2);
    ASSERT_EQ(Add(OneClass(j.cls)), 1);
    Kori::Class* game[3] = {};
    const int32_t members[2] = {11, 22};
    for (Kori::Class*& instance : game)
        ASSERT_EQ(Kori::Class::CreateInstance(&jetpack, const_cast<int32_t*>(members), &instance), 0);
    EXPECT_EQ(InstanceCount(), 2) << "the third has no module instance";
    SNDVELMINSTANCE* latest = SNDVELMI_firstinstance();
    EXPECT_EQ(latest->game, game[1]);
    EXPECT_EQ(Word(latest, j.global + 24), 5) << "the global's value delivered at subscription";
    EXPECT_EQ(Word(latest, j.member + 20), 11);
    EXPECT_EQ(Word(latest, j.member + 24), 22);
    int32_t refs = 0;
    Kori::Class::GetRefCount(game[1], &refs);
    EXPECT_EQ(refs, 3) << "the game's, the destructor's and the member data's";

    const uint32_t speedValue = 40;
    Kori::GlobalVariable::Set(&speed, &speedValue);
    const int32_t argument = 9;
    Kori::Function::Call(&boom, const_cast<int32_t*>(&argument));
    EXPECT_EQ(Word(latest, j.global + 24), 40);
    EXPECT_EQ(Word(latest, j.function + 28), 9);
    EXPECT_EQ(latest->data[j.function + 25], 1);

    Update();
    EXPECT_EQ(InstanceCount(), 2) << "no destructor event yet";
    Kori::Class::Release(game[1]);
    Update();
    EXPECT_EQ(InstanceCount(), 1) << "the released one's event reached its destroy flag";
    EXPECT_EQ(SNDVELMI_firstinstance()->game, game[0]);
    Kori::Class::Release(game[0]);
    Kori::Class::Release(game[2]);
    Update();
    EXPECT_EQ(InstanceCount(), 0);
    EXPECT_EQ(SNDVELM_removemodulebank(1), 0);
    EXPECT_EQ(g_snd.varClients.count, 0);
}

TEST_F(SndVelmBankTest, ARouteRewritingAHandleSlotDoesNotKeepTheInstanceSubscribed) {
    Jetpack j;
    const uint32_t junk = j.cls.Block(test::Words({3}));
    j.cls.Step(3, junk, {{junk + 0, j.global}, {junk + 0, j.function}});  // slot indices now name other interfaces
    ASSERT_EQ(Add(OneClass(j.cls)), 1);
    Kori::Class* game = nullptr;
    const int32_t members[2] = {};
    ASSERT_EQ(Kori::Class::CreateInstance(&jetpack, const_cast<int32_t*>(members), &game), 0);
    Update();
    Kori::Class::Release(game);
    Update();
    EXPECT_EQ(InstanceCount(), 0);
    EXPECT_EQ(speed.Entry()->subscribers, nullptr);
    EXPECT_EQ(boom.Entry()->subscribers, nullptr);
    EXPECT_EQ(SNDVELM_removemodulebank(1), 0);
}

TEST_F(SndVelmBankTest, RemovalDestroysInstancesReleasesControllersAndRemovesPatchBanks) {
    Jetpack j;
    const uint32_t controller = j.cls.Block(test::Words({0, 0, 0, 0, 1, 0}));  // no ranges, 0 members, create 1
    j.cls.ControllerSlot(controller);
    j.cls.Handle(controller, ModuleBankWriter::kClass, test::kFlame);
    j.cls.Step(38, controller);
    ModuleBankWriter writer = OneClass(j.cls);
    writer.MainBank(test::BankWriter().Add(test::PcmTone(100, 1000)).Build());
    const int32_t handle = Add(writer);
    ASSERT_GT(handle, 0);
    const int32_t patchBank = SNDVELMI_firstbank()->mainbank;
    EXPECT_EQ(SNDBANKI_checkhandle(patchBank), 0);

    Kori::Class* game = nullptr;
    const int32_t members[2] = {};
    ASSERT_EQ(Kori::Class::CreateInstance(&jetpack, const_cast<int32_t*>(members), &game), 0);
    Update();
    ASSERT_NE(SNDVELMI_firstinstance()->controllers[0], nullptr) << "the controller made a Flame";

    EXPECT_EQ(SNDVELM_removemodulebank(handle), 0);
    EXPECT_EQ(InstanceCount(), 0);
    int32_t refs = 0;
    Kori::Class::GetRefCount(game, &refs);
    EXPECT_EQ(refs, 1) << "every subscription given back";
    EXPECT_EQ(SNDBANKI_checkhandle(patchBank), SNDERR_BADVOICE);
    EXPECT_EQ(test::AbortOf([&] { SNDVELM_removemodulebank(handle); }),
              "SNDVELM_removemodulebank - MODULE BANK NOT PRESENT (HANDLE: 1).\n");
    SNDI_resetfortests();
    Kori::Class::Release(game);
}

std::vector<uint8_t> g_copy;
void* TakeCopy(void*, uint32_t bytes, uint32_t word) {
    g_copy.assign(bytes + (word == 77 ? 0 : 1), 0xEE);
    return g_copy.data();
}
void* GiveNothing(void*, uint32_t, uint32_t) { return nullptr; }

TEST_F(SndVelmBankTest, AMemoryCallbackBufferReceivesTheDataAndTheBankHeaderCopy) {
    ModuleBankWriter writer = OneClass(Jetpack().cls);
    writer.MainBank(test::BankWriter().Add(test::PcmTone(100, 1000)).Build(), 64).CallbackWord(77);
    writer.MidiBank(test::BankWriter().Add(test::PcmTone(50, 500)).Build(), 64);
    const int32_t handle = Add(writer, TakeCopy);
    ASSERT_GT(handle, 0);
    const uint32_t dataSize = writer.Placed().dataSize;
    ASSERT_EQ(g_copy.size(), dataSize + 64u + 64u);
    EXPECT_EQ(SNDBANKI_entry(SNDVELMI_firstbank()->midibank)->bank, g_copy.data() + dataSize + 64)
        << "the second bank's header behind the main reserve";
    EXPECT_EQ(std::memcmp(g_copy.data(), LastFile(), dataSize), 0);
    EXPECT_EQ(SNDVELMI_firstbank()->data, g_copy.data());
    const SNDBANKENTRY* entry = SNDBANKI_entry(SNDVELMI_firstbank()->mainbank);
    EXPECT_EQ(entry->bank, g_copy.data() + dataSize) << "the bank list points at the copy";
    EXPECT_EQ(std::memcmp(g_copy.data() + dataSize, LastFile() + writer.Placed().mainBank, 20), 0);
    EXPECT_EQ(SNDVELM_removemodulebank(handle), 0);

    // Too small a reserve for the header: refused, nothing kept.
    writer.MidiBank({});
    writer.MainBank(test::BankWriter().Add(test::PcmTone(100, 1000)).Build(), 8);
    EXPECT_EQ(Add(writer, TakeCopy), SNDERR_INVALID);
    EXPECT_EQ(SNDBANKI_checkhandle(0), SNDERR_BADVOICE);
}

TEST_F(SndVelmBankTest, ANullCallbackGivesBackTheBanksAndAnswersMinus6) {
    ModuleBankWriter writer = OneClass(Jetpack().cls);
    writer.MainBank(test::BankWriter().Add(test::PcmTone(100, 1000)).Build());
    EXPECT_EQ(Add(writer, GiveNothing), SNDERR_NOROOM);
    EXPECT_TRUE(Printed("SNDVELM_addmodulebank - mallocCb() RETURNED NULL POINTER.\n"));
    EXPECT_EQ(SNDBANKI_checkhandle(0), SNDERR_BADVOICE);
    EXPECT_EQ(SNDVELMI_firstbank(), nullptr);
}

TEST_F(SndVelmBankTest, MisuseAborts) {
    const std::vector<uint8_t> good = OneClass(Jetpack().cls).Build();
    std::vector<uint8_t> file = good;
    EXPECT_EQ(test::AbortOf([&] {
                  SNDVELM_addmodulebank(file.data(), static_cast<uint32_t>(file.size()), "music.str", 0,
                                        test::KeepInPlace);
              }),
              "SNDVELM_addmodulebank() - ATTEMPTED TO PLAY STREAM DATA WITHOUT LINKING STREAMER IN. CALL "
              "SNDVELM_streaminit() FIRST.\n");
    SNDI_resetfortests();
    g_snd.opts.abortfunc = test::ThrowingAbort;
    InitFlat();  // the library's own lock this time
    EXPECT_EQ(test::AbortOf([&] {
                  SNDVELM_addmodulebank(file.data(), static_cast<uint32_t>(file.size()), nullptr, 0, test::KeepInPlace);
              }),
              "SNDVELM_addmodulebank() - IF USING VELM THEN SND MUST USE KORI MUTEX, SEE "
              "Snd::System::VectorToKoriMutex() DOCUMENTATION FOR DETAILS.\n");
}

TEST_F(SndVelmBankTest, RestoreRemovesEveryModuleBank) {
    ASSERT_EQ(Add(OneClass(Jetpack().cls)), 1);
    ASSERT_EQ(Add(OneClass(Jetpack().cls)), 2);
    Kori::Class* game = nullptr;
    const int32_t members[2] = {};
    ASSERT_EQ(Kori::Class::CreateInstance(&jetpack, const_cast<int32_t*>(members), &game), 0);
    EXPECT_EQ(InstanceCount(), 2) << "one per bank";
    EXPECT_GE(SNDSYS_restore(), 0);
    EXPECT_EQ(SNDVELMI_firstbank(), nullptr);
    EXPECT_EQ(InstanceCount(), 0);
    Kori::Class::Release(game);
}

}  // namespace
