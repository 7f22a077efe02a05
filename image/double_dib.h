// Doubles a PackedDib by repeating each pixel as a 2 x 2 block. The source
// block is only read; the caller owns both blocks afterwards. The only
// failure is an allocation that cannot be had (logged), or a source whose
// header cannot describe its block; both give a null handle.
#ifndef TESSERIN_IMAGE_DOUBLE_DIB_H
#define TESSERIN_IMAGE_DOUBLE_DIB_H

#include "global_memory.h"

HGLOBAL DoubleDib(HGLOBAL source);

#endif  // TESSERIN_IMAGE_DOUBLE_DIB_H
