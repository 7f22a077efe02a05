// Compares JPEG files that the Windows build wrote with the Linux build's:
// each pair decodes to pictures of one size whose peak signal-to-noise ratio
// is at least the given one (infinite when they are equal). Built with
// mingw against the libjpeg-turbo of the stand-in JPEG library.
//   jpeg_psnr MIN_DB EXPECTED.jpg ACTUAL.jpg [EXPECTED.jpg ACTUAL.jpg]...
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Appends the whole file to bytes in chunks. An empty file still returns true with nothing added,
// so Decode tests for emptiness itself.
bool ReadFile(const char* path, std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
    return true;
}

bool Decode(const char* path, Picture& picture) {
    std::vector<unsigned char> jpeg;
    if (!ReadFile(path, jpeg) || jpeg.empty()) return false;
    tjhandle decoder = tjInitDecompress();
    if (decoder == nullptr) return false;
    int subsampling = 0, colourspace = 0;
    // The header is read first because its width and height set the size of the pixel buffer that
    // the full decode fills.
    bool ok = tjDecompressHeader3(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                                  &picture.width, &picture.height, &subsampling,
                                  &colourspace) == 0;
    if (ok) {
        picture.rgb.resize(static_cast<std::size_t>(picture.width) *
                           static_cast<std::size_t>(picture.height) * 3);
        // The pitch of 0 packs the rows without padding, so the picture takes exactly width *
        // height * 3 bytes, as resized above, and Psnr compares colour samples only.
        ok = tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                           picture.rgb.data(), picture.width, 0, picture.height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(decoder);
    return ok;
}

// Takes the mean squared difference over all colour samples against the peak of 255. If every
// sample differs by 1, the mean is 1 and the result is 10 * log10(65025), about 48.13 dB. Both
// pictures must have the same size, since the length of a bounds the index into b.
double Psnr(const Picture& a, const Picture& b) {
    double squares = 0.0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double difference = double(a.rgb[i]) - double(b.rgb[i]);
        squares += difference * difference;
    }
    // Equal pictures would divide by zero below; infinity passes any finite minimum.
    if (squares == 0.0) return INFINITY;
    const double mean = squares / double(a.rgb.size());
    return 10.0 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace

int main(int argc, char** argv) {
    // The program name, the minimum and whole pairs make an even count: 4 for one pair, 6 for two.
    if (argc < 4 || argc % 2 != 0) {
        std::printf("usage: jpeg_psnr MIN_DB EXPECTED.jpg ACTUAL.jpg ...\n");
        return 2;
    }
    const double minimum = std::atof(argv[1]);
    int passed = 0, failed = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        Picture expected, actual;
        if (!Decode(argv[i], expected) || !Decode(argv[i + 1], actual)) {
            std::printf("FAIL: cannot decode %s or %s\n", argv[i], argv[i + 1]);
            ++failed;
            continue;
        }
        // Must come before Psnr, which relies on equal sizes.
        if (expected.width != actual.width || expected.height != actual.height) {
            std::printf("FAIL: %s is %d x %d, %s %d x %d\n", argv[i], expected.width,
                        expected.height, argv[i + 1], actual.width, actual.height);
            ++failed;
            continue;
        }
        const double psnr = Psnr(expected, actual);
        const bool ok = psnr >= minimum;
        std::printf("%s: %s, %d x %d, PSNR %.2f dB (at least %.2f)\n", ok ? "ok" : "FAIL",
                    argv[i + 1], actual.width, actual.height, psnr, minimum);
        // The conditional yields the variable itself, so the chosen counter is incremented.
        ++(ok ? passed : failed);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
