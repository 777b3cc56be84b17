// Files the batch loaders read.
#pragma once

#include <cstdio>

namespace scalelink::platform {

// Opens path for binary reading, shared for reading and writing by others,
// only when it names a regular file. A directory, a device, a FIFO or a
// socket is refused before it is opened for reading, and the open itself
// does not wait (a FIFO swapped in meanwhile cannot block it): the opened
// file is checked again. nullptr when refused or when it cannot be opened.
std::FILE* OpenRegularFile(const char* path);

}  // namespace scalelink::platform
