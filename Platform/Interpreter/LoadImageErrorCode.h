#pragma once
// The result of loading a metadata image into the interpreter runtime.

namespace Kelvane::Interpreter {

enum class LoadImageErrorCode : int {
    Ok = 0,
    BadImageFormat = 1,          // the bytes are not a metadata image
    UnknownModule = 2,           // it declares a module this runtime has no native implementation of
    ConflictingDeclaration = 3,  // a declaration that the native module does not have or declares differently
};

// How a metadata image is taken.
enum class MetadataMode {
    Consistent,  // each declared module must be declared exactly as the runtime implements it
    SuperSet,    // the declared functions of each module are added to what is bindable
};

}  // namespace Kelvane::Interpreter
