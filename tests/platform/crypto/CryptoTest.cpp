/*
 * Runs the hash, key-derivation, cipher, random and Base64 functions over known answers, then over
 * wrong sizes and altered data that must be refused. Inputs written as hex become bytes through
 * fromHex, and results go back through toHex, so that a failed comparison prints readable hex.
 * Ciphers and key wrap return an optional-like result: a set one is success, even when it holds no
 * bytes, and an unset one is a refusal. Base64 decoding and wiping are also run in their ondemand
 * form.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/OnDemand.h"

namespace zentrel::crypto {
namespace {

// Takes two digits per byte, so "fe" becomes 254. The i + 1 bound drops an unpaired last digit
// instead of reading past the end, and a pair such as "zz" makes std::stoi throw.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// A template, so that Bytes and the std::array tag share it. The high half of each byte comes
// first (0xA9 gives "a9") and letters are lower case, so expected strings must be lower case too.
template <typename Container>
std::string toHex(const Container& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Copies nothing: the text must outlive the view, as string literals do. The length leaves out the
// terminating NUL.
ByteView view(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(Crypto, DigestsOfKnownInputs) {
    EXPECT_EQ(toHex(sha1(view("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(toHex(sha1(view(""))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(toHex(md5(view("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(toHex(md5(view(""))), "d41d8cd98f00b204e9800998ecf8427e");
}

// RFC 2202 test cases 1, 2, 3 and 6 (6: a key longer than the block).
TEST(Crypto, HmacRfc2202) {
    // SHA-1 and MD5 share the data but not always the key: in the first and third case the SHA-1
    // key has 20 bytes and the MD5 key 16.
    struct Case {
        Bytes key;
        Bytes data;
        const char* sha1;
        Bytes md5Key;
        const char* md5;
    };
    const std::string longText = "Test Using Larger Than Block-Size Key - Hash Key First";
    // Both hashes work on 64-byte blocks, so HMAC first hashes the last case's 80-byte key down,
    // to 20 bytes for SHA-1 and 16 for MD5.
    const Case cases[] = {
        {Bytes(20, 0x0b), bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00", Bytes(16, 0x0b),
         "9294727a3638bb1c13f48ef8158bfc9d"},
        {bytes("Jefe"), bytes("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
         bytes("Jefe"), "750c783e6ab0b503eaa86e310a5db738"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3", Bytes(16, 0xaa),
         "56be34521d144c88dbb8c733f0e8b3f6"},
        {Bytes(80, 0xaa), bytes(longText), "aa4ae5e15272d00e95705637ce8a3b55ed402112", Bytes(80, 0xaa),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toHex(hmacSha1(c.key, c.data)), c.sha1);
        EXPECT_EQ(toHex(hmacMd5(c.md5Key, c.data)), c.md5);
    }
}

// The WPA passphrase-to-PSK rule over the shared vectors (passphrase, SSID, PSK).
TEST(Crypto, Pbkdf2WpaVectors) {
    std::ifstream file(ZENTREL_PSK_VECTORS);
    // Without this stop a missing file would read as one with no lines.
    ASSERT_TRUE(file) << ZENTREL_PSK_VECTORS;
    std::string line;
    int checked = 0;
    while (std::getline(file, line)) {
        // A line starting with '#' is a comment, so a vector whose passphrase starts with '#'
        // would be skipped.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string pass, ssid, psk;
        // An empty SSID between two tabs is still read as a field, but a line that ends before its
        // PSK fails here. The third field ends at the next tab or at the end of the line.
        ASSERT_TRUE(std::getline(fields, pass, '\t') && std::getline(fields, ssid, '\t') &&
                    std::getline(fields, psk, '\t'))
            << line;
        EXPECT_EQ(toHex(pbkdf2Sha1(pass, view(ssid), 4096, 32)), psk) << pass << " / " << ssid;
        ++checked;
    }
    // Keeps a file of nothing but comments and blank lines from passing.
    EXPECT_GT(checked, 0);
}

TEST(Crypto, Pbkdf2RefusesDegenerateArguments) {
    // An empty result is the refusal. Zero rounds and zero output length are tried separately,
    // each with the other argument valid.
    EXPECT_TRUE(pbkdf2Sha1("password", view("IEEE"), 0, 32).empty());
    EXPECT_TRUE(pbkdf2Sha1("password", view("IEEE"), 4096, 0).empty());
    // An empty salt is legal (an empty SSID).
    EXPECT_EQ(pbkdf2Sha1("password", {}, 1, 20).size(), 20u);
}

// "Test case 4" of the GCM submission (McGrew/Viega): AES-128, 60-byte plaintext, 20-byte AAD.
TEST(Crypto, AesGcmKnownVectorAndTamper) {
    const Bytes key = fromHex("feffe9928665731c6d6a8f9467308308");
    const Bytes iv = fromHex("cafebabefacedbaddecaf888");
    const Bytes plain = fromHex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b1"
        "6aedf5aa0de657ba637b39");
    const Bytes aad = fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const std::string expectCipher =
        "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
        "1ba30b396a0aac973d58e091";
    // Filled in by aesGcmEncrypt. The 60 bytes of plaintext end in a partial block (3 * 16 + 12),
    // and the ciphertext has the same length, since the tag is kept apart from it.
    std::array<std::uint8_t, 16> tag{};
    auto cipher = aesGcmEncrypt(key, iv, aad, plain, tag);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(toHex(*cipher), expectCipher);
    EXPECT_EQ(toHex(tag), "5bc94fbc3221a5db94fae95ae7121a47");

    auto back = aesGcmDecrypt(key, iv, aad, *cipher, tag);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);

    // From here one thing is changed at a time, in a copy, so each refusal can only come from the
    // changed ciphertext, AAD or tag.
    Bytes flipped = *cipher;
    flipped[10] ^= 1;
    EXPECT_FALSE(aesGcmDecrypt(key, iv, aad, flipped, tag));
    Bytes otherAad = aad;
    otherAad[0] ^= 0x80;
    EXPECT_FALSE(aesGcmDecrypt(key, iv, otherAad, *cipher, tag));
    auto badTag = tag;
    badTag[15] ^= 1;
    EXPECT_FALSE(aesGcmDecrypt(key, iv, aad, *cipher, badTag));
    // The right tag cut to its first 12 bytes: a matching prefix is not enough.
    EXPECT_FALSE(aesGcmDecrypt(key, iv, aad, *cipher, ByteView(tag.data(), 12)));
}

TEST(Crypto, AesGcmRefusesBadSizes) {
    std::array<std::uint8_t, 16> tag{};
    const Bytes nonce(12, 0);
    // One wrong size per call: a 15-byte key with a good nonce, then a good 32-byte key with an
    // 8-byte nonce.
    EXPECT_FALSE(aesGcmEncrypt(Bytes(15, 0), nonce, {}, Bytes(4, 0), tag));
    EXPECT_FALSE(aesGcmEncrypt(Bytes(32, 0), Bytes(8, 0), {}, Bytes(4, 0), tag));
    // An empty plaintext still yields a tag that authenticates the AAD.
    auto empty = aesGcmEncrypt(Bytes(32, 1), nonce, Bytes(5, 7), {}, tag);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(aesGcmDecrypt(Bytes(32, 1), nonce, Bytes(5, 7), {}, tag));
    EXPECT_FALSE(aesGcmDecrypt(Bytes(32, 1), nonce, Bytes(5, 8), {}, tag));
}

// RFC 3394 sections 4.1 (128-bit KEK, 128-bit data) and 4.6 (256-bit KEK, 256-bit data).
TEST(Crypto, AesKeyWrapRfc3394) {
    struct Case {
        const char* kek;
        const char* data;
        const char* wrapped;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f",
         "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"},
    };
    for (const Case& c : cases) {
        auto wrapped = aesKeyWrap(fromHex(c.kek), fromHex(c.data));
        ASSERT_TRUE(wrapped);
        // Wrapping adds 8 bytes: 16 bytes of data give 24, and 32 give 40.
        EXPECT_EQ(toHex(*wrapped), c.wrapped);
        auto unwrapped = aesKeyUnwrap(fromHex(c.kek), *wrapped);
        ASSERT_TRUE(unwrapped);
        EXPECT_EQ(toHex(*unwrapped), c.data);
        Bytes bad = *wrapped;
        // Unwrapping recovers a fixed check value together with the data. One flipped bit spoils
        // that value, which is how the damage shows.
        bad.back() ^= 1;
        EXPECT_FALSE(aesKeyUnwrap(fromHex(c.kek), bad));
    }
    EXPECT_FALSE(aesKeyWrap(fromHex(cases[0].kek), Bytes(12, 0)));    // not a multiple of 8
    EXPECT_FALSE(aesKeyWrap(fromHex(cases[0].kek), Bytes(8, 0)));     // one block only
    EXPECT_FALSE(aesKeyUnwrap(fromHex(cases[0].kek), Bytes(16, 0)));  // too short to hold data
    EXPECT_FALSE(aesKeyWrap(Bytes(10, 0), Bytes(16, 0)));             // bad KEK size
}

// FIPS-197 appendix C.1.
TEST(Crypto, AesEcbOneBlock) {
    auto out = aesEcbEncryptBlock(fromHex("000102030405060708090a0b0c0d0e0f"),
                                  fromHex("00112233445566778899aabbccddeeff"));
    ASSERT_TRUE(out);
    EXPECT_EQ(toHex(*out), "69c4e0d86a7b0430d8cdb78070b4c55a");
    // A block one byte short, then a key one byte long, each beside a valid partner.
    EXPECT_FALSE(aesEcbEncryptBlock(Bytes(16, 0), Bytes(15, 0)));
    EXPECT_FALSE(aesEcbEncryptBlock(Bytes(17, 0), Bytes(16, 0)));
}

TEST(Crypto, RandomCompareWipe) {
    Bytes a(32, 0), b(32, 0);
    ASSERT_TRUE(randomBytes(a));
    ASSERT_TRUE(randomBytes(b));
    // Two honest 32-byte draws are equal with a chance of 1 in 2^256, so this does not fail by
    // luck.
    EXPECT_NE(a, b);
    EXPECT_NE(a, Bytes(32, 0));

    EXPECT_TRUE(equalConstTime(a, a));
    Bytes c = a;
    c[31] ^= 1;
    EXPECT_FALSE(equalConstTime(a, c));
    // The 31 bytes agree with the start of a; the length alone must make them unequal.
    EXPECT_FALSE(equalConstTime(a, ByteView(a.data(), 31)));
    EXPECT_TRUE(equalConstTime({}, {}));

    wipe(a);
    // Comparing with 32 zeros also checks that the size is kept.
    EXPECT_EQ(a, Bytes(32, 0));
}

TEST(Crypto, Base64Rfc4648VectorsAndRefusals) {
    // The last pair gives its length because a plain literal would end at the NUL. Its bytes 00 FF
    // split into the six-bit groups 0, 15 and 60, which are 'A', 'P' and '8', and one '=' fills
    // the group of four.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\0\xff", 2), "AP8="},
    };
    // The linked form, and the one that loads the library when it is first called.
    for (auto decode : {&base64Decode, &ondemand::base64Decode}) {
        for (const auto& [plain, text] : vectors) {
            const Bytes data(plain.begin(), plain.end());
            EXPECT_EQ(base64Encode(data), text);
            const auto back = decode(text);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(*back, data) << text;
        }
        // Decoding is strict: wrong length, misplaced padding, foreign characters and white space
        // are all refused, even one newline at the end, so text read from a file has to be trimmed
        // first.
        for (const char* bad : {"Zg=", "Z===", "Zm 9v", "Zm9v\n", "Z=g=", "Zm9*", "=Zm9"})
            EXPECT_FALSE(decode(bad)) << bad;
    }
}

TEST(Crypto, TheOnDemandWipeOverwritesAndEmpties) {
    Bytes key(32, 0xA5);
    ondemand::wipe(key);
    EXPECT_EQ(key, Bytes(32, 0));
    std::string secret = "zentrel-wpa2-psk";
    // Taken before the wipe, because afterwards the string is empty and its 16 characters can be
    // reached only through the old buffer.
    const char* const storage = secret.data();
    ondemand::wipe(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(std::string(storage, 16), std::string(16, '\0'));  // the characters themselves, not only the size
}

}  // namespace
}  // namespace zentrel::crypto
