// Session data: the whole-data check, the resolution of a session's
// instruments and emitter templates, and the key lookups across sessions.
#include <cstring>

#include "audio/game/cmn/asession.h"
#include "audio/game/cmn/track.h"
#include "audio/game/sys/adebug.h"
#include "common/byteorder.h"

namespace H = SessionHeaderField;
namespace T = SessionTrackField;

namespace {

// Writes byte by byte, so it depends on neither the machine's byte order nor the alignment of p:
// 0x11223344 is stored as 44 33 22 11.
void StoreLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A block [offset, offset + bytes) inside `size` bytes.
bool Inside(uint64_t offset, uint64_t bytes, uint64_t size) { return offset <= size && bytes <= size - offset; }

// Equal neighbours pass, and a table of no or one key counts as sorted. The caller must have
// checked that the table lies inside the data.
bool KeysSorted(const uint8_t* table, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        if (LoadLE32(table + size_t{i} * SESSION_KEY_ENTRY_BYTES) < LoadLE32(table + size_t{i - 1} * SESSION_KEY_ENTRY_BYTES))
            return false;
    return true;
}

// Checks one instrument and its tones: a field name, or null when sound.
const char* CheckInstrument(const uint8_t* data, const ASessionLayout& l, uint32_t offset) {
    // The fixed head must fit before the tone count is read from it, and the tones must fit before
    // their sample offsets are read.
    if (!Inside(offset, INSTRUMENT_HEAD_BYTES, l.instrumentBlockSize)) return "instrument offset";
    const uint8_t* inst = data + l.instrumentBlock + offset;
    const uint32_t ntones = LoadLE16(inst);
    if (!Inside(uint64_t{offset} + INSTRUMENT_HEAD_BYTES, uint64_t{ntones} * INSTRUMENT_TONE_BYTES, l.instrumentBlockSize))
        return "instrument tones";
    for (uint32_t t = 0; t < ntones; ++t) {
        const uint8_t* tone = inst + INSTRUMENT_HEAD_BYTES + size_t{t} * INSTRUMENT_TONE_BYTES;
        // The offset counts from the start of the sample block, and the part of the sample header
        // that gets read must fit as well.
        if (!Inside(LoadLE32(tone + 12), SAMPLE_HEADER_READ_BYTES, l.sampleBlockSize)) return "tone sample header offset";
    }
    return nullptr;
}

}  // namespace

// Walks the data from the header outwards, testing each place before reading from it. `layout` is
// written on success alone and `field` on failure alone. The later steps use these places without
// testing them again, so a new block or field must be checked here first.
bool AudioSessionCheck(const uint8_t* data, uint32_t size, ASessionLayout* layout, const char** field) {
    ASessionLayout l{};
    l.size = size;
    const auto bad = [field](const char* name) {
        *field = name;
        return false;
    };
    // No field is read until the data is known to reach the emitter offsets.
    if (size < H::kEmitterOffsets) return bad("header size");
    l.emitterCount = LoadLE32(data + H::kEmitterCount);
    l.instrumentCount = LoadLE32(data + H::kInstrumentCount);
    l.bankCount = LoadLE32(data + H::kBankCount);
    // The limit itself is refused too, so the highest accepted count is MAX_EMITTER_TEMPLATES - 1.
    if (l.emitterCount >= MAX_EMITTER_TEMPLATES) return bad("emitter count");
    if (!Inside(H::kEmitterOffsets, uint64_t{l.emitterCount} * 4, size)) return bad("emitter offsets");
    // Processing writes the state and section id into the header: no block
    // may lie there, or what was checked would change under it.
    const uint64_t headerEnd = H::kEmitterOffsets + uint64_t{l.emitterCount} * 4;
    l.templateBlock = LoadLE32(data + H::kTemplateBlock);
    l.templateBlockSize = LoadLE32(data + H::kTemplateBlockSize);
    if (l.templateBlock < headerEnd || !Inside(l.templateBlock, l.templateBlockSize, size))
        return bad("emitter-template block");
    // From here the blocks follow one another without gaps: templates, bank table, instrument
    // offsets, instruments, commands, samples. Just the template block has a stored place; the
    // others start where the one before ends, so a wrong size shifts what follows.
    const uint64_t bankTable = uint64_t{l.templateBlock} + l.templateBlockSize;
    if (!Inside(bankTable, uint64_t{l.bankCount} * SESSION_BANK_ENTRY_BYTES, size)) return bad("bank count");
    l.bankTable = static_cast<uint32_t>(bankTable);
    const uint64_t offsets = bankTable + uint64_t{l.bankCount} * SESSION_BANK_ENTRY_BYTES;
    // The product is taken in 64 bits: a count of 0x40000001 times 4 would wrap to 4 in 32 bits
    // and pass.
    if (!Inside(offsets, uint64_t{l.instrumentCount} * 4, size)) return bad("instrument count");
    l.instrumentOffsets = static_cast<uint32_t>(offsets);
    const uint64_t instruments = offsets + uint64_t{l.instrumentCount} * 4;
    l.instrumentBlockSize = LoadLE32(data + H::kInstrumentBlockSize);
    if (!Inside(instruments, l.instrumentBlockSize, size)) return bad("instrument block size");
    l.instrumentBlock = static_cast<uint32_t>(instruments);
    const uint64_t commands = instruments + l.instrumentBlockSize;
    l.commandBlockSize = LoadLE32(data + H::kCommandBlockSize);
    if (!Inside(commands, l.commandBlockSize, size)) return bad("command block size");
    l.commandBlock = static_cast<uint32_t>(commands);
    l.sampleBlock = static_cast<uint32_t>(commands + l.commandBlockSize);
    // Samples take whatever is left. The subtraction cannot wrap, because the command block was
    // found to end inside `size`.
    l.sampleBlockSize = size - l.sampleBlock;
    l.emitterKeys = LoadLE32(data + H::kKeyTables);
    const uint64_t keyCount = uint64_t{l.emitterCount} + l.instrumentCount;
    const uint64_t keyBytes = keyCount * SESSION_KEY_ENTRY_BYTES;
    // The emitter and instrument keys lie back to back and are tested as one range.
    if (l.emitterKeys < headerEnd || !Inside(l.emitterKeys, keyBytes, size)) return bad("key tables");
    // Commands are repaired in place at load: the keys must not share their bytes.
    if (l.emitterKeys < uint64_t{l.commandBlock} + l.commandBlockSize && l.emitterKeys + keyBytes > l.commandBlock)
        return bad("key tables");
    l.instrumentKeys = static_cast<uint32_t>(l.emitterKeys + uint64_t{l.emitterCount} * SESSION_KEY_ENTRY_BYTES);
    // LookupInSession uses a binary search, which would miss keys that are present in an unsorted
    // table.
    if (!KeysSorted(data + l.emitterKeys, l.emitterCount)) return bad("emitter key order");
    if (!KeysSorted(data + l.instrumentKeys, l.instrumentCount)) return bad("instrument key order");

    for (uint32_t b = 0; b < l.bankCount; ++b) {
        const uint8_t* entry = data + l.bankTable + size_t{b} * SESSION_BANK_ENTRY_BYTES;
        const uint32_t count = LoadLE32(entry);
        const uint32_t listOffset = LoadLE32(entry + 4);
        // A bank's list is a byte offset into the instrument offset table and a count. Offset 8
        // with count 3 names entries 2 to 4, so at least 5 instruments are needed.
        if (listOffset % 4 != 0 || !Inside(listOffset / 4, count, l.instrumentCount)) return bad("bank instrument list");
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t offset = LoadLE32(data + l.instrumentOffsets + listOffset + size_t{i} * 4);
            // Such an entry has no data in the session, so there is no offset to test.
            if (offset == DYNAMIC_INSTRUMENT) continue;
            if (const char* name = CheckInstrument(data, l, offset)) return bad(name);
        }
    }
    for (uint32_t e = 0; e < l.emitterCount; ++e) {
        const uint32_t offset = LoadLE32(data + H::kEmitterOffsets + size_t{e} * 4);
        // Template offsets count from the template block, and the head must fit before its track
        // count is read.
        if (!Inside(offset, EMITTER_TEMPLATE_HEAD_BYTES, l.templateBlockSize)) return bad("emitter template offset");
        const uint8_t* tmpl = data + l.templateBlock + offset;
        // Every sound has exactly one track.
        if (tmpl[4] != 1) return bad("emitter track count");
        if (!Inside(uint64_t{offset} + EMITTER_TEMPLATE_HEAD_BYTES, SESSION_TRACK_BYTES, l.templateBlockSize))
            return bad("emitter track");
        const uint8_t* track = tmpl + EMITTER_TEMPLATE_HEAD_BYTES;
        // The commands are stored per variation: 5 commands with 3 variations take 15 places.
        // ProcessEmitters forms the same product, so the two must change together.
        const uint64_t count = uint64_t{track[T::kNcmds]} * track[T::kNvarsPerRange];
        if (!Inside(LoadLE32(track + T::kCommands), count * TRACK_COMMAND_BYTES, l.commandBlockSize))
            return bad("track command offset");
    }
    *layout = l;
    return true;
}

// ------------------------------------------------------------- processing

bool ASessionManager::ProcessHeader(ASession* session) {
    // Call this after AllocSession, once the session data is in the slot's header memory. The view
    // becomes ready at the very end, so a session that fails on the way is not found by lookups.
    AUDIO_CHECK(session != nullptr && session->pSessionHeader, false, "ProcessHeader(): session pointer messup!\n");
    uint8_t* header = session->pSessionHeader;
    ASessionView& view = m_views[session->slotIndex];
    view.Reset();
    // Data too short to hold a version counts as version 0.
    const uint32_t version = session->dataSize >= 4 ? LoadLE32(header + H::kVersion) : 0;
    ZU_ASSERT_MSG(version == AUDIO_SESSION_VERSION || version >= AUDIO_SESSION_VERSION,
                  "ProcessHeader(): wrong audio session version %d (should be %d).\n! YOU MUST GET THE LATEST TOOLS "
                  "AND RECRUNCH DATA !\n",
                  static_cast<int>(version), static_cast<int>(AUDIO_SESSION_VERSION));
    AudioDebugPrintf(AUDIO_DBG_SESSION, "ProcessHeader()\n");
    const char* field = nullptr;
    if (!AudioSessionCheck(header, session->dataSize, &view.layout, &field)) {
        ReportPrintf(AUDIO_REPORT_CODE, "ProcessHeader(session slot %u, section guid %u): bad session data: %s.\n",
                     session->slotIndex, session->sectionId, field);
        // The data may be too short to contain the state byte, hence the test before it is
        // cleared.
        if (session->dataSize > H::kState) header[H::kState] = 0;
        return false;
    }
    header[H::kState] = 0;
    // The waiting id goes into both the data and the session. Clearing it then tells the next
    // PrepSession that this section did bring audio data.
    if (m_currentSectionId != 0) {
        StoreLE32(header + H::kSectionId, m_currentSectionId);
        session->sectionId = m_currentSectionId;
        m_currentSectionId = 0;
    }
    // Lets LookupResource search this session although it is not ready, so that its emitters find
    // its own instruments.
    m_pProcessing = session;
    // The order matters: FixupHeader sizes the tables, ProcessInstruments fills them, and
    // ProcessEmitters looks instruments up in them.
    const bool ok = FixupHeader(session) && ProcessInstruments(session) && ProcessEmitters(session);
    m_pProcessing = nullptr;
    if (!ok) {
        // Drops the half-filled tables. The slot and region stay with the session until
        // FreeSession.
        view.Reset();
        return false;
    }
    header[H::kState] |= SESSION_STATE_READY;
    view.ready = true;
    return true;
}

// The blocks' places were fixed by the check; what remains is the room the
// side tables need, taken once so their addresses stay put.
bool ASessionManager::FixupHeader(ASession* session) {
    ASessionView& view = m_views[session->slotIndex];
    const ASessionLayout& l = view.layout;
    view.bankFirst.assign(l.bankCount, 0);
    view.bankSize.assign(l.bankCount, 0);
    view.instruments.assign(l.instrumentCount, AInstrument{nullptr, 0, nullptr});
    // Counts the tones of the instruments in the offset table, listed by a bank or not, so the
    // total is at least what ProcessInstruments will add.
    uint64_t tones = 0;
    const uint8_t* data = session->pSessionHeader;
    for (uint32_t k = 0; k < l.instrumentCount; ++k) {
        const uint32_t offset = LoadLE32(data + l.instrumentOffsets + size_t{k} * 4);
        // AudioSessionCheck tests the instruments that banks list; one that no bank lists gets its
        // bounds test here.
        if (offset != DYNAMIC_INSTRUMENT && Inside(offset, INSTRUMENT_HEAD_BYTES, l.instrumentBlockSize))
            tones += LoadLE16(data + l.instrumentBlock + offset);
    }
    // Instruments keep pointers into this vector, and a reallocation during the push_back calls
    // would leave them dangling. Two instruments with 3 and 5 tones reserve 8 places.
    view.sampleHeaders.reserve(static_cast<size_t>(tones));
    // Sized in one go, because FindAudioScript hands out addresses of these elements.
    view.templates.assign(l.emitterCount, AEmitterTemplate{});
    return true;
}

bool ASessionManager::ProcessInstruments(ASession* session) {
    ASessionView& view = m_views[session->slotIndex];
    const ASessionLayout& l = view.layout;
    const uint8_t* data = session->pSessionHeader;
    for (uint32_t b = 0; b < l.bankCount; ++b) {
        const uint8_t* entry = data + l.bankTable + size_t{b} * SESSION_BANK_ENTRY_BYTES;
        view.bankSize[b] = LoadLE32(entry);
        // Turns the byte offset into an index: offset 8 becomes entry 2.
        view.bankFirst[b] = LoadLE32(entry + 4) / 4;
        for (uint32_t i = 0; i < view.bankSize[b]; ++i) {
            const uint32_t k = view.bankFirst[b] + i;
            AInstrument& inst = view.instruments[k];
            // Skipping it also keeps the pushed tones within the reserved room.
            if (inst.data != nullptr) continue;  // listed by an earlier bank as well
            const uint32_t offset = LoadLE32(data + l.instrumentOffsets + size_t{k} * 4);
            // The entry keeps its null data, which FindInstrument later reports as uninitialized.
            if (offset == DYNAMIC_INSTRUMENT) continue;
            const uint8_t* bytes = data + l.instrumentBlock + offset;
            const uint16_t ntones = LoadLE16(bytes);
            ZU_ASSERT_MSG(ntones > 0, "no tone data found on DLS instr %d in bank %d (session 0x%08x)!\n",
                          static_cast<int>(i), static_cast<int>(b),
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)));
            // The instrument's tones form one run in the shared vector, starting at this index.
            const size_t first = view.sampleHeaders.size();
            for (uint32_t t = 0; t < ntones; ++t) {
                const uint8_t* tone = bytes + INSTRUMENT_HEAD_BYTES + size_t{t} * INSTRUMENT_TONE_BYTES;
                // Points into the session data itself, so it holds as long as the session keeps
                // its header memory.
                const uint8_t* sample = data + l.sampleBlock + LoadLE32(tone + 12);
                view.sampleHeaders.push_back(sample);
                // Unpacked for the debug line alone, as fields of 12, 4, 4 and 12 bits from the
                // top. The word 0x12345678 prints as 4656, 16384, 24575 and 26496.
                const uint32_t envelope = LoadLE32(tone + 4);
                AudioDebugPrintf(AUDIO_DBG_SESSION, "\t\ttone:%d: samp[0x%x, 0x%x, 0x%x], rate %d, ADSR[%d, %d, %d, %d]\n",
                                 static_cast<int>(t), LoadLE32(sample), 0u, 0u, static_cast<int>(LoadLE32(tone)),
                                 static_cast<int>((envelope >> 20) * 16), static_cast<int>(((envelope >> 16) & 0xF) * 4096),
                                 static_cast<int>(((envelope >> 12) & 0xF) * 4096 + 4095),
                                 static_cast<int>((envelope & 0xFFF) * 16));
            }
            inst = AInstrument{bytes, ntones, view.sampleHeaders.data() + first};
        }
    }
    return true;
}

bool ASessionManager::ProcessEmitters(ASession* session) {
    ASessionView& view = m_views[session->slotIndex];
    const ASessionLayout& l = view.layout;
    uint8_t* data = session->pSessionHeader;
    AudioDebugPrintf(AUDIO_DBG_SESSION, "ProcessEmitters(session 0x%08x, %d emitters)...\n",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)), static_cast<int>(l.emitterCount));
    bool ok = true;
    // One emitter that cannot be resolved fails the whole session, and ProcessHeader then resets
    // the view.
    for (uint32_t e = 0; e < l.emitterCount && ok; ++e) {
        uint8_t* tmpl = data + l.templateBlock + LoadLE32(data + H::kEmitterOffsets + size_t{e} * 4);
        uint8_t* track = tmpl + EMITTER_TEMPLATE_HEAD_BYTES;
        const uint32_t key = LoadLE32(track + T::kInstrument);
        const AInstrument* instrument = nullptr;
        // These two keys stand for no fixed instrument, so the track keeps a null one and is not
        // refused for it.
        if (key != DYNAMIC_INSTRUMENT && key != NO_INSTRUMENT) {
            // Searches the used sessions in list order, so an emitter may use an instrument from
            // another session that is ready. This session's own are found through m_pProcessing.
            instrument = FindInstrument(key);
            if (instrument == nullptr) {
                ok = false;
                break;
            }
        }
        uint8_t* commands = data + l.commandBlock + LoadLE32(track + T::kCommands);
        const ASessionTrack resolved{track, commands,
                                     static_cast<uint32_t>(track[T::kNcmds]) * track[T::kNvarsPerRange], instrument};
        // The template is stored after the track has been accepted, so an entry that was refused
        // stays empty.
        if (!Track_Check(resolved)) {
            ReportPrintf(AUDIO_REPORT_CODE,
                         "ProcessEmitters(session slot %u, section guid %u): track of emitter %u (sound %u) refused.\n",
                         session->slotIndex, session->sectionId, e, LoadLE32(tmpl));
            ok = false;
            break;
        }
        view.templates[e] = AEmitterTemplate{tmpl, resolved};
        view.templates[e].track.lastVar = track[T::kLastVar];
    }
    return ok;
}

// ---------------------------------------------------------------- lookups

const uint8_t* ASessionManager::LookupInSession(uint32_t key, const ASession* session, uint32_t resourceType) const {
    // Without this test an unknown type would be taken for an instrument, since the choices below
    // compare with the emitter type alone.
    if (resourceType >= RES_TYPE_NB) {
        ReportPrintf(AUDIO_REPORT_CODE, "LookupResource() with invalid resource type %d (max %d)\n",
                     static_cast<int>(resourceType), 1);
        return nullptr;
    }
    // The layout counts just for a session that passed the check; LookupResource makes sure of
    // that before calling.
    const ASessionLayout& l = m_views[session->slotIndex].layout;
    const uint32_t count = resourceType == RES_TYPE_EMITTER ? l.emitterCount : l.instrumentCount;
    const uint8_t* table = session->pSessionHeader + (resourceType == RES_TYPE_EMITTER ? l.emitterKeys : l.instrumentKeys);
    // Binary search over the sorted keys, unsigned.
    uint32_t lo = 0;
    uint32_t hi = count;
    // The key, if present, lies in [lo, hi). With keys 10, 20, 30, 40, 50 and a search for 40, mid
    // goes 2, 4, 3 and finds it. An empty table skips the loop.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint8_t* entry = table + size_t{mid} * SESSION_KEY_ENTRY_BYTES;
        const uint32_t k = LoadLE32(entry);
        if (k == key) return entry;
        if (k < key) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

ASession* ASessionManager::LookupResource(uint32_t key, uint32_t resourceType, const uint8_t** entry) {
    *entry = nullptr;
    // Key 0 means no resource and is not searched for.
    if (key == 0) return nullptr;
    // Goes from the oldest session to the newest, and the first one holding the key ends the
    // search.
    for (UListNode* n = m_usedList.head; n != nullptr; n = n->next) {
        ASession* s = reinterpret_cast<ASession*>(n);
        if (!m_views[s->slotIndex].ready && s != m_pProcessing) continue;
        const uint8_t* found = LookupInSession(key, s, resourceType);
        if (found == nullptr) continue;
        // Returns the session but leaves *entry null, and does not go on to later sessions.
        // Callers must therefore test the entry and not just the session.
        if (s->flushed) {
            ReportPrintf(AUDIO_REPORT_CODE,
                         "LookupResource(guid %d, resourceType %d):\nACCESSING A FLUSHED AUDIO SECTION !\n",
                         static_cast<int>(key), static_cast<int>(resourceType));
            return s;
        }
        *entry = found;
        return s;
    }
    return nullptr;
}

const AEmitterTemplate* ASessionManager::FindAudioScript(uint32_t soundId, uint8_t* sessionType, ASession** session) {
    const uint8_t* entry = nullptr;
    ASession* s = LookupResource(soundId, RES_TYPE_EMITTER, &entry);
    // Null output pointers are reported in the same way as a sound that is not found.
    if (sessionType == nullptr || session == nullptr || s == nullptr || s->pSessionHeader == nullptr ||
        entry == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "(FindAudioScript) LookupResource FAILED!\n");
        return nullptr;
    }
    const ASessionView& view = m_views[s->slotIndex];
    // The byte after the four-byte key is the emitter's index in its session.
    const uint32_t index = entry[4];
    // The index was not tested at load, so it is tested here. When it is out of range, both
    // outputs stay unwritten.
    if (index < view.layout.emitterCount && index < view.templates.size()) {
        *sessionType = s->pSessionHeader[SessionHeaderField::kType];
        *session = s;
        return &view.templates[index];
    }
    const char* name = "";
    GetSessionName(s->pSessionHeader[SessionHeaderField::kType], &name);
    if (view.layout.emitterCount == 0)
        ReportPrintf(AUDIO_REPORT_CODE, "Audio emitter %d is out of date: no emitter found in %s session !\n",
                     static_cast<int>(soundId), name);
    else
        ReportPrintf(AUDIO_REPORT_CODE, "Audio emitter %d is out of date: recrunch the %s session.\n",
                     static_cast<int>(soundId), name);
    return nullptr;
}

const AEmitterTemplate* ASessionManager::FindAudioScriptById(uint32_t soundId) {
    uint8_t type = 0;
    ASession* session = nullptr;
    // The type and session are needed just to satisfy FindAudioScript, which refuses null outputs.
    return FindAudioScript(soundId, &type, &session);
}

const AInstrument* ASessionManager::FindInstrument(uint32_t key) {
    const uint8_t* entry = nullptr;
    ASession* s = LookupResource(key, RES_TYPE_INSTRUMENT, &entry);
    if (s == nullptr || s->pSessionHeader == nullptr || entry == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "Instrument %ld NOT FOUND in session.\n", static_cast<long>(key));
        return nullptr;
    }
    const ASessionView& view = m_views[s->slotIndex];
    const unsigned sessionAddr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(s->pSessionHeader));
    const uint32_t banks = view.layout.bankCount;
    // Must come before the clamp, where banks - 1 would wrap for 0.
    if (banks == 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "Instrument %ld NOT FOUND in session.\n", static_cast<long>(key));
        return nullptr;
    }
    // The entry holds the instrument's index in byte 4 and its bank in byte 5. A bank out of range
    // is reported and clamped, not refused: bank 7 of 3 becomes bank 2.
    uint32_t bank = entry[5];
    if (bank >= banks) {
        ReportPrintf(AUDIO_REPORT_CODE,
                     "FindInstrument(session 0x%08x, GUID %ld): bank %ld out of range.\nWill be clamped to last valid "
                     "ID: %ld\n",
                     sessionAddr, static_cast<long>(key), static_cast<long>(bank), static_cast<long>(banks - 1));
        bank = banks - 1;
    }
    // As with the banks, an empty list has no last instrument to clamp to.
    const uint32_t count = view.bankSize[bank];
    if (count == 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "Instrument %ld NOT FOUND in session.\n", static_cast<long>(key));
        return nullptr;
    }
    uint32_t index = entry[4];
    if (index >= count) {
        ReportPrintf(AUDIO_REPORT_CODE,
                     "FindInstrument(session 0x%08x, GUID %ld): instr %ld out of range.\nWill be clamped to last valid "
                     "ID: %d\n",
                     sessionAddr, static_cast<long>(key), static_cast<long>(index), static_cast<int>(count - 1));
        index = count - 1;
    }
    // The index counts within the bank: with the bank's first entry at 4, index 1 gives instrument
    // 5. AudioSessionCheck has kept the bank's whole list inside the table.
    const AInstrument& inst = view.instruments[view.bankFirst[bank] + index];
    // Reached for dynamic entries, which ProcessInstruments leaves without data.
    if (inst.data == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE,
                     "FindInstrument(session 0x%08x, GUID %ld):\nUninitialized instrument %ld in bank %ld.\n",
                     sessionAddr, static_cast<long>(key), static_cast<long>(index), static_cast<long>(bank));
        return nullptr;
    }
    // The address lies in the session's view and ends with it, when the session is freed or
    // processed again.
    return &inst;
}
