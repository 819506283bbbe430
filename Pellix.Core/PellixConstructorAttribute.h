#pragma once
// Names the constructor or factory method, and the members that feed its parameters, that the build-time code
// generator uses to create a deserialized value.

#include <string>
#include <vector>

namespace Pellix::Core {

struct PellixConstructorAttribute {
    explicit PellixConstructorAttribute(std::vector<std::string> parameters = {}) : Parameters(std::move(parameters)) {}
    std::vector<std::string> Parameters;
};

}  // namespace Pellix::Core
