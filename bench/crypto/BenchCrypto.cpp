// ChaCha20, XOR and AES-256-CBC decryption of ours against the best peer, in one run; plus each ChaCha20 kernel
// forced in turn (--help tells how to compare one with the peer's matching path).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Encrypt/Shared/AesUtil.h"
#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"
#include "Runtime/Encrypt/Shared/ChaCha20Util.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace Kelvane::Core::Encrypt::Shared;

// Measures the ciphers of the runtime against OpenSSL, and XOR against a plain memory copy. Each
// benchmark prepares its input outside the timed loop, runs one whole-buffer operation per
// iteration and reports the bytes handled, so rows of one group compare as throughput. Inputs come
// from fixed seeds, which gives both sides of a comparison the same data. The kernel rows change a
// setting shared by the whole process and put it back afterwards.
constexpr std::int64_t OneMiB = 1 << 20;

// The same seed gives the same bytes in every run. Each generator step yields 32 bits, of which
// the low 8 are kept.
Bytes RandomBytes(std::size_t length, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The library divides this total by the measured time. For example, 1000 iterations over 4096
// bytes count as 4,096,000 bytes.
void Processed(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Each cipher is measured twice against its peer: into a buffer allocated once (the cipher work alone, the peer's
// own conditions), and into a new array per call (as the decryption services use it; the peer then allocates its
// array too, so both pay the same allocation and zero-fill).

struct ChaCha20Input {
    Bytes data;
    // Data, key and nonce use different seeds, so none of them is a prefix of another.
    Bytes key = RandomBytes(32, 2);
    Bytes nonce = RandomBytes(12, 3);
    explicit ChaCha20Input(std::size_t length) : data(RandomBytes(length, 1)) {}
};

// OpenSSL's ChaCha20 (counter 0); the key set-up is part of every call.
void OpenSslChaCha20(EVP_CIPHER_CTX* context, const ChaCha20Input& input, std::uint8_t* output) {
    // OpenSSL takes a 16-byte value here: a 4-byte little-endian block counter followed by the
    // 12-byte nonce. Leaving the first four bytes zero starts at block 0.
    std::uint8_t iv[16] = {};
    std::copy(input.nonce.begin(), input.nonce.end(), iv + 4);
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, input.key.data(), iv);
    // The length parameter is an int, which the largest size registered below, 1,048,576 bytes,
    // fits easily.
    EVP_EncryptUpdate(context, output, &written, input.data.data(), static_cast<int>(input.data.size()));
}

void ChaCha20Kelvane(benchmark::State& state) {
    const ChaCha20Input input(static_cast<std::size_t>(state.range(0)));
    Bytes output(input.data.size());
    for (auto _ : state) {
        // ChaCha20 XORs the data with a key stream, so encryption and decryption are the same work
        // and this call stands for both.
        ChaCha20Util::ChaCha20Encrypt(input.data, input.key, input.nonce, output);
        // Nothing reads the output, so these two calls make the compiler treat it as used and keep
        // the work in the loop.
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    Processed(state, input.data.size());
}

void ChaCha20OpenSsl(benchmark::State& state) {
    const ChaCha20Input input(static_cast<std::size_t>(state.range(0)));
    Bytes output(input.data.size());
    // The context is made once, outside the loop, so its allocation is not timed; only the key
    // set-up is repeated.
    const CipherContext context(EVP_CIPHER_CTX_new());
    for (auto _ : state) {
        OpenSslChaCha20(context.get(), input, output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    Processed(state, input.data.size());
}

// The row of BM_ChaCha20/Kelvane with `kernel` forced; skipped where the CPU does not run it.
void ChaCha20ThroughKernel(benchmark::State& state, ChaCha20Kernel kernel) {
    // The choice of kernel outlives this benchmark, so the current one is remembered and restored
    // for the rows that run later.
    const ChaCha20Kernel before = ActiveChaCha20Kernel();
    if (!UseChaCha20Kernel(kernel)) {
        state.SkipWithError("this CPU does not run this kernel");
        return;
    }
    // The ordinary benchmark runs with the same state, so size, loop and byte count match the
    // unforced row exactly.
    ChaCha20Kelvane(state);
    UseChaCha20Kernel(before);
}

void ChaCha20ToArrayKelvane(benchmark::State& state) {
    const ChaCha20Input input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The array is created and released within the iteration, so both are part of the measured
        // time.
        Bytes output = ChaCha20Util::ChaCha20Encrypt(input.data, input.key, input.nonce);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    Processed(state, input.data.size());
}

void ChaCha20ToArrayOpenSsl(benchmark::State& state) {
    const ChaCha20Input input(static_cast<std::size_t>(state.range(0)));
    const CipherContext context(EVP_CIPHER_CTX_new());
    for (auto _ : state) {
        Bytes output(input.data.size());
        OpenSslChaCha20(context.get(), input, output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    Processed(state, input.data.size());
}

void XorKelvane(benchmark::State& state) {
    Bytes buffer = RandomBytes(static_cast<std::size_t>(state.range(0)), 4);
    const Bytes key = RandomBytes(16, 5);
    for (auto _ : state) {
        // The buffer is changed in place, so each pass works on the result of the one before. The
        // cost of XOR does not depend on the values, so the passes stay comparable.
        Kelvane::Core::Encrypt::XorBuffer(buffer, key);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    Processed(state, buffer.size());
}

// A copy of the same length does no cipher work and serves as a yardstick for the speed of moving
// memory. It reads one buffer and writes another, whereas the XOR row reads and writes a single
// one.
void XorMemcpy(benchmark::State& state) {
    const Bytes source = RandomBytes(static_cast<std::size_t>(state.range(0)), 4);
    Bytes target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    Processed(state, source.size());
}

// Members are initialized in the order of declaration, and the cipher text is made from the key
// and the IV, so it must stay below them.
struct AesInput {
    Bytes key = RandomBytes(32, 6);
    Bytes iv = RandomBytes(16, 7);
    Bytes cipher;
    explicit AesInput(std::size_t plainLength) : cipher(AesUtil::AesEncrypt(RandomBytes(plainLength, 8), key, iv)) {}
};

// Raw EVP decryption; returns the plain length.
int OpenSslAesDecrypt(EVP_CIPHER_CTX* context, const AesInput& input, std::uint8_t* plain) {
    int written = 0;
    int last = 0;
    EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, input.key.data(), input.iv.data());
    // With padding on, which is OpenSSL's default, the last block is held back until the final
    // call. For 32 bytes of cipher text ending in a full padding block, this call writes 16 bytes,
    // the final one adds 0, and the result is 16.
    EVP_DecryptUpdate(context, plain, &written, input.cipher.data(), static_cast<int>(input.cipher.size()));
    EVP_DecryptFinal_ex(context, plain + written, &last);
    return written + last;
}

void AesDecryptKelvane(benchmark::State& state) {
    const AesInput input(static_cast<std::size_t>(state.range(0)));
    Bytes plain(input.cipher.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(AesUtil::AesDecrypt(input.cipher, input.key, input.iv, plain));
        benchmark::ClobberMemory();
    }
    // All AES rows count the cipher text length, not the plain length, so their rates can be set
    // side by side.
    Processed(state, input.cipher.size());
}

void AesDecryptOpenSsl(benchmark::State& state) {
    const AesInput input(static_cast<std::size_t>(state.range(0)));
    // OpenSSL asks for room for one block more than the input when decrypting, hence the extra 16
    // bytes.
    Bytes plain(input.cipher.size() + 16);
    const CipherContext context(EVP_CIPHER_CTX_new());
    for (auto _ : state) {
        benchmark::DoNotOptimize(OpenSslAesDecrypt(context.get(), input, plain.data()));
        benchmark::ClobberMemory();
    }
    Processed(state, input.cipher.size());
}

void AesDecryptToArrayKelvane(benchmark::State& state) {
    const AesInput input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Bytes plain = AesUtil::AesDecrypt(input.cipher, input.key, input.iv);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    Processed(state, input.cipher.size());
}

void AesDecryptToArrayOpenSsl(benchmark::State& state) {
    const AesInput input(static_cast<std::size_t>(state.range(0)));
    const CipherContext context(EVP_CIPHER_CTX_new());
    for (auto _ : state) {
        Bytes plain(input.cipher.size() + 16);
        // The array starts at the largest size needed and is then cut to the plain length.
        // Shrinking a vector does not reallocate, so the iteration pays for one allocation.
        plain.resize(static_cast<std::size_t>(OpenSslAesDecrypt(context.get(), input, plain.data())));
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    Processed(state, input.cipher.size());
}

void PrintHelp() {
    benchmark::PrintDefaultHelp();
    // The two masks differ by one bit: 0x80010000 is 0x10000 (bit 16) plus 0x80000000 (bit 31).
    std::printf(
        "\nChaCha20 kernels:\n"
        "  BM_ChaCha20/Kelvane runs the kernel chosen for this CPU (avx512, avx2, ssse3 or scalar, listed in the\n"
        "  context as chacha20_kernel); KELVANE_CHACHA20_KERNEL=avx2 (or ssse3, scalar) forces a lower one, and the\n"
        "  BM_ChaCha20Kernel/<Kernel> rows force each one in turn.\n"
        "  OpenSSL picks its own path from the CPU too. OPENSSL_ia32cap=:~0x10000 hides AVX-512F from it; on a CPU\n"
        "  that also has AVX-512VL it then still runs faster than on an AVX2-only CPU, as it keeps using AVX-512VL.\n"
        "  To compare our AVX2 kernel with what OpenSSL runs on an AVX2-only CPU, hide AVX-512VL (bit 31) too:\n"
        "    OPENSSL_ia32cap=:~0x80010000 KELVANE_CHACHA20_KERNEL=avx2 bench/compare bench_crypto 5 'BM_ChaCha20/'\n"
        "  and with :~0x10000 in place of :~0x80010000 against OpenSSL's 256-bit AVX-512VL path.\n");
}

}  // namespace

// Each capture passes one kernel to the same function. All four use the 1 MiB size, which the
// unforced row also has, so they can be compared with it.
BENCHMARK_CAPTURE(ChaCha20ThroughKernel, Avx512, ChaCha20Kernel::Avx512)->Name("BM_ChaCha20Kernel/Avx512")->Arg(OneMiB);
BENCHMARK_CAPTURE(ChaCha20ThroughKernel, Avx2, ChaCha20Kernel::Avx2)->Name("BM_ChaCha20Kernel/Avx2")->Arg(OneMiB);
BENCHMARK_CAPTURE(ChaCha20ThroughKernel, Ssse3, ChaCha20Kernel::Ssse3)->Name("BM_ChaCha20Kernel/Ssse3")->Arg(OneMiB);
BENCHMARK_CAPTURE(ChaCha20ThroughKernel, Scalar, ChaCha20Kernel::Scalar)->Name("BM_ChaCha20Kernel/Scalar")->Arg(OneMiB);
// 64 bytes is a single ChaCha20 block, where the cost of each call weighs most; at 1 MiB the bulk
// speed dominates. The OpenSSL row has the same three sizes.
BENCHMARK(ChaCha20Kelvane)->Name("BM_ChaCha20/Kelvane")->Arg(64)->Arg(4096)->Arg(OneMiB);
BENCHMARK(ChaCha20OpenSsl)->Name("BM_ChaCha20/OpenSSL")->Arg(64)->Arg(4096)->Arg(OneMiB);
BENCHMARK(ChaCha20ToArrayKelvane)->Name("BM_ChaCha20ToArray/Kelvane")->Arg(OneMiB);
BENCHMARK(ChaCha20ToArrayOpenSsl)->Name("BM_ChaCha20ToArray/OpenSSL")->Arg(OneMiB);
BENCHMARK(XorKelvane)->Name("BM_Xor/Kelvane")->Arg(OneMiB);
BENCHMARK(XorMemcpy)->Name("BM_Xor/Memcpy")->Arg(OneMiB);
BENCHMARK(AesDecryptKelvane)->Name("BM_AesDecrypt/Kelvane")->Arg(OneMiB);
BENCHMARK(AesDecryptOpenSsl)->Name("BM_AesDecrypt/OpenSSL")->Arg(OneMiB);
BENCHMARK(AesDecryptToArrayKelvane)->Name("BM_AesDecryptToArray/Kelvane")->Arg(OneMiB);
BENCHMARK(AesDecryptToArrayOpenSsl)->Name("BM_AesDecryptToArray/OpenSSL")->Arg(OneMiB);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv, PrintHelp);
    // Initialize has removed the flags it knows by now, so whatever remains is a mistake and ends
    // the run before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The name is read before any row forces another kernel, so the context shows the one that the
    // unforced rows use.
    benchmark::AddCustomContext("chacha20_kernel", std::string(ChaCha20KernelName(ActiveChaCha20Kernel())));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
