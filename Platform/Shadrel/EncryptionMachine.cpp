#include "Platform/Shadrel/EncryptionMachine.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <bit>
#include <utility>
#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Shadrel/Hkdf.h"
#include "Platform/Shadrel/OpenSslFailure.h"

namespace Kelvane::Shadrel {

namespace {

// Both texts feed the key derivation: changing either one gives another working key, and values
// protected before no longer decrypt.
constexpr std::string_view KdfSalt = "Kelvane code protection";
constexpr std::string_view KdfInfo = "value cipher 1";

std::span<const std::uint8_t> BytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const EVP_CIPHER* ChaCha20() {
    // Fetched once for the process; never freed (contexts of exiting threads may still refer to it).
    static const EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr);
    // The fetch is not repeated after a failure: the null pointer stays, and later calls raise
    // here again.
    if (!cipher) RaiseOpenSslFailure("ChaCha20 is not available");
    return cipher;
}

// One cipher context per thread, set up with the cipher once; each value only sets its key and nonce.
EVP_CIPHER_CTX* ThreadContext() {
    struct Holder {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        Holder() {
            // A failed set-up leaves the pointer null, so the destructor frees nothing and
            // ThreadContext raises on each call from this thread.
            if (context && EVP_EncryptInit_ex(context, ChaCha20(), nullptr, nullptr, nullptr) != 1) {
                EVP_CIPHER_CTX_free(std::exchange(context, nullptr));
            }
        }
        ~Holder() { EVP_CIPHER_CTX_free(context); }
    };
    thread_local Holder holder;
    if (!holder.context) RaiseOpenSslFailure("cannot set up a ChaCha20 context");
    return holder.context;
}

// Meant for 4-byte and 8-byte types; with any other size the bit_cast below does not compile.
template <typename T>
using UnsignedOf = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

template <typename T>
void StoreLittleEndian(T value, std::uint8_t* out) {
    // The raw bits are stored, so a float keeps its exact pattern, negative zero included: 1.0f is
    // 0x3F800000 and becomes 00 00 80 3F on any machine.
    auto bits = std::bit_cast<UnsignedOf<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i, bits >>= 8) out[i] = static_cast<std::uint8_t>(bits);
}

template <typename T>
T LoadLittleEndian(const std::uint8_t* in) {
    UnsignedOf<T> bits = 0;
    // Runs from the highest byte down, the reverse of StoreLittleEndian: 02 01 00 00 gives 0x0102
    // = 258. The test comes before the decrement, so the unsigned index ends at 0 without wrapping
    // inside the body.
    for (std::size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | in[i];
    return std::bit_cast<T>(bits);
}

constexpr std::array<std::uint8_t, EncryptionMachine::CheckSize> NoCheck{};

// Gathers the bits of all check bytes before deciding, so the loop does the same work wherever a
// nonzero byte stands; a single 0x04 leaves 4 and fails.
bool CheckHolds(const std::uint8_t* check) {
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < EncryptionMachine::CheckSize; ++i) difference |= check[i];
    return difference == 0;
}

[[noreturn]] void RaiseNotProtected(ValueKind kind, const char* why) {
    throw CryptographicException(fmt::format(
        "The bytes are not a protected {} {}: check that the value was protected under the key installed in "
        "this slot, with this salt.",
        NameOf(kind), why));
}

}  // namespace

EncryptionMachine::EncryptionMachine(std::span<const std::uint8_t> keyBytes) {
    if (keyBytes.empty()) {
        throw ArgumentException("The key of the encryption machine is empty; give it at least one byte.", "keyBytes");
    }
    const auto derived = HkdfSha256(keyBytes, BytesOf(KdfSalt), BytesOf(KdfInfo), KeySize);
    std::copy(derived.begin(), derived.end(), _workingKey.begin());
}

// A plain fill just before the object ends could be optimized away; OPENSSL_cleanse is made not to
// be.
EncryptionMachine::~EncryptionMachine() { OPENSSL_cleanse(_workingKey.data(), _workingKey.size()); }

// Encrypts and decrypts alike, because ChaCha20 XORs its input with a keystream and a second pass
// restores it. The pieces share one running keystream, so their order and sizes matter, while
// splitting the same bytes differently does not change the result.
void EncryptionMachine::Apply(ValueKind kind, std::uint64_t salt, std::span<const Piece> pieces) const {
    // The 16-byte ChaCha20 IV: block counter 0, then the nonce (kind, three zero bytes, salt little-endian).
    std::uint8_t iv[16] = {};
    // The kind gives values of different kinds separate keystreams even under the same salt. For
    // salt 0x0102, iv[8] is 0x02, iv[9] is 0x01 and the rest stay zero.
    iv[4] = static_cast<std::uint8_t>(kind);
    StoreLittleEndian(salt, iv + 8);
    EVP_CIPHER_CTX* const context = ThreadContext();
    // A null cipher keeps the one set by ThreadContext; only key and IV are replaced, which also
    // restarts the keystream for this value.
    if (EVP_EncryptInit_ex(context, nullptr, nullptr, _workingKey.data(), iv) != 1) {
        RaiseOpenSslFailure("ChaCha20 key set-up failed");
    }
    for (const Piece& piece : pieces) {
        int written = 0;
        // Empty pieces are skipped, as an empty string may have no data pointer at all.
        if (piece.size != 0 &&
            EVP_EncryptUpdate(context, piece.output, &written, piece.input, static_cast<int>(piece.size)) != 1) {
            RaiseOpenSslFailure("ChaCha20 failed");
        }
    }
}

template <typename T>
auto EncryptionMachine::EncryptScalar(T value, ValueKind kind, std::uint64_t salt) const {
    // Value-initialized, so the leading CheckSize bytes are the zeros that DecryptScalar looks
    // for.
    std::array<std::uint8_t, CheckSize + sizeof(T)> plain{};
    StoreLittleEndian(value, plain.data() + CheckSize);
    std::array<std::uint8_t, CheckSize + sizeof(T)> result{};
    const Piece piece{plain.data(), result.data(), plain.size()};
    Apply(kind, salt, {&piece, 1});
    return result;
}

template <typename T>
T EncryptionMachine::DecryptScalar(std::span<const std::uint8_t> protectedBytes, ValueKind kind,
                                   std::uint64_t salt) const {
    // The length must match exactly, as the buffer below is fixed: an Int32 takes CheckSize + 4
    // bytes, neither more nor fewer.
    if (protectedBytes.size() != CheckSize + sizeof(T)) RaiseNotProtected(kind, "(wrong length)");
    std::array<std::uint8_t, CheckSize + sizeof(T)> plain;
    const Piece piece{protectedBytes.data(), plain.data(), plain.size()};
    Apply(kind, salt, {&piece, 1});
    // Tested before the value is loaded, so a wrong key or salt normally ends in an exception
    // instead of a meaningless number.
    if (!CheckHolds(plain.data())) RaiseNotProtected(kind, "for this key");
    return LoadLittleEndian<T>(plain.data() + CheckSize);
}

std::array<std::uint8_t, EncryptionMachine::CheckSize + 4> EncryptionMachine::EncryptInt32(std::int32_t value,
                                                                                           std::uint64_t salt) const {
    return EncryptScalar(value, ValueKind::Int32, salt);
}
std::array<std::uint8_t, EncryptionMachine::CheckSize + 8> EncryptionMachine::EncryptInt64(std::int64_t value,
                                                                                           std::uint64_t salt) const {
    return EncryptScalar(value, ValueKind::Int64, salt);
}
std::array<std::uint8_t, EncryptionMachine::CheckSize + 4> EncryptionMachine::EncryptFloat(float value,
                                                                                           std::uint64_t salt) const {
    return EncryptScalar(value, ValueKind::Float, salt);
}
std::array<std::uint8_t, EncryptionMachine::CheckSize + 8> EncryptionMachine::EncryptDouble(double value,
                                                                                            std::uint64_t salt) const {
    return EncryptScalar(value, ValueKind::Double, salt);
}

std::int32_t EncryptionMachine::DecryptInt32(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const {
    return DecryptScalar<std::int32_t>(protectedBytes, ValueKind::Int32, salt);
}
std::int64_t EncryptionMachine::DecryptInt64(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const {
    return DecryptScalar<std::int64_t>(protectedBytes, ValueKind::Int64, salt);
}
float EncryptionMachine::DecryptFloat(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const {
    return DecryptScalar<float>(protectedBytes, ValueKind::Float, salt);
}
double EncryptionMachine::DecryptDouble(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const {
    return DecryptScalar<double>(protectedBytes, ValueKind::Double, salt);
}

std::vector<std::uint8_t> EncryptionMachine::EncryptString(std::string_view utf8, std::uint64_t salt) const {
    std::vector<std::uint8_t> result(CheckSize + utf8.size());
    // Check and text are two pieces of one keystream, which saves copying the text behind the
    // zeros first. The result is CheckSize bytes longer than the text: 5 bytes of UTF-8 give
    // CheckSize + 5.
    const Piece pieces[] = {
        {NoCheck.data(), result.data(), CheckSize},
        {reinterpret_cast<const std::uint8_t*>(utf8.data()), result.data() + CheckSize, utf8.size()},
    };
    Apply(ValueKind::String, salt, pieces);
    return result;
}

std::string EncryptionMachine::DecryptString(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const {
    // Guards the subtraction below from wrapping around. Exactly CheckSize bytes are valid and
    // stand for the empty string.
    if (protectedBytes.size() < CheckSize) RaiseNotProtected(ValueKind::String, "(too short)");
    std::array<std::uint8_t, CheckSize> check;
    std::string result(protectedBytes.size() - CheckSize, '\0');
    const Piece pieces[] = {
        {protectedBytes.data(), check.data(), CheckSize},
        {protectedBytes.data() + CheckSize, reinterpret_cast<std::uint8_t*>(result.data()), result.size()},
    };
    Apply(ValueKind::String, salt, pieces);
    // The text is already decrypted into result here, but it leaves the method only if the check
    // holds.
    if (!CheckHolds(check.data())) RaiseNotProtected(ValueKind::String, "for this key");
    return result;
}

}  // namespace Kelvane::Shadrel
