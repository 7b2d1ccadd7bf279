// The global reference visitor.
#include "lumo/lumogc.h"

LumoReferenceVisitor gpReferenceVisitor = nullptr;

void LumoVisitReference(LumoValue* referrer, LumoValue* value, const char* name) {
    if (gpReferenceVisitor) gpReferenceVisitor(referrer, value, name);
}
