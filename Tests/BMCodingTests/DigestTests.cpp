// Digests as the service names them: lower-case hexadecimal.

#include <gtest/gtest.h>

#include <string>

#include "BMCoding/Digest.h"

namespace tidora {

TEST(Digest, HexIsTwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(Digest::hexOf(std::string("\x00\x0f\xa0", 3)), "000fa0");
    EXPECT_EQ(Digest::hexOf(""), "");
    Digest digest = Digest::sha256();
    digest.update("abc");
    EXPECT_EQ(digest.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace tidora
