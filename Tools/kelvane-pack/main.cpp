/*
 * Collects the sub-commands that other files register during static initialization, attaches them
 * to one parser and turns the outcome into an exit status.
 */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Kelvane/Version.h"
#include "PackCommand.h"
#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Pack {

namespace {
// A function-local static is built on first use, so registration works whichever file's
// initializers run first.
std::vector<CommandFactory>& Factories() {
    static std::vector<CommandFactory> factories;
    return factories;
}
}  // namespace

bool RegisterCommand(CommandFactory factory) {
    Factories().push_back(factory);
    return true;
}

}  // namespace Kelvane::Pack

int main(int argc, char** argv) {
    CLI::App app{"kelvane-pack: keys, encryption, signatures and package files for Kelvane"};
    app.set_version_flag("--version", "kelvane-pack " + std::string(Kelvane::Version));
    app.require_subcommand(1);
    for (auto factory : Kelvane::Pack::Factories()) factory(app);
    try {
        // Callbacks run inside parse, so their CommandError reaches the second handler. ParseError
        // is caught first because it is a std::exception too, and it also carries --help and
        // --version, for which exit returns 0.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "kelvane-pack: " << Kelvane::MessageOf(e) << "\n";
        return 1;
    }
    return 0;
}
