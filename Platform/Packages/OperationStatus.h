#pragma once

namespace Kelvane::Packages {

// None: not started; Processing: advancing in the manager's update; Succeeded / Failed: done.
enum class OperationStatus { None, Processing, Succeeded, Failed };

}  // namespace Kelvane::Packages
