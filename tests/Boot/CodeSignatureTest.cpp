#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Runtime/CodeSignature.h"

namespace {

using Kelvane::CryptographicException;
using Kelvane::Core::CodeSignature;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class CodeSignatureTest : public ::testing::Test {
protected:
    CodeSignature::KeyPair keys = CodeSignature::GenerateKeyPair();
    std::vector<std::uint8_t> image = Bytes("\x1bLuaT game code image");
};

TEST_F(CodeSignatureTest, SignatureOfTheImageVerifies) {
    const auto signature = CodeSignature::Sign(image, keys.privateKeyPem);
    EXPECT_EQ(signature.size(), 64U);
    EXPECT_EQ(CodeSignature::DecodeBase64(keys.publicKeyBase64).size(), 32U);
    EXPECT_NO_THROW(CodeSignature::Verify(image, signature, keys.publicKeyBase64));
    EXPECT_EQ(CodeSignature::PublicKeyOf(keys.privateKeyPem), keys.publicKeyBase64);
}

TEST_F(CodeSignatureTest, RejectsTamperedImageSignatureOrForeignKey) {
    const auto signature = CodeSignature::Sign(image, keys.privateKeyPem);
    auto tamperedImage = image;
    tamperedImage[3] ^= 0x01;
    auto tamperedSignature = signature;
    tamperedSignature[10] ^= 0x80;
    const auto otherKey = CodeSignature::GenerateKeyPair().publicKeyBase64;
    const std::string refused = "The game code signature does not verify against the publisher's public key. "
                                "The game code is not loaded.";

    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> signature;
        std::string key;
        std::string message;
    };
    const std::vector<Case> cases{
        {"tampered image", tamperedImage, signature, keys.publicKeyBase64, refused},
        {"tampered signature", image, tamperedSignature, keys.publicKeyBase64, refused},
        {"another publisher's key", image, signature, otherKey, refused},
        {"short signature", image, std::vector<std::uint8_t>(signature.begin(), signature.begin() + 63),
         keys.publicKeyBase64,
         "The game code signature is malformed: expected 64 bytes, got 63. The game code is not loaded."},
        {"empty key", image, signature, "",
         "The game code cannot be verified: the boot setting codeSigningPublicKey is empty. Set it to the "
         "publisher's public key (the base64 text written by `kelvane-pack signing-keygen`)."},
        {"key not base64", image, signature, "not a key!",
         "The boot setting codeSigningPublicKey is not an Ed25519 public key: expected the base64 text of 32 raw "
         "bytes."},
        {"key of 16 bytes", image, signature, CodeSignature::EncodeBase64(std::vector<std::uint8_t>(16, 7)),
         "The boot setting codeSigningPublicKey is not an Ed25519 public key: expected the base64 text of 32 raw "
         "bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            CodeSignature::Verify(c.data, c.signature, c.key);
            ADD_FAILURE() << "verified";
        } catch (const CryptographicException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(CodeSignatureBase64, RoundTripsAndRefusesMalformedText) {
    for (const std::string text : {"", "f", "fo", "foo", "foob"}) {
        const auto encoded = CodeSignature::EncodeBase64(Bytes(text));
        EXPECT_EQ(CodeSignature::DecodeBase64(encoded), Bytes(text)) << encoded;
    }
    EXPECT_EQ(CodeSignature::EncodeBase64(Bytes("foo")), "Zm9v");
    EXPECT_EQ(CodeSignature::DecodeBase64(" Zm9vYg==\n"), Bytes("foob"));
    EXPECT_THROW(CodeSignature::DecodeBase64("Zm9"), CryptographicException);
    EXPECT_THROW(CodeSignature::DecodeBase64("Zm9*"), CryptographicException);
}

TEST(CodeSignatureSign, RefusesAKeyThatIsNotAnEd25519PrivateKey) {
    EXPECT_THROW(CodeSignature::Sign(Bytes("x"), "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
                 CryptographicException);
}

}  // namespace
