#pragma once
// SHA-256 (FIPS 180-4): the fingerprint of a firmware file in the record of a flashing run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class TSha256 {
public:
    TSha256();
    void Update(const void* data, size_t size);
    // the digest of everything given so far; the object is spent afterwards
    std::array<uint8_t, 32> Final();

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> FState;
    std::array<uint8_t, 64> FBuffer{};
    size_t FBuffered = 0;
    uint64_t FBytes = 0;
};

// the digest of the bytes as 64 lower-case hex digits
std::string Sha256Hex(const std::string& bytes);
