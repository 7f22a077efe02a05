// The allocation of new images with its one failure line.
#include "packed_dib.h"

#include <cstdio>

#include "log_line.h"

// Logs a failed image allocation, whether AllocateDib got null or a caller such as ApplyWatermark
// refused the size before requesting any block.
void LogDibAllocationFailure(const char* kind, std::uint64_t blockBytes) {
    // Fixed text, up to 20 digits and the terminator take 52 bytes, leaving 44 for kind; snprintf
    // cuts anything longer.
    char line[96];
    std::snprintf(line, sizeof line, "Error on alloc of %s DIB (%llu bytes)", kind,
                  static_cast<unsigned long long>(blockBytes));
    LogLine(line);
}

HGLOBAL AllocateDib(std::uint32_t blockBytes, const char* kind) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, blockBytes);
    if (block == nullptr) LogDibAllocationFailure(kind, blockBytes);
    return block;
}
