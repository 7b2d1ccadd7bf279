// The owner's side of a stopped sequence.
#include "sequa/sequenceinstance.h"

void SequenceInstance::onSequenceEnd() {}
