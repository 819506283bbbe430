#pragma once
// Reads the declarations of one Lua module from its annotations, in the form the Lua language server uses:
//
//   ---@class HotUpdate.Code.EntryPoint        a class; the next statement `local EntryPoint = ...` binds it
//   local EntryPoint = {}
//
//   ---@return Kelvane.Async.Task              the declared return type (the first @return line counts)
//   function EntryPoint.RunGame() ... end      `.`: static; `:`: instance method; `X.Name = function` also counts
//
//   ---@private                                (or @protected, @package): not public
//
// Annotations apply to the next code line; other comments and blank lines between them are allowed. Functions on
// receivers that are not annotated classes are ignored. The module's class is the one whose table it returns
// (`return EntryPoint`), or its only class; classes without methods are type declarations and are left out.

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Interpreter/AssemblyImage.h"

namespace Kelvane::Interpreter {

// The classes `source` declares, each with `module` as its module. `chunkName` names the source in errors.
// Raises ScriptException ("Game/Board.lua:3: ...") for a class annotation not followed by a binding, a method
// defined twice, or a second class with methods.
std::vector<ImageClass> ReadClassAnnotations(std::string_view source, const std::string& module,
                                             const std::string& chunkName);

}  // namespace Kelvane::Interpreter
