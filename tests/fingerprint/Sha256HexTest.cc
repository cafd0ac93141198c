// sha256Hex: standard digests as lowercase hex, the NUL rule, and the three
// failing steps.
#include <gtest/gtest.h>

#include <string>

#include "fingerprint/Sha256Hex.h"
#include "tests/fingerprint/FingerprintTesting.h"

namespace {

TEST(Sha256HexTest, KnownDigestsInLowerCaseHex) {
  struct Case {
    std::string text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // A first digest byte below 16 keeps its leading zero.
      {"x6", "0520220e0f12bb847b57ad4bb3dfe908368a1057a7028b92186e73769fe3cc62"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.text), c.hex) << c.text;
}

TEST(Sha256HexTest, DigestStopsAtTheFirstNul) {
  // The (text, length) constructor keeps the embedded NUL in the input. Both checks expect the
  // digest to cover only the bytes before it, so a leading NUL gives the digest of the empty text.
  EXPECT_EQ(sha256Hex(std::string("abc\0def", 7)), sha256Hex("abc"));
  EXPECT_EQ(sha256Hex(std::string("\0abc", 4)), sha256Hex(""));
}

TEST(Sha256HexTest, EachFailingStepHasItsText) {
  struct Case {
    Sha256Step step;
    const char* text;
  };
  const Case cases[] = {{Sha256Step::kInit, "ERRO -1"},
                        {Sha256Step::kUpdate, "ERRO -2"},
                        {Sha256Step::kFinal, "ERRO -3"}};
  for (const Case& c : cases) {
    // Installed for one loop pass only: its destructor at the end of the body puts back the
    // previous instance, so each case counts from zero.
    Sha256Faults digest(c.step);
    EXPECT_EQ(sha256Hex("abc"), c.text);
    // The enum values are 0, 1 and 2 in call order, so value + 1 steps means nothing ran after the
    // failing step. For example, kUpdate counts Init and Update and gives 2.
    EXPECT_EQ(digest.steps(), static_cast<int>(c.step) + 1) << "no step after a failure";
  }
}

}  // namespace
