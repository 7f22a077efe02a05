// The shared library the server loads. Its one export, ProcessTagRequest,
// comes from the entry; the library itself sets nothing up when it loads.
#include "process_tag_request.h"
