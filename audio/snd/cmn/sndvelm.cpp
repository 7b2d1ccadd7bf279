// Event-module banks: addition with its checks, removal, module instances
// built by the class constructors and destroyed by their flag, and the
// variable-rate client that runs them.
#include "audio/snd/cmn/sndvelm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndi.h"
#include "common/byteorder.h"

namespace {

struct VelmModule {
    SNDVELMBANK* banks = nullptr;
    SNDVELMINSTANCE* instances = nullptr;
    int32_t nextHandle = 1;
    SNDVARCLIENT client{};
};
VelmModule g_velm;

constexpr const char* kAdd = "SNDVELM_addmodulebank";
constexpr const char* kPlatformNames[] = {"PC", "PS2", "GAMECUBE", "XBOX", "PS3", "XENON", "PSP", "REVOLUTION"};

uint32_t Word(const uint8_t* p, uint64_t offset) { return LoadLE32(p + offset); }

// Where a bank's bytes do not hold what it declares: the report, then the
// refusal. `file` names the bank, `field` what is wrong.
int32_t Refuse(const void* file, const char* field) {
    SNDI_printf("SNDVELM_addmodulebank - MODULE BANK %p REFUSED: %s.\n", file, field);
    return SNDERR_INVALID;
}

bool Inside(uint64_t offset, uint64_t bytes, uint64_t limit) { return offset <= limit && bytes <= limit - offset; }

// The data-area walk a class's subscriptions take, against the template's
// counts: false when it does not fit the instance.
bool SubscriptionsFit(const uint8_t* data, uint64_t templ, const uint8_t* record, uint64_t size, uint64_t* budget) {
    uint64_t at = 0;
    if (record[SNDVELMCLS_DESTRUCTOR]) at += SNDVELM_DESTRUCTORBYTES;
    at += uint64_t{LoadLE16(record + SNDVELMCLS_GLOBALS)} * SNDVELM_GLOBALBYTES;
    if (record[SNDVELMCLS_MEMBERDATA]) {
        if (!Inside(at, SNDVELM_MEMBERHEADBYTES, size)) return false;
        at += SNDVELM_MEMBERHEADBYTES + 4u * data[templ + at + SNDVELM_NODEBYTES];
    }
    for (uint32_t f = 0; f < LoadLE16(record + SNDVELMCLS_FUNCTIONS); ++f) {
        if (!Inside(at, SNDVELM_FUNCTIONHEADBYTES, size) || *budget == 0) return false;
        --*budget;
        at += SNDVELM_FUNCTIONHEADBYTES + 4u * data[templ + at + 24];
    }
    return at <= size;
}

// A program: every step inside the module data, ending with the end byte,
// no route or data pointer below the data area's start. `need` receives the
// bytes of data area its routes and data pointer reach.
const char* CheckProgram(const uint8_t* data, uint32_t datasize, uint32_t program, uint64_t* need, uint64_t* budget) {
    int64_t dp = 0;
    int64_t reach = 0;
    uint64_t at = program;
    for (;;) {
        if (!Inside(at, 1, datasize)) return "PROGRAM RUNS PAST THE MODULE DATA";
        if (data[at] == SNDVELM_ENDPROGRAM) break;
        if (data[at] >= SNDVELM_COMPONENTS) return "COMPONENT TYPE NOT SUPPORTED BY THIS LIBRARY";
        if (*budget == 0) return "PROGRAMS OVERLAP BEYOND THE MODULE DATA";
        --*budget;
        if (!Inside(at, 4, datasize)) return "PROGRAM STEP RUNS PAST THE MODULE DATA";
        const uint32_t routes = data[at + 1];
        if (!Inside(at, 8 + 8ull * routes, datasize)) return "PROGRAM STEP RUNS PAST THE MODULE DATA";
        for (uint32_t r = 0; r < routes; ++r) {
            const uint32_t source = Word(data, at + 4 + 8 * r);
            const int64_t destination = dp + static_cast<int32_t>(Word(data, at + 8 + 8 * r));
            if (source != 0xFFFFFFFFu) {
                const int64_t from = dp + static_cast<int32_t>(source);
                if (from < 0) return "ROUTE SOURCE OUTSIDE THE INSTANCE";
                reach = std::max(reach, from + 4);
            }
            if (destination < 0) return "ROUTE DESTINATION OUTSIDE THE INSTANCE";
            reach = std::max(reach, destination + 4);
        }
        dp += static_cast<int32_t>(Word(data, at + 4 + 8ull * routes));
        if (dp < 0) return "PROGRAM ADVANCES OUTSIDE THE INSTANCE";
        reach = std::max(reach, dp);
        at += 8 + 8ull * routes;
    }
    *need = static_cast<uint64_t>(reach);
    return nullptr;
}

// Every class record, program, template and slot.
const char* CheckClasses(const uint8_t* data, uint32_t datasize) {
    uint64_t record = Word(data, SNDVELMHDR_FIRSTCLASS);
    const uint32_t count = LoadLE16(data + SNDVELMHDR_CLASSCOUNT);
    std::unordered_map<uint32_t, uint64_t> reaches;
    // Records and programs that do not overlap take at most a step per 8
    // bytes: a bank whose classes walk the same bytes over and over is
    // refused before the checks cost the square of its size.
    uint64_t budget = datasize / 2 + 65536;
    for (uint32_t c = 0; c < count; ++c) {
        if (!Inside(record, SNDVELM_CLASSRECORDBYTES, datasize)) return "CLASS RECORD OUTSIDE THE MODULE DATA";
        const uint8_t* r = data + record;
        const uint32_t slots = uint32_t{r[SNDVELMCLS_PLAYERS]} + r[SNDVELMCLS_CONTROLLERS];
        if (!Inside(record + SNDVELM_CLASSRECORDBYTES, 4ull * slots, datasize))
            return "CLASS SLOT OFFSETS OUTSIDE THE MODULE DATA";
        const uint32_t templ = Word(r, SNDVELMCLS_TEMPLATE);
        const uint32_t size = Word(r, SNDVELMCLS_SIZE);
        if (!Inside(templ, size, datasize)) return "CLASS TEMPLATE OUTSIDE THE MODULE DATA";
        if (!Inside(Word(r, SNDVELMCLS_OWNER), SNDVELM_OWNERBYTES, size)) return "CLASS OWNER RECORD OUTSIDE THE INSTANCE";
        if (!SubscriptionsFit(data, templ, r, size, &budget)) return "CLASS SUBSCRIPTIONS OUTSIDE THE INSTANCE";
        for (uint32_t s = 0; s < slots; ++s) {
            const uint32_t need = s < r[SNDVELMCLS_PLAYERS] ? 28u : 16u;
            if (!Inside(Word(r, SNDVELM_CLASSRECORDBYTES + 4ull * s), need, size)) return "CLASS SLOT OUTSIDE THE INSTANCE";
        }
        // Classes may share a program: each is walked once.
        const uint32_t program = Word(r, SNDVELMCLS_PROGRAM);
        auto known = reaches.find(program);
        if (known == reaches.end()) {
            uint64_t need = 0;
            if (const char* bad = CheckProgram(data, datasize, program, &need, &budget)) return bad;
            known = reaches.emplace(program, need).first;
        }
        if (known->second > size) return "PROGRAM REACHES OUTSIDE THE INSTANCE";
        record += SNDVELM_CLASSRECORDBYTES + 4ull * slots;
    }
    return nullptr;
}

// A table of u32 offsets into the module data: {count, offsets}.
const char* CheckOffsetTable(const uint8_t* file, uint32_t size, uint32_t datasize, uint32_t field, bool relocation) {
    const uint64_t table = Word(file, field);
    if (!Inside(table, 4, size)) return relocation ? "RELOCATION TABLE OUTSIDE THE FILE" : "LINK TABLE OUTSIDE THE FILE";
    const uint32_t count = Word(file, table);
    if (!Inside(table + 4, 4ull * count, size))
        return relocation ? "RELOCATION TABLE RUNS PAST THE FILE" : "LINK TABLE RUNS PAST THE FILE";
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Word(file, table + 4 + 4ull * i);
        if (!Inside(at, 4, datasize))
            return relocation ? "RELOCATED WORD OUTSIDE THE MODULE DATA" : "COMPONENT LINK OUTSIDE THE MODULE DATA";
        const uint32_t value = Word(file, at);
        if (relocation && value >= datasize) return "RELOCATED OFFSET OUTSIDE THE MODULE DATA";
        if (!relocation && value >= static_cast<uint32_t>(SNDVELM_COMPONENTS))
            return "COMPONENT TYPE NOT SUPPORTED BY THIS LIBRARY";
    }
    return nullptr;
}

const char* CheckBindings(const uint8_t* file, uint32_t size, uint32_t datasize) {
    const uint64_t table = Word(file, SNDVELMHDR_BINDTABLE);
    if (!Inside(table, 4, size)) return "BINDING TABLE OUTSIDE THE FILE";
    const uint32_t count = Word(file, table);
    if (count < 1 || count > 65535) return "BINDING COUNT OUTSIDE 1..65535";
    if (!Inside(table + 4, 12ull * count, size)) return "BINDING TABLE RUNS PAST THE FILE";
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = table + 4 + 12ull * i;
        if (!Inside(Word(file, entry), SNDVELM_HANDLEBYTES, datasize)) return "BOUND HANDLE OUTSIDE THE MODULE DATA";
        const uint64_t id = Word(file, entry + 4);
        if (!Inside(id, 5, size)) return "INTERFACE ID OUTSIDE THE FILE";
        // Names are identifiers: a bounded search keeps many bindings to one
        // long run of bytes from costing the square of the file.
        const uint64_t room = std::min<uint64_t>(size - id - 4, SNDVELM_MAXNAME + 1);
        if (std::memchr(file + id + 4, 0, room) == nullptr)
            return room > SNDVELM_MAXNAME ? "INTERFACE NAME LONGER THAN 255 CHARACTERS" : "INTERFACE NAME RUNS PAST THE FILE";
        if (file[entry + 8] > SNDVELMKIND_FUNCTION) return "UNEXPECTED INTERFACE TYPE";
    }
    return nullptr;
}

const char* CheckBank(const uint8_t* file, uint32_t size) {
    const uint32_t datasize = Word(file, SNDVELMHDR_DATASIZE);
    if (datasize < SNDVELM_HEADERBYTES || datasize > size) return "MODULE DATA SIZE";
    for (uint32_t field : {SNDVELMHDR_MAINBANK, SNDVELMHDR_MIDIBANK}) {
        const uint32_t bank = Word(file, field);
        if (bank != 0 && !Inside(bank, SNDBANK_HEADERBYTES, size)) return "PATCH BANK OUTSIDE THE FILE";
    }
    if (uint64_t{datasize} + Word(file, SNDVELMHDR_MAINRESERVE) + Word(file, SNDVELMHDR_MIDIRESERVE) > 0x7FFFFFFFu)
        return "BANK HEADER RESERVES";
    if (const char* bad = CheckOffsetTable(file, size, datasize, SNDVELMHDR_LINKTABLE, false)) return bad;
    if (const char* bad = CheckOffsetTable(file, size, datasize, SNDVELMHDR_RELOCTABLE, true)) return bad;
    if (const char* bad = CheckBindings(file, size, datasize)) return bad;
    return CheckClasses(file, datasize);
}

void LinkInstance(SNDVELMINSTANCE* instance) {
    SNDVELMCLASS* cls = instance->cls;
    instance->classprev = nullptr;
    instance->classnext = cls->instances;
    if (cls->instances != nullptr) cls->instances->classprev = instance;
    cls->instances = instance;
    instance->prev = nullptr;
    instance->next = g_velm.instances;
    if (g_velm.instances != nullptr) g_velm.instances->prev = instance;
    g_velm.instances = instance;
}

void UnlinkInstance(SNDVELMINSTANCE* instance) {
    SNDVELMCLASS* cls = instance->cls;
    if (instance->classprev != nullptr) instance->classprev->classnext = instance->classnext;
    else cls->instances = instance->classnext;
    if (instance->classnext != nullptr) instance->classnext->classprev = instance->classprev;
    if (instance->prev != nullptr) instance->prev->next = instance->next;
    else g_velm.instances = instance->next;
    if (instance->next != nullptr) instance->next->prev = instance->prev;
}

SNDVELMNODE* NodeOf(uintptr_t user) { return reinterpret_cast<SNDVELMNODE*>(user); }

void StoreWord(SNDVELMNODE* node, uint32_t at, uint32_t value) {
    if (Inside(uint64_t{node->offset} + at, 4, node->instance->size))
        std::memcpy(node->instance->data + node->offset + at, &value, 4);
}

// Copies `countAt`'s worth of i32 values to `valuesAt`, as far as the
// instance holds them.
void CopyValues(SNDVELMNODE* node, uint32_t countAt, uint32_t valuesAt, const void* values) {
    SNDVELMINSTANCE* instance = node->instance;
    if (values == nullptr || !Inside(uint64_t{node->offset} + countAt, 1, instance->size)) return;
    uint64_t bytes = 4ull * instance->data[node->offset + countAt];
    const uint64_t start = uint64_t{node->offset} + valuesAt;
    if (!Inside(start, bytes, instance->size)) {
        SNDI_printf("[VELM] Warning - values at %u run past the instance, not copied.\n", static_cast<unsigned>(start));
        return;
    }
    std::memmove(instance->data + start, values, bytes);
}

void OnDestructor(Kori::Class*, uintptr_t user) { StoreWord(NodeOf(user), SNDVELM_NODEBYTES, 1); }
void OnGlobal(uint32_t* value, uintptr_t user) { StoreWord(NodeOf(user), 24, *value); }
void OnMemberData(void* values, uintptr_t user) {
    CopyValues(NodeOf(user), SNDVELM_NODEBYTES, SNDVELM_MEMBERHEADBYTES, values);
}
void OnFunction(void* arguments, uintptr_t user) {
    SNDVELMNODE* node = NodeOf(user);
    CopyValues(node, 24, SNDVELM_FUNCTIONHEADBYTES, arguments);
    if (Inside(uint64_t{node->offset} + 25, 1, node->instance->size)) node->instance->data[node->offset + 25] = 1;
}

void Construct(Kori::Class* game, void*, uintptr_t user) {
    auto* cls = reinterpret_cast<SNDVELMCLASS*>(user);
    if (cls->count >= cls->limit) return;
    SNDVELMBANK* bank = cls->bank;
    const uint32_t nodes = (cls->destructor ? 1u : 0u) + cls->globals + (cls->memberdata ? 1u : 0u) + cls->functions;
    const uint64_t bytes = sizeof(SNDVELMINSTANCE) + sizeof(SNDVELMNODE) * nodes +
                           sizeof(Kori::Class*) * cls->controllers + cls->size;
    if (bytes > 0x7FFFFFFFu) return;
    void* block = SNDMEMI_tryallocid("VELM Module Instance", static_cast<int32_t>(bytes));
    if (block == nullptr) return;

    auto* instance = new (block) SNDVELMINSTANCE{};
    auto* nodeArray = reinterpret_cast<SNDVELMNODE*>(instance + 1);
    for (uint32_t n = 0; n < nodes; ++n) new (nodeArray + n) SNDVELMNODE{};
    instance->nodes = nodeArray;
    instance->nodecount = nodes;
    instance->controllers = reinterpret_cast<Kori::Class**>(nodeArray + nodes);
    for (uint32_t c = 0; c < cls->controllers; ++c) instance->controllers[c] = nullptr;
    instance->data = reinterpret_cast<uint8_t*>(instance->controllers + cls->controllers);
    instance->size = cls->size;
    instance->cls = cls;
    instance->game = game;
    std::memcpy(instance->data, bank->data + cls->templ, cls->size);
    // Handle slots inside the template become {index, key} of the bank's bound interfaces.
    for (uint32_t h = 0; h < bank->handlecount; ++h) {
        const SNDVELMHANDLE& handle = bank->handles[h];
        if (handle.offset < cls->templ || !Inside(handle.offset - cls->templ, SNDVELM_HANDLEBYTES, cls->size)) continue;
        const int32_t key = handle.kind == SNDVELMKIND_GLOBAL ? handle.global.Key()
                            : handle.kind == SNDVELMKIND_CLASS ? handle.cls.Key()
                                                                : handle.function.Key();
        std::memcpy(instance->data + (handle.offset - cls->templ), &h, 4);
        std::memcpy(instance->data + (handle.offset - cls->templ) + 4, &key, 4);
    }
    LinkInstance(instance);

    // The subscriptions, in the order their records lie in the data area.
    uint32_t at = 0;
    uint32_t n = 0;
    auto node = [&](uint8_t kind, auto callback) {
        SNDVELMNODE* made = &nodeArray[n++];
        made->sub = Kori::Subscriber(callback, reinterpret_cast<uintptr_t>(made));
        made->instance = instance;
        made->offset = at;
        made->kind = kind;
        return made;
    };
    if (cls->destructor) {
        SNDVELMNODE* made = node(0, OnDestructor);
        made->linked = Kori::Class::SubscribeDestructorFast(game, &made->sub) == 0;
        at += SNDVELM_DESTRUCTORBYTES;
    }
    for (uint32_t g = 0; g < cls->globals; ++g) {
        SNDVELMNODE* made = node(1, OnGlobal);
        made->handle = SNDVELMI_handle(instance, at, SNDVELMKIND_GLOBAL);
        made->linked = made->handle != nullptr && Kori::GlobalVariable::SubscribeFast(&made->handle->global, &made->sub) == 0;
        at += SNDVELM_GLOBALBYTES;
    }
    if (cls->memberdata) {
        SNDVELMNODE* made = node(2, OnMemberData);
        made->linked = Kori::Class::SubscribeMemberDataFast(game, &made->sub) == 0;
        at += SNDVELM_MEMBERHEADBYTES + 4u * instance->data[at + SNDVELM_NODEBYTES];
    }
    for (uint32_t f = 0; f < cls->functions; ++f) {
        SNDVELMNODE* made = node(3, OnFunction);
        made->handle = SNDVELMI_handle(instance, at, SNDVELMKIND_FUNCTION);
        made->linked = made->handle != nullptr && Kori::Function::SubscribeFast(&made->handle->function, &made->sub) == 0;
        at += SNDVELM_FUNCTIONHEADBYTES + 4u * instance->data[at + 24];
    }
    ++cls->count;
}

// Takes a node out of the list it was put in, through the operation of its kind.
void Unsubscribe(SNDVELMINSTANCE* instance, SNDVELMNODE* node) {
    if (!node->linked) return;
    node->linked = false;
    switch (node->kind) {
        case 0: Kori::Class::UnsubscribeDestructorFast(instance->game, &node->sub); break;
        case 1: Kori::GlobalVariable::UnsubscribeFast(&node->handle->global, &node->sub); break;
        case 2: Kori::Class::UnsubscribeMemberDataFast(instance->game, &node->sub); break;
        default: Kori::Function::UnsubscribeFast(&node->handle->function, &node->sub); break;
    }
}

void RemoveBankLocked(SNDVELMBANK* bank) {
    for (uint16_t c = 0; c < bank->classcount; ++c) {
        SNDVELMCLASS* cls = &bank->classes[c];
        if (cls->handle >= 0) Kori::Class::UnsubscribeConstructorFast(&bank->handles[cls->handle].cls, &cls->constructor);
        while (SNDVELMINSTANCE* instance = cls->instances) {
            const int32_t one = 1;
            std::memcpy(instance->data + cls->owner + SNDVELM_OWNERDESTROY, &one, 4);
            SNDVELMI_updatedestroy(instance);
        }
    }
    if (bank->streampath != nullptr) SNDMEMI_free(bank->streampath);
    if (bank->mainbank >= 0) SNDbankremove(bank->mainbank);
    if (bank->midibank >= 0) SNDbankremove(bank->midibank);
    if (bank->prev != nullptr) bank->prev->next = bank->next;
    else g_velm.banks = bank->next;
    if (bank->next != nullptr) bank->next->prev = bank->prev;
    for (uint32_t h = 0; h < bank->handlecount; ++h) bank->handles[h].~SNDVELMHANDLE();
    SNDMEMI_free(bank);
    if (g_velm.banks == nullptr) SNDI_removevarclient(&g_velm.client);
}

// The side record: the bank, then its handles, then its classes.
SNDVELMBANK* MakeBank(uint32_t handles, uint32_t classes) {
    const uint64_t bytes = sizeof(SNDVELMBANK) + sizeof(SNDVELMHANDLE) * handles + sizeof(SNDVELMCLASS) * classes;
    if (bytes > 0x7FFFFFFFu) return nullptr;
    SNDSYS_entercritical();
    void* block = SNDMEMI_tryallocid("VELM Module Bank", static_cast<int32_t>(bytes));
    SNDSYS_leavecritical();
    if (block == nullptr) return nullptr;
    auto* bank = new (block) SNDVELMBANK{};
    bank->handles = reinterpret_cast<SNDVELMHANDLE*>(bank + 1);
    for (uint32_t h = 0; h < handles; ++h) new (bank->handles + h) SNDVELMHANDLE{};
    bank->handlecount = handles;
    bank->classes = reinterpret_cast<SNDVELMCLASS*>(bank->handles + handles);
    for (uint32_t c = 0; c < classes; ++c) new (bank->classes + c) SNDVELMCLASS{};
    bank->classcount = static_cast<uint16_t>(classes);
    bank->mainbank = -1;
    bank->midibank = -1;
    return bank;
}

void FreeBankUnlinked(SNDVELMBANK* bank) {
    SNDSYS_entercritical();
    for (uint32_t h = 0; h < bank->handlecount; ++h) bank->handles[h].~SNDVELMHANDLE();
    if (bank->mainbank >= 0) SNDbankremove(bank->mainbank);
    if (bank->midibank >= 0) SNDbankremove(bank->midibank);
    SNDMEMI_free(bank);
    SNDSYS_leavecritical();
}

// False when the patch bank the field names is refused (the bank add reports
// why); `handle` is -1 when the field names none.
bool AddPatchBank(const uint8_t* file, uint32_t size, uint32_t field, int32_t* handle) {
    *handle = -1;
    const uint32_t offset = Word(file, field);
    if (offset == 0) return true;
    if (SNDbankadd(handle, file + offset, size - offset) == SNDBANK_ADDED) return true;
    *handle = -1;
    return false;
}

// Binds the bank's interfaces and subscribes its constructors (inside the lock).
void InitModuleBankLocked(SNDVELMBANK* bank, const uint8_t* file) {
    const uint32_t table = Word(file, SNDVELMHDR_BINDTABLE);
    for (uint32_t i = 0; i < bank->handlecount; ++i) {
        const uint8_t* entry = file + table + 4 + 12ull * i;
        const uint8_t* id = file + Word(entry, 4);
        SNDVELMHANDLE& handle = bank->handles[i];
        handle.kind = entry[8];
        handle.offset = Word(entry, 0);
        const char* name = reinterpret_cast<const char*>(id + 4);
        const Kori::InterfaceId interfaceId{name, static_cast<int16_t>(LoadLE16(id)),
                                            static_cast<int16_t>(LoadLE16(id + 2))};
        int32_t result = 0;
        switch (handle.kind) {
            case SNDVELMKIND_GLOBAL: result = Kori::GlobalVariableHandle::SetFast(&handle.global, interfaceId); break;
            case SNDVELMKIND_CLASS: result = Kori::ClassHandle::SetFast(&handle.cls, interfaceId); break;
            default: result = Kori::FunctionHandle::SetFast(&handle.function, interfaceId); break;
        }
        if (result < 0) SNDI_printf("SNDVELM_addmodulebank... - FAILED TO RESOLVE KORI INTERFACE \"%s\".\n", name);
    }

    uint32_t record = Word(bank->data, SNDVELMHDR_FIRSTCLASS);
    for (uint16_t c = 0; c < bank->classcount; ++c) {
        const uint8_t* r = bank->data + record;
        SNDVELMCLASS* cls = &bank->classes[c];
        cls->bank = bank;
        cls->record = record;
        cls->handle = -1;
        for (uint32_t h = 0; h < bank->handlecount; ++h)
            if (bank->handles[h].kind == SNDVELMKIND_CLASS && bank->handles[h].offset == record + SNDVELMCLS_HANDLE)
                cls->handle = static_cast<int32_t>(h);
        cls->limit = static_cast<int16_t>(LoadLE16(r + SNDVELMCLS_LIMIT));
        cls->globals = LoadLE16(r + SNDVELMCLS_GLOBALS);
        cls->functions = LoadLE16(r + SNDVELMCLS_FUNCTIONS);
        cls->players = r[SNDVELMCLS_PLAYERS];
        cls->destructor = r[SNDVELMCLS_DESTRUCTOR];
        cls->memberdata = r[SNDVELMCLS_MEMBERDATA];
        cls->controllers = r[SNDVELMCLS_CONTROLLERS];
        cls->program = Word(r, SNDVELMCLS_PROGRAM);
        cls->templ = Word(r, SNDVELMCLS_TEMPLATE);
        cls->size = Word(r, SNDVELMCLS_SIZE);
        cls->owner = Word(r, SNDVELMCLS_OWNER);
        cls->constructor = Kori::Subscriber(Construct, reinterpret_cast<uintptr_t>(cls));
        if (cls->handle >= 0) Kori::Class::SubscribeConstructorFast(&bank->handles[cls->handle].cls, &cls->constructor);
        record += SNDVELM_CLASSRECORDBYTES + 4u * (uint32_t{cls->players} + cls->controllers);
    }
}

}  // namespace

bool SNDVELMI_inside(const SNDVELMBANK* bank, uint64_t offset, uint64_t bytes) {
    return Inside(offset, bytes, bank->datasize);
}

SNDVELMHANDLE* SNDVELMI_handle(SNDVELMINSTANCE* instance, uint32_t offset, uint8_t kind) {
    if (!Inside(offset, SNDVELM_HANDLEBYTES, instance->size)) return nullptr;
    uint32_t index;
    std::memcpy(&index, instance->data + offset, 4);
    SNDVELMBANK* bank = instance->cls->bank;
    if (index >= bank->handlecount || bank->handles[index].kind != kind) {
        SNDI_printf("[VELM] Warning - handle slot at %u names no bound interface (%u).\n",
                    static_cast<unsigned>(offset), static_cast<unsigned>(index));
        return nullptr;
    }
    return &bank->handles[index];
}

SNDVELMBANK* SNDVELMI_firstbank() { return g_velm.banks; }
SNDVELMINSTANCE* SNDVELMI_firstinstance() { return g_velm.instances; }

const char* SNDVELMI_headerfault(const uint8_t* file, char* text, size_t bytes) {
    if (file[0] == 'A' && file[1] == 'B' && file[2] != 'K')
        return "OBSOLETE MODULE BANK. SND V8.00.00 AND NEWER REQUIRES DATA GENERATED WITH V2.00.00 OR NEWER";
    if (std::memcmp(file, "ABKC", 4) != 0) return "MODULE BANK ID INCORRECT";
    const int version = file[SNDVELMHDR_VERSION];
    if (version == 1)
        return "MODULE BANK VERSION 1 IS NO LONGER SUPPORTED. PLEASE REGENERATE WITH THE LATEST VELM";
    if (version != SNDVELM_VERSION) {
        std::snprintf(text, bytes, "MODULE BANK VERSION %i NOT SUPPORTED (EXPECTING %i TO %i)", version,
                      SNDVELM_VERSION, SNDVELM_VERSION);
        return text;
    }
    const int platform = file[SNDVELMHDR_PLATFORM];
    if (platform != SNDVELM_PLATFORM) {
        std::snprintf(text, bytes, "MODULE BANK IS FOR INCORRECT PLATFORM (%s)",
                      platform < 8 ? kPlatformNames[platform] : "UNKNOWN");
        return text;
    }
    return nullptr;
}

int32_t SNDVELM_addmodulebank(void* file, uint32_t size, const char* streampath, int32_t streamoffset,
                              SNDVELMMALLOCCB malloccb) {
    SNDI_CHECKINIT(kAdd);
    SNDI_CHECKOUTSIDE(kAdd);
    if (file == nullptr) return Refuse(file, "NO FILE");
    const auto* bytes = static_cast<const uint8_t*>(file);
    // The identifier checks read the first nine bytes, as far as there are any.
    uint8_t header[SNDVELM_HEADERBYTES] = {};
    std::memcpy(header, bytes, std::min<uint32_t>(size, SNDVELM_HEADERBYTES));
    char text[96];
    if (const char* bad = SNDVELMI_headerfault(header, text, sizeof text)) return Refuse(file, bad);
    if (size < SNDVELM_HEADERBYTES) return Refuse(file, "FILE SHORTER THAN ITS HEADER");
    if (const char* bad = CheckBank(bytes, size)) return Refuse(file, bad);
    if (streampath != nullptr && streampath[0] != '\0')
        SNDI_ABORT("SNDVELM_addmodulebank() - ATTEMPTED TO PLAY STREAM DATA WITHOUT LINKING STREAMER IN. CALL "
                   "SNDVELM_streaminit() FIRST.\n");
    (void)streamoffset;

    const uint32_t datasize = Word(bytes, SNDVELMHDR_DATASIZE);
    const uint32_t bindings = Word(bytes, Word(bytes, SNDVELMHDR_BINDTABLE));
    SNDVELMBANK* bank = MakeBank(bindings, LoadLE16(bytes + SNDVELMHDR_CLASSCOUNT));
    if (bank == nullptr) {
        SNDI_printf("SNDVELM_addmodulebank - NO ROOM FOR THE MODULE BANK RECORD.\n");
        return SNDERR_NOROOM;
    }
    bank->handle = g_velm.nextHandle;
    g_velm.nextHandle = g_velm.nextHandle == 0x7FFFFFFF ? 1 : g_velm.nextHandle + 1;
    if (!AddPatchBank(bytes, size, SNDVELMHDR_MAINBANK, &bank->mainbank)) {
        FreeBankUnlinked(bank);
        return Refuse(file, "ERROR ADDING MAIN PATCH BANK");
    }
    if (!AddPatchBank(bytes, size, SNDVELMHDR_MIDIBANK, &bank->midibank)) {
        FreeBankUnlinked(bank);
        return Refuse(file, "ERROR ADDING MIDI PATCH BANK");
    }

    const uint32_t mainreserve = Word(bytes, SNDVELMHDR_MAINRESERVE);
    const uint32_t midireserve = Word(bytes, SNDVELMHDR_MIDIRESERVE);
    void* memory = malloccb(file, datasize + mainreserve + midireserve, Word(bytes, SNDVELMHDR_CALLBACKWORD));
    if (memory == nullptr) {
        // The abort text is printed, not raised: the caller gets -6 with nothing kept.
        SNDI_printf("SNDVELM_addmodulebank - mallocCb() RETURNED NULL POINTER.\n");
        FreeBankUnlinked(bank);
        return SNDERR_NOROOM;
    }
    if (memory != file) {
        for (const auto& [handle, reserve] : {std::pair{bank->mainbank, mainreserve}, std::pair{bank->midibank, midireserve}})
            if (handle >= 0 && SNDbankheadersize(handle) > static_cast<int32_t>(reserve)) {
                FreeBankUnlinked(bank);
                return Refuse(file, "BANK HEADER RESERVE SMALLER THAN THE BANK HEADER");
            }
        auto* copy = static_cast<uint8_t*>(memory);
        std::memcpy(copy, bytes, datasize);
        if (bank->mainbank >= 0) SNDbankheadercopy(copy + datasize, bank->mainbank);
        if (bank->midibank >= 0) SNDbankheadercopy(copy + datasize + mainreserve, bank->midibank);
        bank->data = copy;
    } else {
        bank->data = bytes;
    }
    bank->datasize = datasize;
    bank->streamoffset = 0;

    if (!g_snd.koriVectored)
        SNDI_ABORT("SNDVELM_addmodulebank() - IF USING VELM THEN SND MUST USE KORI MUTEX, SEE "
                   "Snd::System::VectorToKoriMutex() DOCUMENTATION FOR DETAILS.\n");
    SNDSYS_entercritical();
    g_snd.moduleshutdown = SNDVELM_removeall;
    const bool wasEmpty = g_velm.banks == nullptr;
    bank->next = g_velm.banks;
    if (g_velm.banks != nullptr) g_velm.banks->prev = bank;
    g_velm.banks = bank;
    InitModuleBankLocked(bank, bytes);
    if (wasEmpty) {
        g_velm.client = SNDVARCLIENT{nullptr, nullptr, SNDVELMI_update, 0};
        SNDI_addvarclient(&g_velm.client);
    }
    SNDSYS_leavecritical();
    return bank->handle;
}

int32_t SNDVELM_removemodulebank(int32_t handle) {
    SNDI_CHECKINIT("SNDVELM_removemodulebank");
    SNDSYS_entercritical();
    SNDVELMBANK* bank = g_velm.banks;
    while (bank != nullptr && bank->handle != handle) bank = bank->next;
    if (bank == nullptr)
        SNDI_ABORT("SNDVELM_removemodulebank - MODULE BANK NOT PRESENT (HANDLE: %i).\n", static_cast<int>(handle));
    RemoveBankLocked(bank);
    SNDSYS_leavecritical();
    return 0;
}

void SNDVELM_removeall() {
    SNDSYS_entercritical();
    while (g_velm.banks != nullptr) RemoveBankLocked(g_velm.banks);
    SNDSYS_leavecritical();
}

bool SNDVELMI_updatedestroy(SNDVELMINSTANCE* instance) {
    SNDVELMCLASS* cls = instance->cls;
    int32_t flag;
    std::memcpy(&flag, instance->data + cls->owner + SNDVELM_OWNERDESTROY, 4);
    if (flag == 0) return false;
    UnlinkInstance(instance);
    for (uint32_t n = 0; n < instance->nodecount; ++n) Unsubscribe(instance, &instance->nodes[n]);
    const uint8_t* slots = cls->bank->data + cls->record + SNDVELM_CLASSRECORDBYTES;
    for (uint32_t p = 0; p < cls->players; ++p) SNDVELMI_stopplayer(instance, Word(slots, 4ull * p));
    for (uint32_t c = 0; c < cls->controllers; ++c)
        if (instance->controllers[c] != nullptr) {
            Kori::Class::ReleaseFast(instance->controllers[c]);
            instance->controllers[c] = nullptr;
        }
    if (--cls->count < 0) SNDI_ABORT("SNDVELMI_updatedestroy - INTERNAL ERROR, INSTANCES < 0.\n");
    SNDMEMI_free(instance);
    return true;
}

void SNDVELMI_update(uintptr_t) {
    for (SNDVELMINSTANCE* instance = g_velm.instances; instance != nullptr;) {
        SNDVELMINSTANCE* next = instance->next;
        SNDVELMI_runprogram(instance);
        instance = next;
    }
}

void SNDVELMI_resetfortests() { g_velm = VelmModule{}; }
