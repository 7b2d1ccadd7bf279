#pragma once

// Writes "ABKC" version 2 event-module banks: the header, the module class
// records with their slot offsets, the templates, the component programs, the
// data blocks that relocated words point to, the interface ids, the three
// tables and, behind them, the patch banks (BankWriter banks).
//
// A class is built as its template grows: the subscription records first
// (destructor, globals, member data, functions, in that order), then the
// component blocks. Each add answers the block's offset in the template; a
// step names the block it runs on and its routes name template offsets, and
// the writer turns them into the program's relative words.

#include <cstdint>
#include <string>
#include <vector>

namespace test {

class ModuleBankWriter {
public:
    static constexpr uint32_t kResult = 0xFFFFFFFFu;
    enum Kind : uint8_t { kGlobal = 0, kClass = 1, kFunction = 2 };

    struct Interface {
        std::string name;
        int16_t crc = 0;
        int16_t module = 0;
    };
    struct Route {
        uint32_t source;  // template offset, or kResult
        uint32_t destination;
    };

    class Class {
    public:
        explicit Class(Interface published) : m_published(std::move(published)) {}

        Class& Limit(int16_t limit) {
            m_limit = limit;
            return *this;
        }
        // The subscription records, in this order.
        uint32_t Destructor();
        uint32_t Global(Interface global);
        uint32_t MemberData(uint8_t count);
        uint32_t Function(Interface function, uint8_t arguments);
        // A component block of raw bytes.
        uint32_t Block(std::vector<uint8_t> bytes);
        // The owner record (class, instance, game instance, destroy flag).
        uint32_t Owner();
        // Marks a block as a player or class-controller slot.
        void PlayerSlot(uint32_t offset) { m_players.push_back(offset); }
        void ControllerSlot(uint32_t offset) { m_controllers.push_back(offset); }
        // Binds the handle at `offset` of the template to an interface.
        void Handle(uint32_t offset, Kind kind, Interface target) { m_handles.push_back({offset, kind, std::move(target)}); }
        // Points the word at `offset` of the template at data block `blob` of the bank.
        void Pointer(uint32_t offset, uint32_t blob) { m_pointers.push_back({offset, blob}); }
        // A step running component `type` on the block at `block`.
        Class& Step(uint8_t type, uint32_t block, std::vector<Route> routes = {}) {
            m_steps.push_back({type, block, std::move(routes)});
            return *this;
        }
        // Overrides of what the writer derives (for refusal tests).
        Class& Size(uint32_t size) {
            m_size = size;
            return *this;
        }

        std::vector<uint8_t>& Template() { return m_template; }

    private:
        friend class ModuleBankWriter;
        struct StepRecord {
            uint8_t type;
            uint32_t block;
            std::vector<Route> routes;
        };
        struct HandleRecord {
            uint32_t offset;
            Kind kind;
            Interface target;
        };
        struct PointerRecord {
            uint32_t offset;
            uint32_t blob;
        };
        uint32_t Append(uint32_t bytes);

        Interface m_published;
        int16_t m_limit = 16;
        bool m_destructor = false;
        uint16_t m_globals = 0;
        bool m_memberData = false;
        uint16_t m_functions = 0;
        uint32_t m_owner = 0;
        uint32_t m_size = 0;  // 0: the template's
        std::vector<uint8_t> m_template;
        std::vector<uint32_t> m_players, m_controllers;
        std::vector<HandleRecord> m_handles;
        std::vector<PointerRecord> m_pointers;
        std::vector<StepRecord> m_steps;
    };

    ModuleBankWriter& Add(Class cls) {
        m_classes.push_back(std::move(cls));
        return *this;
    }
    // A data block in the module data (a sample group, a table, weights); its index.
    uint32_t Blob(std::vector<uint8_t> bytes) {
        m_blobs.push_back(std::move(bytes));
        return static_cast<uint32_t>(m_blobs.size() - 1);
    }
    // A component-link word holding `type`.
    ModuleBankWriter& Link(uint32_t type) {
        m_links.push_back(type);
        return *this;
    }
    ModuleBankWriter& MainBank(std::vector<uint8_t> bank, uint32_t reserve = 0) {
        m_main = std::move(bank);
        m_mainReserve = reserve;
        return *this;
    }
    ModuleBankWriter& MidiBank(std::vector<uint8_t> bank, uint32_t reserve = 0) {
        m_midi = std::move(bank);
        m_midiReserve = reserve;
        return *this;
    }
    ModuleBankWriter& CallbackWord(uint32_t word) {
        m_callbackWord = word;
        return *this;
    }

    std::vector<uint8_t> Build() const;

    // Where Build put things (valid after it ran).
    struct Layout {
        uint32_t dataSize = 0;
        std::vector<uint32_t> records, templates, programs, blobs;
        uint32_t linkTable = 0, relocTable = 0, bindTable = 0, mainBank = 0;
    };
    const Layout& Placed() const { return m_layout; }

private:
    std::vector<Class> m_classes;
    std::vector<std::vector<uint8_t>> m_blobs;
    std::vector<uint32_t> m_links;
    std::vector<uint8_t> m_main, m_midi;
    uint32_t m_mainReserve = 0, m_midiReserve = 0, m_callbackWord = 0;
    mutable Layout m_layout;
};

// Component block helpers: i32 words, and a player block.
std::vector<uint8_t> Words(const std::vector<int32_t>& words);
// A player block with its inputs {kind, value}; group pointer filled by Pointer().
std::vector<uint8_t> PlayerBlock(const std::vector<std::pair<uint8_t, int32_t>>& inputs, bool outputs);
// A sample group of bank patches.
std::vector<uint8_t> PatchGroup(const std::vector<int32_t>& patches);

}  // namespace test
