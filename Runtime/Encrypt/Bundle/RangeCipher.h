#pragma once
// Byte ranges of stored files under a cipher scheme (Platform/Packages/IRangeCipher.h): XOR by file offset,
// ChaCha20 by keystream offset, AES-CBC from the block before the range. The file's own nonce or IV replaces the
// key configuration's when one is given.

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/IRangeCipher.h"
#include "Runtime/Encrypt/Ciphers/Aes.h"
#include "Runtime/Encrypt/Ciphers/ChaCha20.h"
#include "Runtime/Encrypt/Ciphers/Xor.h"
#include "Runtime/Encrypt/Config/KeyConfig.h"
#include "Runtime/Encrypt/Shared/AesUtil.h"
#include "Runtime/Encrypt/Shared/ChaCha20Util.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace Kelvane::Core::Encrypt::Bundle {

namespace RangeDetail {

using Packages::StoredSpan;
using Span = std::span<const std::uint8_t>;

// A keystream cipher: what is encrypted at an offset is decrypted at the same offset.
template <class Transform>
class OffsetEncryptor final : public Packages::IStreamEncryptor {
public:
    explicit OffsetEncryptor(Transform transform) : _transform(std::move(transform)) {}
    void Update(Span plain, std::vector<std::uint8_t>& out) override {
        const auto start = out.size();
        out.insert(out.end(), plain.begin(), plain.end());
        _transform(std::span(out).subspan(start), _position);
        _position += plain.size();
    }
    void Finish(std::vector<std::uint8_t>&) override {}

private:
    Transform _transform;
    std::uint64_t _position = 0;
};

template <class Transform>
std::unique_ptr<Packages::IStreamEncryptor> MakeOffsetEncryptor(Transform transform) {
    return std::make_unique<OffsetEncryptor<Transform>>(std::move(transform));
}

class AesEncryptor final : public Packages::IStreamEncryptor {
public:
    AesEncryptor(Span key, Span iv) : _encryptor(key, iv) {}
    void Update(Span plain, std::vector<std::uint8_t>& out) override { _encryptor.Update(plain, out); }
    void Finish(std::vector<std::uint8_t>& out) override { _encryptor.Finish(out); }

private:
    Shared::AesUtil::Encryptor _encryptor;
};

}  // namespace RangeDetail

template <class TCipher>
class RangeCipher final : public Packages::IRangeCipher {
public:
    using Keys = Config::KeyConfig<TCipher>;
    explicit RangeCipher(const Keys& keys) : _keys(keys) {}

    Packages::StoredSpan Needed(Packages::StoredSpan wanted) const override {
        if constexpr (std::is_same_v<TCipher, Ciphers::Aes>) {
            return Packages::WithChainBlock(wanted, 16);
        } else {
            return wanted;
        }
    }

    std::span<const std::uint8_t> DecryptInPlace(std::span<std::uint8_t> stored, Packages::StoredSpan read,
                                                 Packages::StoredSpan wanted,
                                                 std::span<const std::uint8_t> nonce) const override {
        if (read.length != stored.size() || wanted.offset < read.offset || wanted.End() > read.End())
            throw ArgumentOutOfRangeException("the bytes read do not hold the range wanted", "wanted");
        if constexpr (std::is_same_v<TCipher, Ciphers::Xor>) {
            XorAtOffset(stored, _keys.key, read.offset);
        } else if constexpr (std::is_same_v<TCipher, Ciphers::ChaCha20>) {
            Shared::ChaCha20Util::ChaCha20AtOffset(stored, _keys.key, NonceOr(nonce, _keys.nonce), read.offset, stored);
        } else {
            // The first block read is the chain's previous block, unless the range starts the file.
            const bool fromStart = read.offset == 0;
            std::array<std::uint8_t, 16> previous{};
            if (!fromStart) std::copy_n(stored.begin(), 16, previous.begin());
            const std::span<const std::uint8_t> iv =
                fromStart ? NonceOr(nonce, _keys.iv) : std::span<const std::uint8_t>(previous);
            const auto blocks = fromStart ? stored : stored.subspan(16);
            Shared::AesUtil::AesDecryptBlocks(blocks, _keys.key, iv, blocks);
        }
        return std::span<const std::uint8_t>(stored).subspan(wanted.offset - read.offset, wanted.length);
    }

    std::unique_ptr<Packages::IStreamEncryptor> Encryptor(std::span<const std::uint8_t> nonce) const override {
        if constexpr (std::is_same_v<TCipher, Ciphers::Xor>) {
            return RangeDetail::MakeOffsetEncryptor(
                [key = _keys.key](std::span<std::uint8_t> bytes, std::uint64_t at) { XorAtOffset(bytes, key, at); });
        } else if constexpr (std::is_same_v<TCipher, Ciphers::ChaCha20>) {
            const auto used = NonceOr(nonce, _keys.nonce);
            return RangeDetail::MakeOffsetEncryptor(
                [key = _keys.key, chosen = std::vector<std::uint8_t>(used.begin(), used.end())](
                    std::span<std::uint8_t> bytes, std::uint64_t at) {
                    Shared::ChaCha20Util::ChaCha20AtOffset(bytes, key, chosen, at, bytes);
                });
        } else {
            return std::make_unique<RangeDetail::AesEncryptor>(_keys.key, NonceOr(nonce, _keys.iv));
        }
    }

private:
    static std::span<const std::uint8_t> NonceOr(std::span<const std::uint8_t> nonce,
                                                 const std::vector<std::uint8_t>& fixed) {
        return nonce.empty() ? std::span<const std::uint8_t>(fixed) : nonce;
    }

    const Keys& _keys;
};

}  // namespace Kelvane::Core::Encrypt::Bundle
