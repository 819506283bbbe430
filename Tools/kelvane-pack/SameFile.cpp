#include "SameFile.h"

#include <fmt/format.h>

#include "PackCommand.h"

namespace Kelvane::Pack {

namespace {

// The path with its directory resolved and every symbolic link at its end followed, existing or not.
std::filesystem::path Resolve(const std::filesystem::path& path) {
    auto current = std::filesystem::absolute(path);
    // The limit ends a cycle of links, which would otherwise be followed for ever.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        const auto directory = std::filesystem::weakly_canonical(current.parent_path(), error);
        if (!error) current = directory / current.filename();
        if (!std::filesystem::is_symlink(current, error)) break;
        const auto target = std::filesystem::read_symlink(current, error);
        if (error) break;
        // A relative target counts from the link's own directory: /a/link pointing to ../b/f
        // becomes /a/../b/f, which the next round reduces to /b/f if that path has no further
        // links.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current.lexically_normal();
}

}  // namespace

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    // With the error code given, a missing file yields false here instead of an exception.
    if (std::filesystem::equivalent(a, b, error)) return true;
    return Resolve(a) == Resolve(b);
}

void RefuseOverlaps(std::initializer_list<NamedFile> outputs, std::initializer_list<NamedFile> inputs) {
    for (auto output = outputs.begin(); output != outputs.end(); ++output) {
        for (auto other = outputs.begin(); other != output; ++other) {
            if (SameFile(other->path, output->path))
                throw CommandError(fmt::format("{} '{}' and {} '{}' are the same file; nothing was written (name "
                                               "two different files)",
                                               other->role, other->path.string(), output->role, output->path.string()));
        }
        for (const auto& input : inputs) {
            if (SameFile(input.path, output->path))
                throw CommandError(fmt::format("{} '{}' is {} '{}': writing it would destroy its own input; "
                                               "nothing was written (choose another {})",
                                               output->role, output->path.string(), input.role, input.path.string(),
                                               output->role));
        }
    }
}

}  // namespace Kelvane::Pack
