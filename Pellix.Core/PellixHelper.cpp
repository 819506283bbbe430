#include "Pellix.Core/PellixHelper.h"

#include "Pellix.Core/Internal/UnicodeCategories.h"
#include "Pellix.Core/Utf.h"

namespace Pellix::Core {

namespace {

bool IsIdentifierUnit(char16_t unit) { return Internal::IsLetter(unit) || Internal::IsDigit(unit) || unit == u'_'; }

}  // namespace

std::string PellixHelper::GetGeneratedNamespace(Type type) { return GetGeneratedNamespace(type.ModuleName()); }

std::string PellixHelper::GetGeneratedNamespace(std::string_view moduleName) {
    const std::u16string name = Utf::ToUtf16(moduleName);
    std::u16string result;
    std::size_t start = 0;
    // An empty name skips the loop and gives plain "PellixGen". Otherwise the last piece sets
    // start to size + 1, which ends the loop; after a trailing dot start equals size, giving one
    // empty piece that is skipped.
    while (start <= name.size() && !name.empty()) {
        std::size_t end = name.find(u'.', start);
        if (end == std::u16string::npos) {
            end = name.size();
        }
        const std::u16string_view piece(name.data() + start, end - start);
        if (!piece.empty()) {
            // The underscore is added, not substituted: "3d-Tools.Core" becomes
            // "_3d_Tools.Core.PellixGen", keeping the 3. A leading "-" yields two underscores, one
            // from here and one from the replacement below.
            if (!Internal::IsLetter(piece.front()) && piece.front() != u'_') {
                result.push_back(u'_');
            }
            for (const char16_t unit : piece) {
                result.push_back(IsIdentifierUnit(unit) ? unit : u'_');
            }
            result.push_back(u'.');
        }
        start = end + 1;
    }
    return Utf::ToUtf8(result) + "PellixGen";
}

std::string PellixHelper::GetRegistrationErrorMessage(std::string_view typeFullName,
                                                      std::string_view generatedNamespace) {
    std::string message = "No serializer/deserializer registered for type ";
    message.append(typeFullName);
    message.append(". You must call ");
    message.append(generatedNamespace);
    message.append(".Serializer.Init(), ");
    message.append(generatedNamespace);
    message.append(".Deserializer.Init(), and ");
    message.append(generatedNamespace);
    message.append(".PellixBuiltInType.Init() once before serializing/deserializing this type. If you have already "
                   "registered them, this means the type '");
    message.append(typeFullName);
    message.append("' is not supported by Pellix or has not added attribute [PellixType].");
    return message;
}

std::string PellixHelper::GetRegistrationErrorMessage(Type type) {
    return GetRegistrationErrorMessage(type.FullName(), GetGeneratedNamespace(type));
}

}  // namespace Pellix::Core
