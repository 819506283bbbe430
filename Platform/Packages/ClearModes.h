#pragma once

namespace Kelvane::Packages {

// What "clear cache files" removes from a package's cache.
enum class ClearCacheMode {
    AllBundleFiles,     // every cached bundle file
    UnusedBundleFiles,  // the cached bundle files the active manifest does not name
};

// What the cache file system removes when the application was installed over another version of itself.
enum class InstallClearMode {
    ClearNothing = 0,
    ClearAllBundleFiles = 1,
    ClearAllCacheFiles = 2,  // bundles and manifests
};

}  // namespace Kelvane::Packages
