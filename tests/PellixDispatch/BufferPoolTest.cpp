#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixSerializer.h"
#include "Pellix.Core/PellixTypeMetadata.h"

namespace {

using Pellix::Core::IPellixBufferWriter;
using Pellix::Core::PellixArrayBufferWriter;
using Pellix::Core::PellixDeserializer;
using Pellix::Core::PellixSerializer;
using Pellix::Core::PellixTypeMetadata;
using Pellix::Core::Reader;
using Pellix::Core::Writer;

// Its serializer records the buffer it writes into and serializes Depth more levels to byte arrays from inside.
struct Probe {
    // Number of further nested Serialize calls; a depth of 2 therefore records three buffers.
    std::int32_t Depth = 0;
    bool Fail = false;
    std::string Label;
};

// Per thread, so the workers of the threaded test append without a lock, and SetUp clears just the
// list of the thread running the tests.
thread_local std::vector<const IPellixBufferWriter*> seenBuffers;

// The buffer is recorded before the failure check, and the throw happens while that buffer is
// still borrowed, which is what the failure test relies on.
void WriteProbe(const Probe& probe, Writer& writer) {
    seenBuffers.push_back(&writer.BufferWriter());
    if (probe.Fail) {
        throw std::runtime_error("probe failed");
    }
    writer.Write(probe.Label);
    if (probe.Depth > 0) {
        // Runs to completion while this level still holds its own buffer, so the inner call must
        // get a different one or it would overwrite the label just written.
        const auto inner = PellixSerializer::Serialize(Probe{probe.Depth - 1, false, probe.Label});
        writer.Write(inner);
    }
}

// Reads back the label alone. The nested array stays unread and Depth keeps its default of 0, so a
// round trip can be compared by label only.
void ReadProbe(Probe& probe, Reader& reader) {
    std::optional<std::string> label;
    reader.Read(label);
    probe.Label = label.value_or("");
}

class BufferPool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PellixTypeMetadata::RegisterSerializer<Probe>(&WriteProbe, &WriteProbe, false);
        PellixTypeMetadata::RegisterDeserializer<Probe>(-1, &ReadProbe, &ReadProbe, &ReadProbe, &ReadProbe, false);
    }
    void SetUp() override { seenBuffers.clear(); }
};

TEST_F(BufferPool, ConsecutiveSerializationsUseTheDefaultBuffer) {
    PellixSerializer::Serialize(Probe{});
    PellixSerializer::Serialize(Probe{});
    const IPellixBufferWriter* defaultBuffer = &PellixSerializer::DefaultBufferWriter();
    EXPECT_EQ(seenBuffers, (std::vector<const IPellixBufferWriter*>{defaultBuffer, defaultBuffer}));
}

TEST_F(BufferPool, NestedSerializationsUseThePerThreadThenAPooledBuffer) {
    // Depths 2, 1 and 0 run inside each other. The innermost level yields 6 bytes, the middle one
    // 6 + 4 + 6 = 16, and the outermost 6 + 4 + 16 = 26.
    const auto bytes = PellixSerializer::Serialize(Probe{2, false, "n"});
    ASSERT_EQ(seenBuffers.size(), 3u);
    EXPECT_EQ(seenBuffers[0], &PellixSerializer::DefaultBufferWriter());
    EXPECT_NE(seenBuffers[1], seenBuffers[0]);
    EXPECT_NE(seenBuffers[2], seenBuffers[0]);
    EXPECT_NE(seenBuffers[2], seenBuffers[1]);
    // "n", then the inner array (header + its own "n" and inner array).
    EXPECT_EQ(bytes.size(), 6u + 4u + (6u + 4u + 6u));

    // The same thread gets its own buffer again at the second level.
    seenBuffers.clear();
    PellixSerializer::Serialize(Probe{1, false, "n"});
    ASSERT_EQ(seenBuffers.size(), 2u);
    const IPellixBufferWriter* firstSecondLevel = seenBuffers[1];
    seenBuffers.clear();
    PellixSerializer::Serialize(Probe{1, false, "n"});
    EXPECT_EQ(seenBuffers[1], firstSecondLevel);
}

TEST_F(BufferPool, AWriterMadeWhenThePoolWasEmptyJoinsTheQueue) {
    // Holding both the default writer and this thread's own one leaves the queue as the next
    // source, so the loop below really empties it. Nested calls in earlier tests may have left
    // writers there.
    PellixArrayBufferWriter& shared = PellixSerializer::GetBufferWriter();
    PellixArrayBufferWriter& own = PellixSerializer::GetBufferWriter();
    EXPECT_EQ(&shared, &PellixSerializer::DefaultBufferWriter());
    std::vector<PellixArrayBufferWriter*> drained;
    while (PellixSerializer::PooledBufferWriterCount() > 0) {
        drained.push_back(&PellixSerializer::GetBufferWriter());
    }
    PellixArrayBufferWriter& fresh = PellixSerializer::GetBufferWriter();
    EXPECT_NE(&fresh, &own);
    // Leaves three written bytes in the buffer, so the later count of 0 proves a reset and not
    // merely an unused writer.
    fresh.GetSpan(3);
    fresh.Advance(3);
    PellixSerializer::ReturnBufferWriter(fresh);
    EXPECT_EQ(PellixSerializer::PooledBufferWriterCount(), 1u);

    PellixArrayBufferWriter& again = PellixSerializer::GetBufferWriter();
    EXPECT_EQ(&again, &fresh);
    EXPECT_EQ(again.WrittenCount(), 0);
    // Everything borrowed goes back, the default writer included, since the next request is
    // expected to yield the default one again.
    for (PellixArrayBufferWriter* writer : drained) {
        PellixSerializer::ReturnBufferWriter(*writer);
    }
    PellixSerializer::ReturnBufferWriter(again);
    PellixSerializer::ReturnBufferWriter(own);
    PellixSerializer::ReturnBufferWriter(shared);
    EXPECT_EQ(&PellixSerializer::GetBufferWriter(), &PellixSerializer::DefaultBufferWriter());
    PellixSerializer::ReturnBufferWriter(PellixSerializer::DefaultBufferWriter());
}

TEST_F(BufferPool, AReturnedBufferStartsEmptyAndAFailureStillReturnsIt) {
    PellixSerializer::Serialize(Probe{0, false, "some text"});
    // Had the exception skipped the return, the default writer would still count as taken and the
    // next request would yield another one.
    EXPECT_THROW(PellixSerializer::Serialize(Probe{0, true, ""}), std::runtime_error);
    PellixArrayBufferWriter& next = PellixSerializer::GetBufferWriter();
    EXPECT_EQ(&next, &PellixSerializer::DefaultBufferWriter());
    EXPECT_EQ(next.WrittenCount(), 0);
    PellixSerializer::ReturnBufferWriter(next);
}

// Many threads serializing (with nesting, so every source of the pool is used) and reading back at once.
TEST_F(BufferPool, ManyThreadsShareThePoolSafely) {
    constexpr int Threads = 16;
    constexpr int Iterations = 500;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < Iterations; ++i) {
                // Unique for each thread and iteration, such as "3/17", so bytes mixed in from
                // another thread's buffer show up as a mismatch.
                const std::string label = std::to_string(t) + "/" + std::to_string(i);
                const auto bytes = PellixSerializer::Serialize(Probe{i % 3, false, label});
                const Probe read = PellixDeserializer::Deserialize<Probe>(bytes);
                if (read.Label != label) {
                    ++mismatches;
                }
                // A buffer returned on another thread than the one that owns it joins the queue.
                if (i % 50 == 0) {
                    PellixArrayBufferWriter& borrowed = PellixSerializer::GetBufferWriter();
                    // Joined at once, so the return has finished before this worker asks the pool
                    // again.
                    std::thread([&borrowed] { PellixSerializer::ReturnBufferWriter(borrowed); }).join();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    // With all workers joined, the default writer must be free again; one missed return would make
    // this differ.
    EXPECT_EQ(&PellixSerializer::GetBufferWriter(), &PellixSerializer::DefaultBufferWriter());
    PellixSerializer::ReturnBufferWriter(PellixSerializer::DefaultBufferWriter());
}

}  // namespace
