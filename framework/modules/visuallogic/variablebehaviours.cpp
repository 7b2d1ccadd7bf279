// The variable operator, switch, watcher and combiner, and the multiple
// remove-target.
#include "framework/modules/visuallogic/variablebehaviours.h"

#include <string>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "framework/core/simmanager/simmanager.h"

namespace {

// The object's instance id as text, for the reports.
std::string ObjectText(const Base* pBase) {
    // The characters are copied into the returned string before the local buffer goes out of
    // scope, so callers may keep the result. In the report calls the temporary string lives until
    // the end of the full statement, which is long enough for its c_str().
    guidstr_t text;
    return pBase->InqInstanceId()->ToString(text).c_str();
}

VariableManager* Variables() { return VariableManager::GetSingletonPtr(); }

// An answer of -1 covers two cases that callers treat alike: there is no variable manager, or the
// manager does not know the id.
int32_t FindVariable(uint32_t id) {
    VariableManager* variables = Variables();
    return variables != nullptr ? variables->FindHandle(id) : -1;
}

// A name binding of an object that keeps an id: taken when there is no id
// yet, else ignored when it disagrees. Answers the id to keep.
uint32_t BindByName(uint32_t id, const char* name, const std::string& object, const char* unboundReport,
                    const char* mismatchReport) {
    // An id of 0 means "not bound", so a name that hashes to 0 is treated like a null one and
    // leaves the id as it was.
    const uint32_t hash = name != nullptr ? CommonHash(name) : 0;
    if (hash == 0) return id;
    // The name only fills a gap. With id 0 and a name hashing to 0x1234 the answer is 0x1234; with
    // id 0x5678 the same name is reported and 0x5678 stays. A name that agrees with the id passes
    // without a report.
    if (id == 0) {
        ReportPrintf(SIM_REPORT_WARNING, unboundReport, object.c_str(), name);
        return hash;
    }
    if (hash != id) ReportPrintf(SIM_REPORT_WARNING, mismatchReport, object.c_str(), name);
    return id;
}

}  // namespace

// Each id has the same text as the class's name in RegisterVariableBehaviourClasses.
// HandleAttributes passes it to the command iterator, so the command numbers of one class mean
// nothing to another and may overlap.
const ClassID VariableOperator::s_classId = "VariableOperator";
const ClassID VariableSwitch::s_classId = "VariableSwitch";
const ClassID VariableWatcher::s_classId = "VariableWatcher";
const ClassID VariableCombiner::s_classId = "VariableCombiner";
const ClassID MultiRemoveTarget::s_classId = "MultiRemoveTarget";

// ---- VariableOperator ----

VariableOperator::VariableOperator(const AttributePacket* pPacket) : Base(pPacket) {}

VariableOperator::~VariableOperator() { ReleaseBasePtrActivation(*this, m_activation); }

// Unlike the switch, watcher and combiner, which store an id and look it up when activated, the
// operator resolves its variable while the attributes are read. The variable manager therefore has
// to exist by then, or the handle stays -1 and the object is deleted at the end.
void VariableOperator::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    VariableManager* variables = Variables();
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: RegisterBasePtrActivation(*this, m_activation, it->GetAs_QvChar_ptr()); break;
            case 1:
                // This assignment is unconditional, so a reference that comes after a name
                // replaces what the name had bound. When the reference comes first, the name is
                // merely compared with it.
                if (variables != nullptr) m_handle = variables->GetHandle(it->GetAs_QvUInt32());
                break;
            case 2: {
                const char* name = it->GetAs_QvChar_ptr();
                // An empty name counts as no name and never gets hashed, so it can neither bind a
                // variable nor cause a mismatch report.
                const bool named = name != nullptr && name[0] != '\0';
                const uint32_t hash = named ? CommonHash(name) : 0;
                if (m_handle == -1 && named) {
                    ReportPrintf(SIM_REPORT_WARNING,
                                 "[VariableActionItem] Binding variable operator %s by name %s. Update it to bind by "
                                 "Variable reference.\n",
                                 ObjectText(this).c_str(), name);
                    if (variables != nullptr && hash != 0) {
                        m_handle = variables->GetHandle(hash);
                        // The handle was obtained from the hash alone. Storing the text lets
                        // reports that ask for GetName, such as the watcher's, show it.
                        if (m_handle != -1) variables->SetName(m_handle, name);
                    }
                } else if (m_handle == -1) {
                    ReportPrintf(SIM_REPORT_WARNING, "Found variable operator %s with no name binding\n",
                                 ObjectText(this).c_str());
                } else if (named && hash != 0 && variables != nullptr && variables->FindHandle(hash) != m_handle) {
                    // FindHandle answers -1 for a name the manager does not know, which also
                    // differs from the bound handle. An unknown name is therefore reported just
                    // like one that belongs to another variable, and the binding stays.
                    ReportPrintf(SIM_REPORT_WARNING,
                                 "[VariableActionItem] In VariableOperator %s, found tuned variable name %s that "
                                 "doesn't match the guid binding. Ignoring name binding.\n",
                                 ObjectText(this).c_str(), name);
                }
                break;
            }
            case 3: m_operation = it->GetAs_QvInt32(); break;
            case 4: m_operand = it->GetAs_QvInt32(); break;
            default: break;
        }
    }
    // This test waits until the whole packet is read because either of two commands can supply the
    // binding. Nothing may use the object after Delete, so it stays the last step.
    if (m_handle == -1) {
        ReportPrintf(SIM_REPORT_ERROR, "VariableOperator '%s' is not bound to a variable ... deleting\n",
                     ObjectText(this).c_str());
        Delete();
    }
}

void VariableOperator::HandleEvents(const CMsg& msg) {
    if (!m_activation.IsRegistered() || msg.Id != GetMsgId(m_activation) || m_handle == -1) return;
    VariableManager* variables = Variables();
    if (variables == nullptr) return;
    // Unsigned arithmetic: the value wraps at 32 bits.
    const uint32_t value = variables->GetValue(m_handle);
    // A negative operand works through the wrap-around: value 3 with operand -5 (0xFFFFFFFB) adds
    // up to 0xFFFFFFFE, which the switch and the watcher read back as -2.
    const uint32_t operand = static_cast<uint32_t>(m_operand);
    switch (m_operation) {
        case OP_ADD: variables->SetValue(m_handle, value + operand); break;
        case OP_SUBTRACT: variables->SetValue(m_handle, value - operand); break;
        case OP_SET: variables->SetValue(m_handle, operand); break;
        // Any non-zero value goes to 0, so toggling 5 twice gives 0 and then 1, not 5 again. The
        // operand plays no part.
        case OP_TOGGLE: variables->SetValue(m_handle, value == 0 ? 1u : 0u); break;
        default: ZU_ASSERT_MSG(false, "unknown variable operation %d", m_operation); break;
    }
}

// ---- VariableSwitch ----

VariableSwitch::VariableSwitch(const AttributePacket* pPacket) : Base(pPacket) {
    // The cases start out matching 1, 2, 3 and so on, so data that leaves out the value commands
    // still gets a distinct value for each case.
    for (uint32_t k = 0; k < NUM_CASES; ++k) m_cases[k].value = static_cast<int32_t>(k + 1);
}

VariableSwitch::~VariableSwitch() {
    ReleaseBasePtrActivation(*this, m_activation);
    ReleaseBasePtrOutput(m_default);
    for (Case& c : m_cases) ReleaseBasePtrOutput(c.message);
}

void VariableSwitch::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case 0: RegisterBasePtrActivation(*this, m_activation, it->GetAs_QvChar_ptr()); break;
            // Only the id is kept here. The lookup happens at the first activation, so the
            // variable need not exist yet when the attributes arrive.
            case 1: m_variableId = it->GetAs_QvUInt32(); break;
            case 2:
                m_variableId = BindByName(
                    m_variableId, it->GetAs_QvChar_ptr(), ObjectText(this),
                    "[VariableActionItem] VariableSwitch %s is binding variable by name '%s'. It should be bound by "
                    "reference.\n",
                    "[VariableActionItem] VariableSwitch %s is binding variable by name '%s' that doesn't match the "
                    "variable reference binding... ignoring by name binding.\n");
                break;
            case 3: RegisterBasePtrOutput(m_default, it->GetAs_QvChar_ptr()); break;
            case 4: m_defaultDelay = it->GetAs_QvFloat(); break;
            default:
                // Each case takes three consecutive ids from 5 on: value, message, delay. Id 9
                // gives (9 - 5) / 3 = 1 and (9 - 5) % 3 = 1, the message of the second case. The
                // upper bound is exclusive and keeps the index inside m_cases.
                if (id >= 5 && id < 5 + 3 * NUM_CASES) {
                    Case& c = m_cases[(id - 5) / 3];
                    switch ((id - 5) % 3) {
                        case 0: c.value = it->GetAs_QvInt32(); break;
                        case 1: RegisterBasePtrOutput(c.message, it->GetAs_QvChar_ptr()); break;
                        default: c.delay = it->GetAs_QvFloat(); break;
                    }
                }
                break;
        }
    }
}

void VariableSwitch::HandleEvents(const CMsg& msg) {
    if (!m_activation.IsRegistered() || msg.Id != GetMsgId(m_activation)) return;
    // A handle once found is kept, so later activations skip the lookup.
    if (m_handle == -1) m_handle = FindVariable(m_variableId);
    if (m_handle == -1) {
        ReportPrintf(SIM_REPORT_WARNING, "VariableSwitch %s could not find its variable 0x%08X, removing!\n",
                     ObjectText(this).c_str(), m_variableId);
        Delete();
        return;
    }
    // Variables are stored unsigned but case values are signed, so a stored 0xFFFFFFFF matches a
    // case of -1.
    const int32_t value = static_cast<int32_t>(Variables()->GetValue(m_handle));
    bool matched = false;
    // The loop does not stop at the first hit: two cases with the same value both send, each after
    // its own delay.
    for (Case& c : m_cases) {
        // A case without a message does not count as a match, even when its value is equal. The
        // default message then goes out for that value.
        if (c.value != value || !c.message.IsRegistered()) continue;
        matched = true;
        SendBasePtrMsg(c.message, c.delay, this);
    }
    if (!matched && m_default.IsRegistered()) SendBasePtrMsg(m_default, m_defaultDelay, this);
}

// ---- VariableWatcher ----

VariableWatcher::VariableWatcher(const AttributePacket* pPacket) : Base(pPacket) {}

VariableWatcher::~VariableWatcher() {
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
    ReleaseBasePtrActivation(*this, m_activation);
    ReleaseBasePtrActivation(*this, m_rearm);
    ReleaseBasePtrOutput(m_output);
    // The variable manager was given a pointer to this object, so the object has to leave the list
    // before it is gone. The handle stays set after a re-arm, so RemoveWatcher can be called again
    // for a watcher that was already taken off.
    if (m_handle != -1) {
        if (VariableManager* variables = Variables()) variables->RemoveWatcher(m_handle, this);
    }
}

void VariableWatcher::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: RegisterBasePtrActivation(*this, m_activation, it->GetAs_QvChar_ptr()); break;
            case 1: RegisterBasePtrActivation(*this, m_rearm, it->GetAs_QvChar_ptr()); break;
            case 2: RegisterBasePtrOutput(m_output, it->GetAs_QvChar_ptr()); break;
            case 3: m_delay = it->GetAs_QvFloat(); break;
            case 4: m_variableId = it->GetAs_QvUInt32(); break;
            case 5:
                m_variableId = BindByName(
                    m_variableId, it->GetAs_QvChar_ptr(), ObjectText(this),
                    "[VariableActionItem] VariableWatcher %s is not binding its variable by reference. The current by "
                    "name binding '%s' will break in the near future. Please update entity.\n",
                    "[VariableActionItem] VariableWatcher %s is bound by name '%s' that doesn't match the reference "
                    "binding... ignoring the name.\n");
                break;
            case 6: m_conditions = it->GetAs_QvUInt32(); break;
            case 7: m_comparison = it->GetAs_QvInt32(); break;
            case 8:
                m_options = it->GetAs_QvUInt32();
                // The link test keeps a repeated options command from linking twice. A later
                // options value without the bit does not undo a link already made.
                if ((m_options & OPTION_POST_SPAWN) != 0 && !IsLinkedToMsg(iMsgPostSpawnInitialize))
                    LinkMsg(iMsgPostSpawnInitialize, nullptr, EVENT_PRIORITY_DEFAULT);
                break;
            default: break;
        }
    }
}

// Reached from the post-spawn message or from the activation message. It starts the watching and
// leaves the activation message unlinked.
void VariableWatcher::Activate() {
    if (m_handle == -1) m_handle = FindVariable(m_variableId);
    if (m_handle == -1) {
        ReportPrintf(SIM_REPORT_WARNING, "Watcher %s could not find variable 0x%08X, removing!\n",
                     ObjectText(this).c_str(), m_variableId);
        Delete();
        return;
    }
    VariableManager* variables = Variables();
    // A condition that holds already fires now and links the activation
    // again; the watcher then waits for its re-arm message.
    variables->AddWatcher(m_handle, this, true);
    // Since this comes after AddWatcher, the activation message ends up unlinked even when the
    // immediate check has fired. It is linked again by a later change that meets the condition or
    // by the re-arm message.
    if (m_activation.IsRegistered() && IsLinkedToMsg(m_activation)) UnLinkMsg(m_activation);
    ReportPrintf(SIM_REPORT_INFO, "VariableWatcher for \"%s\" activated\n", variables->GetName(m_handle));
    variables->DumpVariable(m_handle);
}

void VariableWatcher::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        // Unlinking first makes the post-spawn start a one-time event. Activate may delete the
        // object, so the unlinking could not safely follow it.
        if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
        Activate();
    } else if (m_activation.IsRegistered() && msg.Id == GetMsgId(m_activation)) {
        Activate();
    } else if (m_rearm.IsRegistered() && msg.Id == GetMsgId(m_rearm)) {
        // Re-arming matters only while the activation message is unlinked. A watcher that has no
        // activation message, started by the post-spawn option alone, ignores the re-arm and goes
        // on watching.
        if (!m_activation.IsRegistered() || IsLinkedToMsg(m_activation)) return;
        LinkMsg(m_activation, kBasePtrMsgFormat, EVENT_PRIORITY_DEFAULT);
        // After a re-arm the watcher is idle: it hears no more changes until the activation
        // message puts it back on the variable's list.
        if (m_handle != -1) Variables()->RemoveWatcher(m_handle, this);
    }
}

// Called by the variable manager, at once from AddWatcher and then on changes. Every path answers
// false, which keeps the watcher on the list, so each later call that meets the condition sends
// the output again.
bool VariableWatcher::OnVariableChanged(int32_t handle, uint32_t value) {
    if (handle != m_handle) return false;
    const int32_t signedValue = static_cast<int32_t>(value);
    // The condition bits combine with "or". EQUAL and LESS together with a comparison of 10 hold
    // for 10 and 9 but not for 11, and with no bit set nothing holds. The comparison is signed, so
    // 0xFFFFFFFF counts as -1 and is less than 0.
    const bool holds = ((m_conditions & CONDITION_EQUAL) != 0 && signedValue == m_comparison) ||
                       ((m_conditions & CONDITION_LESS) != 0 && signedValue < m_comparison) ||
                       ((m_conditions & CONDITION_GREATER) != 0 && signedValue > m_comparison);
    if (!holds) return false;
    if (m_activation.IsRegistered() && !IsLinkedToMsg(m_activation))
        LinkMsg(m_activation, kBasePtrMsgFormat, EVENT_PRIORITY_DEFAULT);
    if (m_output.IsRegistered()) SendBasePtrMsg(m_output, m_delay, this);
    return false;
}

// ---- VariableCombiner ----

VariableCombiner::VariableCombiner(const AttributePacket* pPacket) : Base(pPacket) {}

VariableCombiner::~VariableCombiner() {
    ReleaseBasePtrActivation(*this, m_activation);
    ReleaseBasePtrOutput(m_output);
    // Takes this object off each variable it resolved, so that no list is left with a pointer to
    // it. Slots never resolved still hold -1 and are skipped.
    if (VariableManager* variables = Variables())
        for (const Slot& slot : m_slots)
            if (slot.handle != -1) variables->RemoveWatcher(slot.handle, this);
}

void VariableCombiner::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case 0: RegisterBasePtrActivation(*this, m_activation, it->GetAs_QvChar_ptr()); break;
            case 1: RegisterBasePtrOutput(m_output, it->GetAs_QvChar_ptr()); break;
            case 2: m_delay = it->GetAs_QvFloat(); break;
            case 3: m_mode = it->GetAs_QvInt32(); break;
            default:
                // References start at id 4 and names at id 12, so the two ranges stay apart only
                // while NUM_SLOTS is at most 8. With a ninth slot, id 12 would be taken as a
                // reference and never reach the name branch.
                if (id >= 4 && id < 4 + NUM_SLOTS) {
                    m_slots[id - 4].id = it->GetAs_QvUInt32();
                } else if (id >= 12 && id < 12 + NUM_SLOTS) {
                    // Slots count from 0 here but from 1 in the reports: id 14 is m_slots[2] and
                    // is reported as variable 3.
                    Slot& slot = m_slots[id - 12];
                    const char* name = it->GetAs_QvChar_ptr();
                    const uint32_t hash = name != nullptr ? CommonHash(name) : 0;
                    // This leaves the switch, not the loop, so the remaining commands of the
                    // packet are still read.
                    if (hash == 0) break;
                    if (slot.id == 0) {
                        ReportPrintf(SIM_REPORT_WARNING,
                                     "[VariableActionItem] VariableCombiner %s is not binding variable %d by variable "
                                     "reference. Please update to a variable reference binding.\n",
                                     ObjectText(this).c_str(), static_cast<int32_t>(id - 12 + 1));
                        slot.id = hash;
                    } else if (slot.id != hash) {
                        ReportPrintf(SIM_REPORT_WARNING,
                                     "[VariableActionItem] VariableCombiner %s is binding variable %d by different "
                                     "name '%s' than variable reference is... ignoring name binding.\n",
                                     ObjectText(this).c_str(), static_cast<int32_t>(id - 12 + 1), name);
                    }
                }
                break;
        }
    }
}

void VariableCombiner::Activate() {
    bool missing = false;
    // All slots are resolved before anything is linked or watched, so a combiner with one unknown
    // variable is removed without having been half set up. An id of 0 marks an unused slot.
    for (Slot& slot : m_slots) {
        if (slot.id == 0) continue;
        if (slot.handle == -1) slot.handle = FindVariable(slot.id);
        missing = missing || slot.handle == -1;
    }
    if (missing) {
        // The attribute keeps builds in which the warning macro expands to nothing from
        // complaining about an unused variable.
        [[maybe_unused]] const char* name = m_activation.GetName();
        ZU_WARNING(false, "VariableCombiner %s could not find variable %s, removing combiner.",
                   name != nullptr ? name : "<null>", "<invalid>");
        Delete();
        return;
    }
    // With the activation message unlinked, a repeat of it cannot add the watchers a second time.
    if (IsLinkedToMsg(m_activation)) UnLinkMsg(m_activation);
    // The handle -1 says that no variable made this call, so there are no watchers to remove. If
    // the variables already satisfy the mode, the output is sent here and no watching starts.
    if (OnVariableChanged(-1, 0)) return;
    VariableManager* variables = Variables();
    for (const Slot& slot : m_slots) {
        if (slot.id == 0) continue;
        // The last argument is false, where the watcher passes true, because the current values
        // have just been tested above.
        variables->AddWatcher(slot.handle, this, false);
        variables->DumpVariable(slot.handle);
    }
}

void VariableCombiner::HandleEvents(const CMsg& msg) {
    if (m_activation.IsRegistered() && msg.Id == GetMsgId(m_activation)) Activate();
}

// The passed value is ignored and every used slot is read from the manager instead. The manager
// therefore has to store a new value before it calls this, or the result would lag one change
// behind.
bool VariableCombiner::OnVariableChanged(int32_t handle, uint32_t) {
    VariableManager* variables = Variables();
    if (variables == nullptr) return false;
    // These are the neutral starting values for "and" and "or". Values 1, 0 and 7 end with all
    // false and any true. With no slot in use they stay as they are, so MODE_ALL fires at
    // activation and MODE_ANY does not.
    bool all = true;
    bool any = false;
    for (const Slot& slot : m_slots) {
        if (slot.id == 0) continue;
        const bool set = slot.handle != -1 && variables->GetValue(slot.handle) != 0;
        all = all && set;
        any = any || set;
    }
    bool fires = false;
    switch (m_mode) {
        case MODE_ALL: fires = all; break;
        case MODE_ANY: fires = any; break;
        default: ZU_ASSERT_MSG(false, "unknown combiner mode %d", m_mode); break;
    }
    // Answering false keeps the combiner on the lists, waiting for the next change.
    if (!fires) return false;
    // The variable that called drops this watcher on the answer true.
    if (handle != -1)
        for (const Slot& slot : m_slots)
            if (slot.handle != -1 && slot.handle != handle) variables->RemoveWatcher(slot.handle, this);
    // The other variables have been told to drop this object and the calling one does so on the
    // answer, so one activation leads to at most one output.
    if (m_output.IsRegistered()) SendBasePtrMsg(m_output, m_delay, this);
    return true;
}

// ---- MultiRemoveTarget ----

MultiRemoveTarget::MultiRemoveTarget(const AttributePacket* pPacket) : Base(pPacket) {}

MultiRemoveTarget::~MultiRemoveTarget() { ReleaseBasePtrActivation(*this, m_activation); }

void MultiRemoveTarget::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id == 0) {
            RegisterBasePtrActivation(*this, m_activation, it->GetAs_QvChar_ptr());
        } else if (id <= MAX_REMOVE) {
            // Ids 1 to MAX_REMOVE map to indices 0 to MAX_REMOVE - 1. Id 0 was taken by the branch
            // above, so the subtraction cannot wrap.
            m_targets[id - 1] = it->GetAs_QVSGUID();
        } else if (id == MAX_REMOVE + 1) {
            // The options id follows the last target, so changing MAX_REMOVE also moves it and
            // existing data would no longer fit.
            m_options = it->GetAs_QvUInt32();
        }
    }
}

void MultiRemoveTarget::HandleEvents(const CMsg& msg) {
    if (!m_activation.IsRegistered() || msg.Id != GetMsgId(m_activation)) return;
    SimManager* sim = SimManager::GetSingletonPtr();
    EntityDataManager* data = EntityDataManager::GetSingletonPtr();
    for (const Guid& target : m_targets) {
        // The permanent record is made whether or not the target is present at the moment. The
        // FindData test keeps a second activation from adding another block for the same target.
        if ((m_options & OPTION_PERMANENT) != 0 && data != nullptr && !target.IsNull() &&
            SimManager::IsValidInstanceId(target) &&
            data->FindData(target, EntityDataManager::kRemovedDataId) == nullptr) {
            // The presence of this block under kRemovedDataId is itself the record that the test
            // above looks for; nothing is written into it here.
            EntityDataManager::DataBlock* pChunk = data->AllocData(0, target, EntityDataManager::kRemovedDataId);
            ZU_ASSERT(pChunk);
        }
        // Tested after the record is made, so permanent removals are noted even without a
        // simulation manager.
        if (sim == nullptr) continue;
        // Several entities may carry the same id, so the search resumes from the one just handled.
        // Delete may already have been called on it, so the loop relies on Delete leaving the
        // object usable until the next FindEntity.
        for (CAttributeHandler* pFound = sim->FindEntity(target, nullptr); pFound != nullptr;
             pFound = sim->FindEntity(target, pFound)) {
            ZU_ASSERT_MSG(*pFound->InqInstanceId() == target, "*pAttributeHandler->InqInstanceId() == *pGuid");
            const bool isBase = (pFound->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE) != 0;
            ZU_ASSERT_MSG(isBase, "pAttributeHandler->GetAttributeHandlerFlags() & Base::uATTRIBUTEHANDLER_FLAG_BASE");
            // FindEntity returns the more general handler type, so the flag has to be confirmed
            // before the cast to Base. The skip still protects the cast in builds where the
            // assertion does nothing.
            if (!isBase) continue;
            Base* pBase = static_cast<Base*>(pFound);
            // Entities without the receives flag are left alone.
            if ((pBase->GetFlags() & EVENTHANDLER_FLAG_RECEIVES) != 0) pBase->Delete();
        }
    }
}

// Has to run before the factory is asked for any of these classes. A new behaviour needs an entry
// here whose name equals its s_classId, or its attributes would not be found.
void RegisterVariableBehaviourClasses() {
    CClassFactory::Register("VariableOperator", CreateFromPacket<VariableOperator>, sizeof(VariableOperator));
    CClassFactory::Register("VariableWatcher", CreateFromPacket<VariableWatcher>, sizeof(VariableWatcher));
    CClassFactory::Register("VariableSwitch", CreateFromPacket<VariableSwitch>, sizeof(VariableSwitch));
    CClassFactory::Register("VariableCombiner", CreateFromPacket<VariableCombiner>, sizeof(VariableCombiner));
    CClassFactory::Register("MultiRemoveTarget", CreateFromPacket<MultiRemoveTarget>, sizeof(MultiRemoveTarget));
}
