// SHA-256 against published vectors, and the same digest however the bytes are split into updates.
#include <gtest/gtest.h>

#include <string>

#include "records/Sha256.h"

namespace {

TEST(Sha256, PublishedVectors)
{
    struct {
        std::string Message;
        const char* Digest;
    } const cases[] = {
        // FIPS 180-2, appendix B.1: "abc", one block
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // the empty message (NIST's example values for SHA-256)
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // FIPS 180-2, appendix B.2: the 448-bit message, whose padding needs a second block
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // FIPS 180-2, appendix B.3: one million times 'a'
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // around the padding's edges: 55 bytes fit one block with the length, 56 do not, 64 fill one (sha256sum)
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message.substr(0, 60));
        EXPECT_EQ(Sha256Hex(c.Message), c.Digest);
    }
}

TEST(Sha256, AnySplitIntoUpdatesGivesTheSameDigest)
{
    std::string message;
    for (int i = 0; i < 200; ++i)
        message += static_cast<char>(i * 37 + 11);
    const std::string whole = Sha256Hex(message);
    for (size_t first = 0; first <= message.size(); first += 7) {
        for (size_t second : {size_t{1}, size_t{63}, size_t{64}, size_t{65}}) {
            TSha256 sha;
            size_t at = 0;
            sha.Update(message.data(), first);
            at = first;
            while (at < message.size()) {
                const size_t n = std::min(second, message.size() - at);
                sha.Update(message.data() + at, n);
                at += n;
            }
            std::string hex;
            for (const uint8_t b : sha.Final()) {
                static const char digits[] = "0123456789abcdef";
                hex += digits[b >> 4];
                hex += digits[b & 15];
            }
            ASSERT_EQ(hex, whole) << first << " then " << second << " at a time";
        }
    }
}

}  // namespace
