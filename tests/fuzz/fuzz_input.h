// Reads typed values off the front of a fuzzer's input, for the targets whose
// input is a record rather than a file. Values are little-endian, as the
// seed script writes them. Past the end every read gives zero, so that a
// short input is still a whole record and every input is a valid one.
#ifndef TESSERIN_TESTS_FUZZ_FUZZ_INPUT_H
#define TESSERIN_TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

class CFuzzInput {
public:
    CFuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t Uint16() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t Uint32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::int32_t Int32() { return static_cast<std::int32_t>(Uint32()); }
    std::uint64_t Uint64() { return Unsigned(8); }

    // Any double, NaN, infinities and subnormals included: the raw bits.
    double RawDouble() {
        const std::uint64_t bits = Uint64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A double that is either raw bits or, when fixed is true, an int32 in
    // units of 1/65536: ordinary coordinates that mutation moves a little.
    double Number(bool fixed) { return fixed ? Int32() / 65536.0 : RawDouble(); }

    // The bytes not yet read.
    const std::uint8_t* Rest() const { return data_ + used_; }
    std::size_t RestSize() const { return size_ - used_; }

private:
    std::uint64_t Unsigned(std::size_t bytes) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            if (used_ < size_) value |= std::uint64_t{data_[used_++]} << (8 * i);
        }
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

#endif  // TESSERIN_TESTS_FUZZ_FUZZ_INPUT_H
