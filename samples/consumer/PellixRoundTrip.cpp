/*
 * Sends sample values through Pellix and compares what comes back, on two paths: a plain struct
 * through the one-call serializer, then a string, a vector and a map through one writer into a
 * shared buffer. The reads on the second path must keep the order of the writes, since the calls
 * pass no names or positions.
 */
#include "PellixRoundTrip.h"

#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixSerializer.h"
#include "Pellix.Core/Reader.h"
#include "Pellix.Core/Writer.h"

namespace {

// A plain value: written as its raw bytes.
struct Score {
    std::int32_t level;
    std::int32_t stars;
    double seconds;
    // Compares seconds without a tolerance, which works because raw bytes bring back the same
    // double.
    bool operator==(const Score&) const = default;
};

}  // namespace

bool PellixRoundTrip() {
    using namespace Pellix::Core;
    const Score score{7, 3, 81.5};
    const auto scoreBytes = PellixSerializer::Serialize(score);
    const auto scoreRead = PellixDeserializer::Deserialize<Score>(scoreBytes);

    const std::string name = "Ärger im Dschungel";
    const std::vector<std::int32_t> levels{1, 2, 3, 5, 8};
    const std::map<std::int32_t, double> bestTimes{{1, 12.25}, {2, 30.0}};
    PellixArrayBufferWriter buffer(64);
    Writer writer(buffer);
    writer.Write(std::string_view(name));
    writer.Write(levels);
    writer.Write(bestTimes);
    const auto bytes = buffer.TakeWritten();

    Reader reader(bytes);
    // The optionals start empty, and an empty one never equals a value, so a read that sets
    // nothing counts as a mismatch.
    std::optional<std::string> nameRead;
    std::optional<std::vector<std::int32_t>> levelsRead;
    std::optional<std::map<std::int32_t, double>> bestTimesRead;
    reader.Read(nameRead);
    reader.Read(levelsRead);
    reader.Read(bestTimesRead);

    const bool same = scoreRead == score && nameRead == name && levelsRead == levels && bestTimesRead == bestTimes;
    std::cout << "pellix: " << scoreBytes.size() + bytes.size() << " bytes written and read back "
              << (same ? "unchanged" : "CHANGED") << "\n";
    return same;
}
