// The Linux tag links its two libraries, found beside it through its RUNPATH
// of $ORIGIN when it is loaded: by the time of a request they are there.
#include "companion_libraries.h"

int LoadCompanionLibraries(char* /*failure*/, std::size_t /*failureBytes*/) { return 1; }
