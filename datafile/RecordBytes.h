#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

// The memory image of a stored compound record as it is handed to or read from the data file:
// plain values copied to and from the format's byte offsets.
namespace recordBytes
{
template <typename T, std::size_t N>
void put(std::array<unsigned char, N>& bytes, std::size_t offset, T value)
{
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

template <typename T, std::size_t N>
T get(const std::array<unsigned char, N>& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}
} // namespace recordBytes
