// Reading a JPEG's frame header; see jpeg_size.h.
#include "jpeg_size.h"

namespace {

unsigned int Byte(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

}  // namespace

int ReadJpegSize(const std::string& bytes, int& width, int& height) {
    if (bytes.size() < 4 || Byte(bytes, 0) != 0xFF || Byte(bytes, 1) != 0xD8) return 0;
    std::size_t at = 2;
    // Marker segments: 0xFF, the marker, a 16-bit big-endian length that
    // counts itself; the frame header holds precision, height and width.
    while (at + 4 <= bytes.size()) {
        if (Byte(bytes, at) != 0xFF) return 0;
        const unsigned int marker = Byte(bytes, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const std::size_t length = (Byte(bytes, at + 2) << 8) | Byte(bytes, at + 3);
        if (length < 2) return 0;
        // Start of frame: C0 to CF, except C4 (Huffman tables), C8 (reserved)
        // and CC (arithmetic coding conditions).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (at + 9 > bytes.size() || length < 7) return 0;
            height = static_cast<int>((Byte(bytes, at + 5) << 8) | Byte(bytes, at + 6));
            width = static_cast<int>((Byte(bytes, at + 7) << 8) | Byte(bytes, at + 8));
            return 1;
        }
        if (marker == 0xD9 || marker == 0xDA) return 0;  // end, or scan data before any frame
        at += 2 + length;
    }
    return 0;
}
