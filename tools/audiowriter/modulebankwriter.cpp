// Lays out an event-module bank: header, class records, templates,
// programs, blobs, then interface ids, tables and patch banks.
#include "tools/audiowriter/modulebankwriter.h"

#include <cstring>

#include "tools/streamwriter/lebytes.h"

namespace test {
namespace {

void Align(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}
// Overwrites bytes that must already exist; Build uses it to fill in offsets that become known
// only after later parts are placed.
void Put32At(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put16At(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// The new bytes are zero, and the answer is the size before growing, which is the record's offset
// in the template.
uint32_t ModuleBankWriter::Class::Append(uint32_t bytes) {
    const uint32_t at = static_cast<uint32_t>(m_template.size());
    m_template.resize(at + bytes, 0);
    return at;
}

uint32_t ModuleBankWriter::Class::Destructor() {
    m_destructor = true;
    return Append(20);
}
// The handle to bind is the record's first word, so the offset returned serves for both.
uint32_t ModuleBankWriter::Class::Global(Interface global) {
    ++m_globals;
    const uint32_t at = Append(28);
    Handle(at, kGlobal, std::move(global));
    return at;
}
// A 20-byte head with the count at byte 16, then one word for each item: a count of 3 takes 32
// bytes.
uint32_t ModuleBankWriter::Class::MemberData(uint8_t count) {
    m_memberData = true;
    const uint32_t at = Append(20 + 4u * count);
    m_template[at + 16] = count;
    return at;
}
uint32_t ModuleBankWriter::Class::Function(Interface function, uint8_t arguments) {
    ++m_functions;
    const uint32_t at = Append(28 + 4u * arguments);
    m_template[at + 24] = arguments;
    Handle(at, kFunction, std::move(function));
    return at;
}
// Padding on both sides keeps this block and whatever is appended next on a multiple of 4; 5 bytes
// take up 8. Build starts each template on such a boundary too, so the alignment holds in the
// bank.
uint32_t ModuleBankWriter::Class::Block(std::vector<uint8_t> bytes) {
    Align(m_template);
    const uint32_t at = static_cast<uint32_t>(m_template.size());
    m_template.insert(m_template.end(), bytes.begin(), bytes.end());
    Align(m_template);
    return at;
}
uint32_t ModuleBankWriter::Class::Owner() {
    m_owner = Append(16);
    return m_owner;
}

// Works in two passes: the parts are appended in file order while their offsets are noted, then
// the fields that refer to later parts are patched. Offsets count from the start of the bank. The
// classes themselves are not altered, so a bank can be built repeatedly.
std::vector<uint8_t> ModuleBankWriter::Build() const {
    Layout layout;
    std::vector<uint8_t> out(88, 0);
    std::memcpy(out.data(), "ABKC", 4);
    out[4] = 2;
    out[8] = 3;
    Put16At(out, 10, static_cast<uint16_t>(m_classes.size()));
    Put32At(out, 20, m_callbackWord);

    // Class records with their slot offsets.
    for (const Class& c : m_classes) {
        // Records vary in length, 60 bytes plus 4 for each slot, so their places must be noted.
        // With two players and one controller in the first class at 88, the second record starts
        // at 160.
        layout.records.push_back(static_cast<uint32_t>(out.size()));
        std::vector<uint8_t> r(60, 0);
        Put16At(r, 30, static_cast<uint16_t>(c.m_limit));
        Put16At(r, 32, c.m_globals);
        Put16At(r, 34, c.m_functions);
        r[36] = static_cast<uint8_t>(c.m_players.size());
        r[37] = c.m_destructor;
        r[38] = c.m_memberData;
        r[39] = static_cast<uint8_t>(c.m_controllers.size());
        // A size of 0 means no override, so an override to 0 cannot be expressed.
        Put32At(r, 48, c.m_size != 0 ? c.m_size : static_cast<uint32_t>(c.m_template.size()));
        Put32At(r, 52, c.m_owner);
        for (uint32_t s : c.m_players) PutLE32(r, s);
        for (uint32_t s : c.m_controllers) PutLE32(r, s);
        out.insert(out.end(), r.begin(), r.end());
    }
    Put32At(out, 28, layout.records.empty() ? 88 : layout.records[0]);
    for (const Class& c : m_classes) {
        Align(out);
        layout.templates.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), c.m_template.begin(), c.m_template.end());
    }
    // Programs: relative routes and advances from the blocks the steps name.
    for (const Class& c : m_classes) {
        Align(out);
        layout.programs.push_back(static_cast<uint32_t>(out.size()));
        // The first step's data pointer is the data area's start: a step of
        // component 33 (a minimum that writes nothing) moves it to the first block.
        if (!c.m_steps.empty() && c.m_steps[0].block != 0) {
            out.insert(out.end(), {33, 0, 0, 0});
            // The advance is the block's template offset itself, because the pointer still stands
            // at offset 0.
            PutLE32(out, c.m_steps[0].block);
        }
        for (size_t i = 0; i < c.m_steps.size(); ++i) {
            const auto& step = c.m_steps[i];
            out.push_back(step.type);
            out.push_back(static_cast<uint8_t>(step.routes.size()));
            out.push_back(0);
            out.push_back(0);
            for (const Route& route : step.routes) {
                // Routes are relative to the step's own block. A source before it wraps to a
                // negative word: 48 seen from block 64 becomes 0xFFFFFFF0, which is -16. kResult
                // is a marker and not an offset, so it goes out unchanged.
                PutLE32(out, route.source == kResult ? kResult : route.source - step.block);
                PutLE32(out, route.destination - step.block);
            }
            // Each step moves the data pointer on to the next step's block, backwards if need be.
            // Blocks 48, 80 and 64 give advances of 32, -16 and, for the last step, 0.
            const uint32_t next = i + 1 < c.m_steps.size() ? c.m_steps[i + 1].block : step.block;
            PutLE32(out, next - step.block);
        }
        // The end mark is written even for a class without steps, whose program is then this
        // single byte.
        out.push_back(255);
    }
    for (const auto& blob : m_blobs) {
        Align(out);
        layout.blobs.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), blob.begin(), blob.end());
    }
    // Link words live in the module data too.
    std::vector<uint32_t> linkWords;
    // The link table further down lists where these words lie and not their values, so each
    // position is kept.
    for (uint32_t type : m_links) {
        Align(out);
        linkWords.push_back(static_cast<uint32_t>(out.size()));
        PutLE32(out, type);
    }
    // Record fields that need the layout: program, template, relocated words.
    std::vector<uint32_t> relocations;
    // This has to wait until the blobs are placed, as a template word that points to one needs its
    // final offset. Only the copy of the template in the output is patched.
    for (size_t i = 0; i < m_classes.size(); ++i) {
        const Class& c = m_classes[i];
        Put32At(out, layout.records[i] + 40, layout.programs[i]);
        Put32At(out, layout.records[i] + 44, layout.templates[i]);
        for (const auto& p : c.m_pointers) {
            Put32At(out, layout.templates[i] + p.offset, layout.blobs[p.blob]);
            // The relocation table lists the place of the pointer word, not what it points to.
            relocations.push_back(layout.templates[i] + p.offset);
        }
    }
    Align(out);
    // Measured here so that the ids, tables and patch banks that follow are not counted as module
    // data.
    layout.dataSize = static_cast<uint32_t>(out.size());

    // Interface ids and the binding table entries.
    struct Binding {
        uint32_t handle, id;
        uint8_t kind;
    };
    std::vector<Binding> bindings;
    // Appends an id record (module, CRC, name and terminator) and answers its offset. Equal
    // interfaces are not merged: each handle gets a record of its own.
    auto id = [&](const Interface& target) {
        Align(out);
        const uint32_t at = static_cast<uint32_t>(out.size());
        PutLE16(out, static_cast<uint16_t>(target.module));
        PutLE16(out, static_cast<uint16_t>(target.crc));
        out.insert(out.end(), target.name.begin(), target.name.end());
        out.push_back(0);
        return at;
    };
    for (size_t i = 0; i < m_classes.size(); ++i) {
        const Class& c = m_classes[i];
        // The class's own handle is the second word of its record; the other handles lie in the
        // template.
        bindings.push_back({layout.records[i] + 4, id(c.m_published), kClass});
        for (const auto& h : c.m_handles) bindings.push_back({layout.templates[i] + h.offset, id(h.target), h.kind});
    }
    Align(out);
    layout.linkTable = static_cast<uint32_t>(out.size());
    // Each table starts with its count, so an empty one is still a zero word that the header can
    // point to.
    PutLE32(out, static_cast<uint32_t>(linkWords.size()));
    for (uint32_t w : linkWords) PutLE32(out, w);
    layout.relocTable = static_cast<uint32_t>(out.size());
    PutLE32(out, static_cast<uint32_t>(relocations.size()));
    for (uint32_t w : relocations) PutLE32(out, w);
    layout.bindTable = static_cast<uint32_t>(out.size());
    PutLE32(out, static_cast<uint32_t>(bindings.size()));
    for (const Binding& b : bindings) {
        PutLE32(out, b.handle);
        PutLE32(out, b.id);
        PutLE32(out, b.kind);
    }
    Put32At(out, 24, layout.dataSize);
    Put32At(out, 48, layout.linkTable);
    Put32At(out, 52, layout.relocTable);
    Put32At(out, 56, layout.bindTable);
    Put32At(out, 64, 0xFFFFFFFFu);
    Put32At(out, 68, 0xFFFFFFFFu);
    // The reserves are written even without a bank, while the bank offsets at 32 and 40 then stay
    // 0.
    Put32At(out, 36, m_mainReserve);
    Put32At(out, 44, m_midiReserve);
    if (!m_main.empty()) {
        Align(out);
        layout.mainBank = static_cast<uint32_t>(out.size());
        Put32At(out, 32, layout.mainBank);
        out.insert(out.end(), m_main.begin(), m_main.end());
    }
    if (!m_midi.empty()) {
        Align(out);
        Put32At(out, 40, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), m_midi.begin(), m_midi.end());
    }
    Align(out);
    // Stored only now that every offset is final, so Placed() describes the latest Build.
    m_layout = layout;
    return out;
}

std::vector<uint8_t> Words(const std::vector<int32_t>& words) {
    std::vector<uint8_t> out;
    for (int32_t w : words) PutLE32(out, static_cast<uint32_t>(w));
    return out;
}

// 28 bytes, then 12 for each input and 8 more with outputs: two inputs with outputs make 60 bytes.
std::vector<uint8_t> PlayerBlock(const std::vector<std::pair<uint8_t, int32_t>>& inputs, bool outputs) {
    std::vector<uint8_t> out(28, 0);
    out[14] = static_cast<uint8_t>(inputs.size());
    out[15] = outputs ? 1 : 0;
    Put32At(out, 16, 0xFFFFFFFFu);  // nothing playing
    for (const auto& [kind, value] : inputs) {
        out.push_back(kind);
        out.insert(out.end(), 3, 0);
        // Both words start out equal, so the applied value already matches the input.
        PutLE32(out, static_cast<uint32_t>(value));  // applied
        PutLE32(out, static_cast<uint32_t>(value));
    }
    if (outputs) out.resize(out.size() + 8, 0);
    return out;
}

// A count word, then 12 bytes for each patch with the patch number in the middle word.
std::vector<uint8_t> PatchGroup(const std::vector<int32_t>& patches) {
    std::vector<uint8_t> out;
    PutLE32(out, static_cast<uint32_t>(patches.size()));
    for (int32_t p : patches) {
        PutLE32(out, 0);  // type 0 and padding
        PutLE32(out, static_cast<uint32_t>(p));
        PutLE32(out, 0);
    }
    return out;
}

}  // namespace test
