#pragma once
// The ChaCha20 kernels: one block at a time, or 4, 8 or 16 blocks at once in vector registers. All give the same
// bytes. The widest one the CPU and its OS run is chosen on first use; the environment variable
// KELVANE_CHACHA20_KERNEL (avx512, avx2, ssse3, scalar) forces a lower one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace Kelvane::Core::Encrypt::Shared {

// The 16 words of the RFC 8439 block state; word 12 is the counter of the first block.
using ChaCha20State = std::array<std::uint32_t, 16>;

// The state for a 32-byte key and a 12-byte nonce (unchecked) with the block counter at `counter`.
ChaCha20State ChaCha20InitialState(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                   std::uint32_t counter);

// Narrowest first: on x86-64 a CPU that runs one kernel runs every kernel before it.
enum class ChaCha20Kernel { Scalar, Ssse3, Avx2, Avx512 };

inline constexpr std::array<ChaCha20Kernel, 4> AllChaCha20Kernels = {ChaCha20Kernel::Scalar, ChaCha20Kernel::Ssse3,
                                                                     ChaCha20Kernel::Avx2, ChaCha20Kernel::Avx512};

// out = in XOR keystream for `length` bytes, from block state[12] on; the counter wraps modulo 2^32 and the nonce
// words stay. `out` may be `in`.
using ChaCha20KernelFunction = void (*)(const ChaCha20State& state, const std::uint8_t* in, std::uint8_t* out,
                                        std::size_t length);

void ChaCha20ScalarBlocks(const ChaCha20State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t length);
#if defined(__x86_64__)
void ChaCha20Ssse3Blocks(const ChaCha20State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t length);
void ChaCha20Avx2Blocks(const ChaCha20State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t length);
void ChaCha20Avx512Blocks(const ChaCha20State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t length);
#endif

// "scalar", "ssse3", "avx2", "avx512": the names KELVANE_CHACHA20_KERNEL takes.
std::string_view ChaCha20KernelName(ChaCha20Kernel kernel);
std::optional<ChaCha20Kernel> ParseChaCha20Kernel(std::string_view name);

// The widest kernel whose instructions the CPU has and whose registers the OS saves (XGETBV).
ChaCha20Kernel BestChaCha20Kernel();

// The kernel named by `setting` (a value of KELVANE_CHACHA20_KERNEL) when `best` covers it, else `best`. An
// unknown name or a kernel above `best` is logged as a warning.
ChaCha20Kernel ChooseChaCha20Kernel(std::optional<std::string_view> setting, ChaCha20Kernel best);

ChaCha20KernelFunction ChaCha20KernelFunctionOf(ChaCha20Kernel kernel);

// The kernel in use, chosen on first use from BestChaCha20Kernel() and the environment.
ChaCha20Kernel ActiveChaCha20Kernel();
ChaCha20KernelFunction ActiveChaCha20KernelFunction();

// Switches the whole process to `kernel` (tests and benchmarks run each one). Returns false, and changes nothing,
// when the CPU does not run it.
bool UseChaCha20Kernel(ChaCha20Kernel kernel);

}  // namespace Kelvane::Core::Encrypt::Shared
