// Stand-in for the host crypto API library: every function keljni imports, each recording its
// call (recorder.h) and returning the result the test set. Tests only; never installed.
#include "cspcore.h"

#include "recorder.h"

#define KEL_UNPAREN(...) __VA_ARGS__
#define STANDIN_DEFINE(name, parameters, arguments) \
    extern "C" int32_t name parameters { return standin::Record(#name, KEL_UNPAREN arguments); }
KEL_CSPCORE_FUNCTIONS(STANDIN_DEFINE)
