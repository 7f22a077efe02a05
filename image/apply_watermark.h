// The watermark: the chart directory's mark.bmp blended over a picture in
// place, from its bottom-left corner, pure white being transparent; every
// other pixel gives (6 mark + 4 picture) / 10 in each channel. Every failure
// leaves the picture as it was, and a mark.bmp that is there but cannot be
// used is logged with the reason.
#ifndef TESSERIN_IMAGE_APPLY_WATERMARK_H
#define TESSERIN_IMAGE_APPLY_WATERMARK_H

#include <cstddef>

#include "global_memory.h"

// The directory and the file name are joined in a buffer of this many bytes;
// a longer path is logged as a mark that cannot be opened.
constexpr std::size_t WatermarkPathBytes = 256;

// Blends directory + "mark.bmp" over the packed DIB image.
void BlendWatermarkFile(HGLOBAL image, const char* directory);

#endif  // TESSERIN_IMAGE_APPLY_WATERMARK_H
