#pragma once
// The values the preferences crash tests save, shared by the test and its child program.

#include <string>

namespace Zeltra::Testing {

// Large enough that a save takes several write calls, so kills land inside them.
inline std::string SavedValueOf(int round, int save) {
    return std::to_string(round) + "-" + std::to_string(save) + "-" + std::string(64 * 1024, 'a' + save % 26);
}

}  // namespace Zeltra::Testing
