// The tag's one entry, called by the server once for each invocation of
// CFX_TESSERIN on the thread that runs the page.
#ifndef TESSERIN_TAG_PROCESS_TAG_REQUEST_H
#define TESSERIN_TAG_PROCESS_TAG_REQUEST_H

#include "host_request.h"

#if defined(_WIN32)
#define TESSERIN_EXPORT __declspec(dllexport)
#else
#define TESSERIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TESSERIN_EXPORT void ProcessTagRequest(CCFXRequest* request);

#endif  // TESSERIN_TAG_PROCESS_TAG_REQUEST_H
