// The save: writes a finished picture (a packed DIB block) as a JPEG file
// through the JPEG library and ends the picture's life, the block freed
// whether the file was written or not.
//
// An existing file is never replaced: anything that stands at the path, a
// dangling link, a FIFO or a folder as much as a file, makes it taken, and
// the library is not called. The log says how each save ended: "<= Save:"
// only when the library reported the file written and a file now stands at
// the path.
#ifndef TESSERIN_IMAGE_SAVE_JPEG_H
#define TESSERIN_IMAGE_SAVE_JPEG_H

#include "global_memory.h"

void SaveJpegFile(HGLOBAL picture, const char* path);

#endif  // TESSERIN_IMAGE_SAVE_JPEG_H
