// Writer and Reader on the block-copy paths (an int32 vector, a UTF-16 string) against memcpy of the same
// bytes, msgpack-cxx and cereal.

#include <benchmark/benchmark.h>
#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <msgpack.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/Reader.h"
#include "Pellix.Core/Writer.h"

namespace {

using Pellix::Core::PellixArrayBufferWriter;
using Pellix::Core::Reader;
using Pellix::Core::Writer;

// Consecutive values centred on zero: a count of 1,000,000 gives -500,000 to 499,999.
std::vector<std::int32_t> Int32Vector(std::int64_t count) {
    std::vector<std::int32_t> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), -static_cast<std::int32_t>(count / 2));
    return values;
}

// The size is given in bytes and a code unit takes two, so 1 << 20 gives 524,288 units; an odd
// byte would be dropped.
std::u16string U16String(std::int64_t bytes) {
    std::u16string text(static_cast<std::size_t>(bytes) / 2, u'a');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Units run from 0x20 to 0x301F, which goes beyond ASCII but stays below the surrogates at
        // 0xD800, so each unit is a complete character.
        text[i] = static_cast<char16_t>(0x20 + i % 0x3000);
    }
    return text;
}

void Processed(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

template <class Value>
std::vector<std::uint8_t> PellixBytes(const Value& value) {
    // The buffer is local, so the encoding is copied out into a vector the caller owns. The read
    // benchmarks call this before their timed loops.
    PellixArrayBufferWriter buffer(2048);
    Writer writer(buffer);
    writer.Write(value);
    return {buffer.WrittenSpan().begin(), buffer.WrittenSpan().end()};
}

// Source and destination are both allocated once, which leaves the bare copy as the lower bound
// for the paths that reuse storage.
void BM_Memcpy(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> source(size, 0x5A);
    std::vector<std::uint8_t> destination(size);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), size);
        benchmark::DoNotOptimize(destination.data());
        // Makes the compiler assume the copied bytes are read, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
    Processed(state, size);
}
// 4,000,000 bytes match the vector of 1,000,000 int32 values, and 1 << 20 matches the string.
BENCHMARK(BM_Memcpy)->Arg(4000000)->Arg(1 << 20);

// The peer of a read that makes a new result: a fresh destination per copy, so the allocator's cost (page
// faults of fresh memory included) is on both sides.
void BM_MemcpyToNew(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> source(size, 0x5A);
    for (auto _ : state) {
        // Leaves the new bytes uninitialized. A vector would first fill them with zeros and so
        // write the memory twice.
        auto destination = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        std::memcpy(destination.get(), source.data(), size);
        benchmark::DoNotOptimize(destination.get());
        benchmark::ClobberMemory();
    }
    Processed(state, size);
}
BENCHMARK(BM_MemcpyToNew)->Arg(4000000)->Arg(1 << 20);

// The pooled buffer of the front ends is reused: Clear keeps its capacity.
template <class Value>
void PellixWrite(benchmark::State& state, const Value& value, std::size_t payloadBytes) {
    // Starts at 2048 and has to grow for these payloads. As it lives outside the loop, later
    // iterations find it already large enough.
    PellixArrayBufferWriter buffer(2048);
    for (auto _ : state) {
        // Without this each iteration would append to the encoding of the one before.
        buffer.Clear();
        Writer writer(buffer);
        writer.Write(value);
        benchmark::DoNotOptimize(buffer.WrittenSpan().data());
        benchmark::ClobberMemory();
    }
    // Counts the elements alone, not what the format adds, so the rate compares with memcpy of the
    // same payload.
    Processed(state, payloadBytes);
}

void BM_PellixWrite_Int32Vector(benchmark::State& state) {
    const auto values = Int32Vector(state.range(0));
    PellixWrite(state, values, values.size() * sizeof(std::int32_t));
}
BENCHMARK(BM_PellixWrite_Int32Vector)->Name("BM_PellixWrite/Int32Vector")->Arg(1000000);

void BM_PellixWrite_U16String(benchmark::State& state) {
    const auto text = U16String(state.range(0));
    PellixWrite(state, text, text.size() * 2);
}
BENCHMARK(BM_PellixWrite_U16String)->Name("BM_PellixWrite/U16String")->Arg(1 << 20);

// Read makes a new vector per call, as a deserializer returning a fresh value does.
void BM_PellixRead_Int32Vector(benchmark::State& state) {
    const auto bytes = PellixBytes(Int32Vector(state.range(0)));
    for (auto _ : state) {
        Reader reader(bytes);
        // Starts empty in each iteration and is destroyed at its end, so allocating and freeing
        // the vector are both timed. BM_MemcpyToNew is the figure to compare with.
        std::optional<std::vector<std::int32_t>> values;
        reader.Read(values);
        benchmark::DoNotOptimize(values->data());
    }
    // Takes four bytes off the encoded size so that the rate is based on the payload.
    Processed(state, bytes.size() - 4);
}
BENCHMARK(BM_PellixRead_Int32Vector)->Name("BM_PellixRead/Int32Vector")->Arg(1000000);

// ReadRef refills the caller's list in its own storage.
void BM_PellixReadRef_Int32Vector(benchmark::State& state) {
    const auto bytes = PellixBytes(Int32Vector(state.range(0)));
    // Declared outside the loop: the first pass has to create the vector, and the later ones find
    // one of the right length.
    std::optional<std::vector<std::int32_t>> values;
    for (auto _ : state) {
        Reader reader(bytes);
        reader.ReadRef(values);
        benchmark::DoNotOptimize(values->data());
        benchmark::ClobberMemory();
    }
    Processed(state, bytes.size() - 4);
}
BENCHMARK(BM_PellixReadRef_Int32Vector)->Name("BM_PellixReadRef/Int32Vector")->Arg(1000000);

void BM_PellixRead_U16String(benchmark::State& state) {
    const auto bytes = PellixBytes(U16String(state.range(0)));
    // Also kept across iterations, although it goes through Read and not ReadRef, so each call
    // after the first receives a string that already has a value.
    std::optional<std::u16string> text;
    for (auto _ : state) {
        Reader reader(bytes);
        reader.Read(text);
        benchmark::DoNotOptimize(text->data());
        benchmark::ClobberMemory();
    }
    Processed(state, bytes.size() - 4);
}
BENCHMARK(BM_PellixRead_U16String)->Name("BM_PellixRead/U16String")->Arg(1 << 20);

void BM_MsgpackWrite_Int32Vector(benchmark::State& state) {
    const auto values = Int32Vector(state.range(0));
    // clear resets the length and keeps the memory, which puts this on the same footing as the
    // reused Pellix buffer.
    msgpack::sbuffer buffer;
    for (auto _ : state) {
        buffer.clear();
        msgpack::pack(buffer, values);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Counts four bytes per value, not the encoded size. msgpack stores 5 in one byte and -500,000
    // in five, so rates based on encoded sizes would not compare between libraries.
    Processed(state, values.size() * sizeof(std::int32_t));
}
BENCHMARK(BM_MsgpackWrite_Int32Vector)->Name("BM_MsgpackWrite/Int32Vector")->Arg(1000000);

void BM_MsgpackRead_Int32Vector(benchmark::State& state) {
    const auto values = Int32Vector(state.range(0));
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, values);
    for (auto _ : state) {
        // Two steps are timed: unpack builds a tree of objects owned by the handle, then convert
        // copies the numbers into the vector. The handle has to live until the copy is done.
        const msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        std::vector<std::int32_t> result;
        handle.get().convert(result);
        benchmark::DoNotOptimize(result.data());
    }
    Processed(state, values.size() * sizeof(std::int32_t));
}
BENCHMARK(BM_MsgpackRead_Int32Vector)->Name("BM_MsgpackRead/Int32Vector")->Arg(1000000);

void BM_CerealWrite_Int32Vector(benchmark::State& state) {
    const auto values = Int32Vector(state.range(0));
    std::ostringstream stream;
    for (auto _ : state) {
        // Empties the stream and moves its write position back to the start.
        stream.str({});
        {
            // The archive is destroyed at the inner brace, before the stream is looked at.
            cereal::BinaryOutputArchive archive(stream);
            archive(values);
        }
        benchmark::DoNotOptimize(stream.tellp());
    }
    Processed(state, values.size() * sizeof(std::int32_t));
}
BENCHMARK(BM_CerealWrite_Int32Vector)->Name("BM_CerealWrite/Int32Vector")->Arg(1000000);

void BM_CerealRead_Int32Vector(benchmark::State& state) {
    const auto values = Int32Vector(state.range(0));
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        archive(values);
    }
    const std::string bytes = out.str();
    for (auto _ : state) {
        // The stream takes its own copy of the encoded bytes in each iteration, and that copy is
        // part of the measured time.
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        std::vector<std::int32_t> result;
        archive(result);
        benchmark::DoNotOptimize(result.data());
    }
    Processed(state, values.size() * sizeof(std::int32_t));
}
BENCHMARK(BM_CerealRead_Int32Vector)->Name("BM_CerealRead/Int32Vector")->Arg(1000000);

}  // namespace
