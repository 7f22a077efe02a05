// The server's request interface as the tag compiles against it: the server's
// own cfx.h when the build names its directory, else our declaration of the
// five operations the tag calls.
#ifndef TESSERIN_PLATFORM_CFX_HOST_REQUEST_H
#define TESSERIN_PLATFORM_CFX_HOST_REQUEST_H

#if defined(TESSERIN_USE_HOST_CFX_H)
#include <cfx.h>
#else
#include "cfx_request.h"
#endif

#endif  // TESSERIN_PLATFORM_CFX_HOST_REQUEST_H
