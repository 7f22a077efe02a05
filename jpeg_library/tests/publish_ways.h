// The two ways a new file is published, for the tests that hold both to the
// same promises: through a file without a name, and through a temporary
// name.
#ifndef TESSERIN_JPEG_LIBRARY_TESTS_PUBLISH_WAYS_H
#define TESSERIN_JPEG_LIBRARY_TESTS_PUBLISH_WAYS_H

#include <cstddef>

#include "publish_new_file.h"

typedef int (*Writer)(const char*, const unsigned char*, std::size_t);

struct Way {
    const char* name;
    Writer write;
};

const Way Ways[] = {{"unnamed file", PublishNewFile},
                    {"temporary name", PublishNewFileThroughTemporaryName}};

#endif  // TESSERIN_JPEG_LIBRARY_TESTS_PUBLISH_WAYS_H
