// Fuzz target of the watermark: each input is a whole mark.bmp, blended over
// pictures of a few sizes through the memory layer's test build. Beyond what
// the sanitizers see, it checks that every block is freed and unlocked and
// that the picture keeps its handle and its header.
#include <cstdint>
#include <cstring>
#include <string>

#include "block_scope.h"
#include "apply_watermark.h"
#include "block_scope.h"
#include "dib_layout.h"
#include "fake_log_file.h"
#include "fuzz_support.h"
#include "memory_test_mode.h"

namespace {

struct PictureSize {
    int width;
    int height;
};
// One pixel; an odd width, whose rows are padded; a picture larger than most
// marks.
const PictureSize PictureSizes[] = {{1, 1}, {37, 23}, {300, 200}};

HGLOBAL NewPicture(const PictureSize& size, DibHeader& header) {
    const std::uint32_t stride = static_cast<std::uint32_t>(RowStride(static_cast<std::uint32_t>(size.width)));
    header = NewDibHeader(size.width, size.height, stride);
    HGLOBAL picture = GlobalAlloc(GMEM_MOVEABLE, DibHeaderBytes + header.biSizeImage);
    if (picture == nullptr) FuzzFailure("cannot allocate a picture");
    CBlockLock lock(picture);
    WriteDibHeader(lock.Bytes(), header);
    std::memset(lock.Bytes() + DibHeaderBytes, 0x5A, header.biSizeImage);
    return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& directory = ScratchDirectory();
    WriteScratchFile(directory + "mark.bmp", data, size);
    FakeMemory::Reset();
    FakeLogFile::Reset();
    FakeLogFile::CreateFile();
    for (const PictureSize& pictureSize : PictureSizes) {
        DibHeader before{};
        CBlockOwner owner(NewPicture(pictureSize, before));
        const HGLOBAL picture = owner.Get();
        BlendWatermarkFile(picture, directory.c_str());
        Require(FakeMemory::LockedCount() == 0, "a block was left locked");
        Require(FakeMemory::LiveCount() == 1, "a block other than the picture was left allocated");
        CBlockLock lock(picture);
        const DibHeader after = ReadDibHeader(lock.Bytes());
        Require(std::memcmp(&before, &after, sizeof before) == 0,
                "the watermark changed the picture's header");
    }
    Require(FakeMemory::LiveCount() == 0, "a block was left allocated");
    return 0;
}
