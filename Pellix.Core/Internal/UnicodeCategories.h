#pragma once
// Unicode general categories of single UTF-16 code units, as the generated-namespace rule tests them.

namespace Pellix::Core::Internal {

// Uppercase, lowercase, titlecase, modifier or other letter.
bool IsLetter(char16_t unit) noexcept;
// Decimal digit number.
bool IsDigit(char16_t unit) noexcept;

}  // namespace Pellix::Core::Internal
