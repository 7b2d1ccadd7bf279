// The abseil hint node's class id.
#include "modules/npc/abseilhintnode.h"

namespace {
constexpr char kAbseilHintNodeClassName[] = "AbseilHintNode";
}  // namespace

const ClassID AbseilHintNode::s_classId = kAbseilHintNodeClassName;
