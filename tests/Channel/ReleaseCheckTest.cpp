// The release record's encoding and every check the launcher makes before it trusts one: a table of bad records,
// each refused for its own reason with a message naming what was wrong, and key rotation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Runtime/Release/ReleaseCheck.h"
#include "tests/Channel/ReleaseRecords.h"

namespace ChannelTest {
namespace {

using Release::RefusalReason;
using ::testing::HasSubstr;

constexpr std::int64_t Now = 1'800'000'000;

Release::ReleaseRecord Record(std::uint64_t sequence = 5, std::string version = "2.0") {
    Release::ReleaseRecord record;
    record.packageName = "main";
    record.version = std::move(version);
    record.sequence = sequence;
    record.manifestSha256 = std::string(64, 'a');
    record.manifestSize = 904;
    record.expires = Now + 3600;
    return record;
}

TEST(ReleaseRecordCodec, EncodesCanonicallyAndDecodesWhatItEncodes) {
    const TestKey key;
    auto record = Record();
    const TestKey next;
    record.announcedKey = Release::AnnouncedKey{next.Id(), next.pair.publicKeyBase64};
    record.revokedKeys = {"0123456789abcdef"};
    const auto text = SignedBy(record, key.pair.privateKeyPem);
    EXPECT_THAT(text,
                ::testing::StartsWith("kelvane-release 1\npackage main\nversion 2.0\nsequence 5\nmanifest-sha256 " +
                                      std::string(64, 'a') + "\nmanifest-size 904\nexpires 2027-01-15T09:00:00Z\nkey " +
                                      key.Id() + "\nannounce-key " + next.Id() + " " + next.pair.publicKeyBase64 +
                                      "\nrevoke-key 0123456789abcdef\nsignature "));
    const auto decoded = Release::ReleaseRecordCodec::Decode(BytesOf(text));
    EXPECT_EQ(Release::ReleaseRecordCodec::Encode(decoded), text);
    EXPECT_EQ(decoded.announcedKey->keyId, next.Id());
    EXPECT_EQ(decoded.revokedKeys, std::vector<std::string>{"0123456789abcdef"});
}

TEST(ReleaseRecordCodec, RefusesEveryOtherFormNamingWhatIsWrong) {
    const TestKey key;
    const auto good = SignedBy(Record(), key.pair.privateKeyPem);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        auto text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"empty", "", "it is empty"},
        {"truncated inside a line", good.substr(0, 60), "it is truncated: the line of 'manifest-sha256' does not end"},
        {"truncated before the signature", good.substr(0, good.find("signature")),
         "it is truncated: the field 'signature' is missing"},
        {"oversized", good + std::string(5000, 'x'), "larger than a release record can be (4096 bytes)"},
        {"trailing bytes", good + "extra\n", "bytes follow the signature line"},
        {"a newer format", replaced("kelvane-release 1", "kelvane-release 2"), "a newer launcher is needed"},
        {"fields out of order", replaced("package main\nversion 2.0", "version 2.0\npackage main"),
         "line 2 is not the field 'package'"},
        {"leading zero", replaced("sequence 5", "sequence 05"), R"(the field 'sequence' is "05")"},
        {"sequence zero", replaced("sequence 5", "sequence 0"), "not a whole number from 1"},
        {"a path for a version", replaced("version 2.0", "version ../2"), R"(the field 'version' is "../2")"},
        {"upper-case hash", replaced(std::string(64, 'a'), std::string(64, 'A')), "64 lowercase hex digits"},
        {"an impossible date", replaced("2027-01-15T09", "2027-02-31T09"), "a UTC time"},
        {"a short signature", good.substr(0, good.find("signature ") + 10) + "AAAA\n", "a base64 Ed25519 signature"},
        {"CRLF line ends", replaced("package main\n", "package main\r\n"), R"(the field 'package' is "main\r")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Release::ReleaseRecordCodec::Decode(BytesOf(c.text));
            ADD_FAILURE() << "accepted";
        } catch (const Release::ReleaseRecordFormatException& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.cause));
        }
    }
}

class ReleaseCheck : public ::testing::Test {
public:
    // The check as the launcher runs it: `bytes` served, the configuration trusting `trusted`, the device at `state`.
    void ExpectRefused(const std::string& bytes, RefusalReason reason, const std::string& cause) const {
        try {
            Release::CheckRelease(Input(bytes));
            ADD_FAILURE() << "accepted";
        } catch (const Release::ReleaseRefusedException& e) {
            EXPECT_EQ(e.Reason(), reason);
            EXPECT_THAT(e.Message(), HasSubstr("Package 'main': the server's release record is refused: " + cause));
        }
    }
    Release::ReleaseCheckInput Input(const std::string& bytes) const {
        return {.bytes = BytesOf(bytes),
                .packageName = "main",
                .configuredKeys = {trusted.Trusted(), second.Trusted()},
                .state = state,
                .now = Now};
    }

    TestKey trusted;
    TestKey second;
    TestKey stranger;
    Release::TrustState state{.sequence = 4, .version = "1.0", .announcedKeys = {}, .revokedKeys = {}};
};

TEST_F(ReleaseCheck, AcceptsASoundRecordOfEitherConfiguredKey) {
    for (const auto* key : {&trusted, &second}) {
        const auto text = SignedBy(Record(), key->pair.privateKeyPem);
        const auto record = Release::CheckRelease(Input(text));
        EXPECT_EQ(record.version, "2.0");
        EXPECT_EQ(record.keyId, key->Id());
    }
    // The same sequence again is the same release, served again.
    state.sequence = 5;
    EXPECT_EQ(Release::CheckRelease(Input(SignedBy(Record(), trusted.pair.privateKeyPem))).sequence, 5U);
}

TEST_F(ReleaseCheck, RefusesEachBadRecordForItsOwnReason) {
    auto otherPackage = Record();
    otherPackage.packageName = "other";
    auto expired = Record();
    expired.expires = Now - 60;
    const auto good = SignedBy(Record(), trusted.pair.privateKeyPem);
    auto altered = good;
    altered.replace(altered.find("sequence 5"), 10, "sequence 9");
    struct Case {
        const char* name;
        std::string bytes;
        RefusalReason reason;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"bad signature", altered, RefusalReason::BadSignature,
         "its signature does not verify against key " + trusted.Id()},
        {"unknown key id", SignedBy(Record(), stranger.pair.privateKeyPem), RefusalReason::UnknownKey,
         "it is signed by key " + stranger.Id() + ", which this launcher does not trust (it trusts " + trusted.Id() +
             ", " + second.Id() + ")"},
        {"wrong package name", SignedBy(otherPackage, trusted.pair.privateKeyPem), RefusalReason::WrongPackage,
         "it is the release of package 'other'"},
        {"lower sequence", SignedBy(Record(3, "0.9"), trusted.pair.privateKeyPem), RefusalReason::Rollback,
         "its sequence 3 (version 0.9) is lower than 4 (version 1.0), the newest this device has trusted"},
        {"past expiry", SignedBy(expired, trusted.pair.privateKeyPem), RefusalReason::Expired,
         "it expired at 2027-01-15T07:59:00Z (version 2.0, sequence 5): the update server's release is out of date"},
        {"truncated", good.substr(0, good.size() / 2), RefusalReason::Malformed,
         "it is not a sound release record: it is truncated"},
        {"oversized", good + std::string(4096, '\n'), RefusalReason::Malformed,
         "it is not a sound release record: it is 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.bytes, c.reason, c.cause);
    }
}

TEST_F(ReleaseCheck, ARotatedKeyIsTrustedOnceAnnouncedAndARevokedOneNoMore) {
    const TestKey next;
    auto announcing = Record(5);
    announcing.announcedKey = Release::AnnouncedKey{next.Id(), next.pair.publicKeyBase64};
    const auto byNext = SignedBy(Record(6, "3.0"), next.pair.privateKeyPem);
    ExpectRefused(byNext, RefusalReason::UnknownKey, "it is signed by key " + next.Id());

    state = Release::Trusting(state, Release::CheckRelease(Input(SignedBy(announcing, trusted.pair.privateKeyPem))));
    EXPECT_EQ(state.sequence, 5U);
    EXPECT_EQ(Release::CheckRelease(Input(byNext)).version, "3.0");

    auto revoking = Record(7, "3.1");
    revoking.revokedKeys = {trusted.Id()};
    state = Release::Trusting(state, Release::CheckRelease(Input(SignedBy(revoking, next.pair.privateKeyPem))));
    ExpectRefused(SignedBy(Record(8, "4.0"), trusted.pair.privateKeyPem), RefusalReason::RevokedKey,
                  "it is signed by key " + trusted.Id() + ", which a later release revoked");
    EXPECT_EQ(Release::CheckRelease(Input(SignedBy(Record(8, "4.0"), second.pair.privateKeyPem))).version, "4.0")
        << "a configured key nobody revoked stays trusted";
}

}  // namespace
}  // namespace ChannelTest
