#pragma once
// Sub-commands of kelvane-pack register themselves from their own files:
//   static const bool registered = Kelvane::Pack::RegisterCommand(&AddMyCommand);
// where AddMyCommand adds a CLI11 subcommand and its callback to the app.
// A callback reports bad input by throwing Kelvane::Pack::CommandError (exit status 1).

#include <CLI/CLI.hpp>

#include <functional>
#include <stdexcept>
#include <string>

namespace Kelvane::Pack {

class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CommandFactory = void (*)(CLI::App& app);

bool RegisterCommand(CommandFactory factory);

}  // namespace Kelvane::Pack
