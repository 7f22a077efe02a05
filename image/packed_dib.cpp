// The PackedDib header, strides, the reading rule for blocks that come from
// elsewhere, and the allocation of new images with its one failure line.
#include "packed_dib.h"

#include <cstdio>
#include <cstring>

#include "log_line.h"

DibHeader ReadDibHeader(const unsigned char* block) {
    DibHeader header;
    std::memcpy(&header, block, DibHeaderBytes);
    return header;
}

void WriteDibHeader(unsigned char* block, const DibHeader& header) {
    std::memcpy(block, &header, DibHeaderBytes);
}

std::uint32_t RowStride(std::uint32_t width) {
    return ((width * 24u + 31u) / 32u) * 4u;
}

DibHeader NewDibHeader(std::int32_t width, std::int32_t height, std::uint32_t stride) {
    DibHeader header{};
    header.biSize = DibHeaderBytes;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = 0;
    header.biSizeImage = stride * static_cast<std::uint32_t>(height);
    return header;
}

bool ReadDibGeometry(const unsigned char* block, std::size_t blockBytes, DibGeometry& geometry) {
    if (block == nullptr || blockBytes < DibHeaderBytes) return false;
    const DibHeader header = ReadDibHeader(block);
    if (header.biWidth < 1 || header.biHeight < 1) return false;
    const std::uint32_t stride = header.biSizeImage / static_cast<std::uint32_t>(header.biHeight);
    if (stride < 3 * static_cast<std::uint64_t>(header.biWidth)) return false;
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(stride) * header.biHeight;
    if (pixelBytes > blockBytes - DibHeaderBytes) return false;
    geometry = DibGeometry{header.biWidth, header.biHeight, stride};
    return true;
}

void LogDibAllocationFailure(const char* kind, std::uint64_t blockBytes) {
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
