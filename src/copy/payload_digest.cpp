#include "copy/payload_digest.h"

// The library's own code, compiled into this file alone.
#define XXH_INLINE_ALL
#include <xxhash.h>

std::uint32_t PayloadDigest(const void* data, std::uint32_t size) { return XXH32(data, size, 0); }
