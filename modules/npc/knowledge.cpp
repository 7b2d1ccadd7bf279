// The knowledge base: its class id and its scheduler registration.
#include "modules/npc/combatknowledge.h"
#include "modules/npc/npcscheduler.h"

namespace {
constexpr char kKnowledgeClassName[] = "Knowledge";
}  // namespace

const ClassID Knowledge::s_classId = kKnowledgeClassName;

Knowledge::Knowledge() {
    if (NPCScheduler* scheduler = NPCScheduler::GetSingletonPtr()) scheduler->Register(*this);
}

Knowledge::~Knowledge() {
    // A knowledge can outlive the level's scheduler; its slot went with it.
    if (NPCScheduler* scheduler = NPCScheduler::GetSingletonPtr()) scheduler->Unregister(*this);
}
