#include <gtest/gtest.h>

#include <string>

#include "Pellix.Core/PellixHelper.h"

namespace {

using Pellix::Core::PellixHelper;
using Pellix::Core::Type;

struct NamespaceCase {
    const char* module;
    const char* expected;
};

// Pieces between dots are handled separately: in "3rd-party..Lib" the leading digit gets a "_" in
// front, the hyphen becomes "_", and the empty piece vanishes. An empty module name leaves the
// bare suffix without a dot.
TEST(PellixHelper, GeneratedNamespaceOfAModule) {
    for (const NamespaceCase c : {
             NamespaceCase{"Kelvane.Core", "Kelvane.Core.PellixGen"},
             NamespaceCase{"3rd-party..Lib", "_3rd_party.Lib.PellixGen"},
             NamespaceCase{"", "PellixGen"},
             NamespaceCase{".Game.", "Game.PellixGen"},
             NamespaceCase{"_a b", "_a_b.PellixGen"},
             // Letters and digits of other scripts count; U+0663 is a digit, so the piece gets a leading "_".
             NamespaceCase{"Jeu\u00e9.\u540d\u524d.\u0663x", "Jeu\u00e9.\u540d\u524d._\u0663x.PellixGen"},
             // Outside the BMP each UTF-16 code unit is tested alone: a surrogate is neither letter nor digit.
             NamespaceCase{"\U0001D49Cb", "___b.PellixGen"},
         }) {
        EXPECT_EQ(PellixHelper::GetGeneratedNamespace(c.module), c.expected) << c.module;
    }
}

// Never given a module name, so it falls back to the same result as an empty one. A second type is
// used for the named case because the name stays attached to its type.
struct Unnamed {};
struct Named {};

TEST(PellixHelper, GeneratedNamespaceOfATypeFollowsItsModule) {
    EXPECT_EQ(PellixHelper::GetGeneratedNamespace(Type::Of<Unnamed>()), "PellixGen");
    Type::SetModuleName(Type::Of<Named>(), "3rd-party..Lib");
    EXPECT_EQ(PellixHelper::GetGeneratedNamespace(Type::Of<Named>()), "_3rd_party.Lib.PellixGen");
}

TEST(PellixHelper, RegistrationMessage) {
    EXPECT_EQ(
        PellixHelper::GetRegistrationErrorMessage("Game.Item", "Game.PellixGen"),
        "No serializer/deserializer registered for type Game.Item. You must call Game.PellixGen.Serializer.Init(), "
        "Game.PellixGen.Deserializer.Init(), and Game.PellixGen.PellixBuiltInType.Init() once before "
        "serializing/deserializing this type. If you have already registered them, this means the type "
        "'Game.Item' is not supported by Pellix or has not added attribute [PellixType].");
}

}  // namespace
