// Array and list types of the cryptography. Byte arrays wipe their storage when released
// or reallocated, so every array that held key material, a secret or a plaintext is
// overwritten with zeros before its memory goes back to the allocator.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Base.SecureBytes.h"

using TBytes = TSecureBytes;
using TIntArr = std::vector<int32_t>;
using TLongWordArr = std::vector<uint32_t>;

// A list that owns its objects: removing an item (erase, clear, destruction) frees it.
template <typename T>
using TVarrowCryptoObjectList = std::vector<std::unique_ptr<T>>;
