#include "Runtime/Update/VersionOrder.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace Kelvane::Core::Update {

namespace {

std::vector<std::string_view> Parts(std::string_view version) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= version.size(); ++at) {
        if (at == version.size() || version[at] == '.' || version[at] == '_' || version[at] == '-') {
            parts.push_back(version.substr(start, at - start));
            start = at + 1;
        }
    }
    return parts;
}

bool IsNumber(std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Negative, zero or positive as `a` comes before, with or after `b`.
int Compare(std::string_view a, std::string_view b) {
    if (IsNumber(a) && IsNumber(b)) {
        a.remove_prefix(std::min(a.find_first_not_of('0'), a.size() - 1));
        b.remove_prefix(std::min(b.find_first_not_of('0'), b.size() - 1));
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

}  // namespace

bool IsOlderVersion(std::string_view version, std::string_view than) {
    const auto mine = Parts(version);
    const auto theirs = Parts(than);
    for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
        const int order = Compare(mine[i], theirs[i]);
        if (order != 0) return order < 0;
    }
    return mine.size() < theirs.size();
}

}  // namespace Kelvane::Core::Update
