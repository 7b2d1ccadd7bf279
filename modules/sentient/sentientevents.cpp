// The character's animation events.
#include "modules/sentient/sentient.h"
#include "modules/sentient/sentientservices.h"

void Sentient::RunPendingScriptedStep() {}

void Sentient::HandleCharacterEvent(const CMsg&) {}
