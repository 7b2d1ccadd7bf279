// The use interface's class id.
#include "modules/doors/iusable.h"

const ClassID IUsable::s_classId = "IUsable";
