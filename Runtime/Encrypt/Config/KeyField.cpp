#include "Runtime/Encrypt/Config/KeyField.h"

#include <random>

namespace Kelvane::Core::Encrypt::Config {

int KeyLength::Draw() const {
    if (shortest == longest) return shortest;
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> length(shortest, longest);
    return length(generator);
}

}  // namespace Kelvane::Core::Encrypt::Config
