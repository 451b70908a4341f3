// The digest the build records for each payload, so that a setup whose payload bytes were
// damaged on the way (a broken download, bad media) refuses to install them.
#pragma once
#include <cstdint>

// Resource holding one 32-bit little-endian digest per payload, in file-list order.
constexpr const char* kPayloadDigestsName = "DIGESTS";

// The plain XXH32, as xxhsum -H0 reckons it, so that anyone can check a table by hand:
// fast enough to check the whole package before the first write, and small; accidental
// damage is the threat here, tampering is the signature's.
std::uint32_t PayloadDigest(const void* data, std::uint32_t size);
