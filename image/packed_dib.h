// New PackedDib images: the allocation of an image block and its one failure
// line. The layout of the blocks (their header, strides and the reading rule
// for blocks that come from elsewhere) is platform/dib/dib_layout.h.
#ifndef TESSERIN_IMAGE_PACKED_DIB_H
#define TESSERIN_IMAGE_PACKED_DIB_H

#include <cstdint>

#include "global_memory.h"

// Logs the allocation failure of an image of the given kind ("original",
// "half", "double", "watermark") with the bytes asked for.
void LogDibAllocationFailure(const char* kind, std::uint64_t blockBytes);

// A new uncleared block of blockBytes for an image of the given kind, or
// null, the failure logged.
HGLOBAL AllocateDib(std::uint32_t blockBytes, const char* kind);

#endif  // TESSERIN_IMAGE_PACKED_DIB_H
