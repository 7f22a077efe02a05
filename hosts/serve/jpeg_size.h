// The pixel size of a JPEG file, from its frame header, without decoding it.
#ifndef TESSERIN_HOSTS_SERVE_JPEG_SIZE_H
#define TESSERIN_HOSTS_SERVE_JPEG_SIZE_H

#include <string>

// Returns 1 with width and height from the first start-of-frame marker of the
// JPEG held in bytes, or 0 when bytes is no JPEG or ends before that marker.
int ReadJpegSize(const std::string& bytes, int& width, int& height);

#endif  // TESSERIN_HOSTS_SERVE_JPEG_SIZE_H
