// Writes the view's finished image through the JPEG library and ends the
// image's life: the block is freed whether the file was written or refused.
//
// An existing file is never replaced. The tag's own rule is the check here: a
// path that opens for reading is taken, and the library is not called. The
// Linux library adds what the closed one does not promise, publishing
// atomically so that of two requests racing for one free name only one
// writes it (platform/jpeg5/publish_new_file.h). The closing line says whether
// the library reported the file written.
#include <cstdio>

#include "chart_view.h"
#include "jpeg5.h"
#include "packed_dib.h"
#include "path_log_line.h"

void CChartView::SaveJpeg(const char* path) {
    // The view lets go of the handle first, so that no later step, and no
    // exception on the way out, can free it twice.
    CBlockOwner image(image_.Release());

    LogPathLine("=> Save: '%s'", path);
    if (std::FILE* existing = std::fopen(path, "r")) {
        std::fclose(existing);
        LogPathLine("Error: Duplicate name; abort save: '%s'", path);
        return;
    }
    // The library borrows the block unlocked for the call. It leaves no file
    // when it fails, and the log must not report that save as done.
    if (Jpeg5SaveDib(path, image.Get(), Jpeg5BaselineJfif, Jpeg5ViewQuality, Jpeg5BitsPerPixel) !=
        0) {
        LogPathLine("Error: Save failed: '%s'", path);
        return;
    }
    LogPathLine("<= Save: '%s'", path);
}
