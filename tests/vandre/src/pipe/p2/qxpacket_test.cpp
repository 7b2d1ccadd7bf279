#include "tests/vandre/src/pipe/p2/qxpipefixture.h"
