// The meta-object code of the test support's URL recorder is generated from its header beside this file.
#include "tests/app/AppTestSupport.h"
