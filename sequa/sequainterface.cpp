// The interface pointer, null until the game sets it.
#include "sequa/sequainterface.h"

SequaInterface* SequaInterface::smpInterface = nullptr;
