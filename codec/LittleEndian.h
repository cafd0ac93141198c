// The byte order of every number in the service's datagrams: the payload
// length in the header and the values and size fields of the elements all
// put their least significant byte first, whatever the machine's order.
#ifndef CORVENIX_CODEC_LITTLE_ENDIAN_H_
#define CORVENIX_CODEC_LITTLE_ENDIAN_H_

#include <cstdint>

// The unsigned number held in the `width` bytes at `at` (1 to 4).
inline std::uint32_t readLittleEndian(const unsigned char* at, std::uint32_t width) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return value;
}

// Writes the low `width` bytes of `value` (1 to 4) to `at`.
inline void writeLittleEndian(unsigned char* at, std::uint32_t value, std::uint32_t width) {
  for (std::uint32_t i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

#endif  // CORVENIX_CODEC_LITTLE_ENDIAN_H_
