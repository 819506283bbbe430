// One launch's update of the package "main" through the real manager and HTTP source, as a separate process the
// download tests can kill or starve of disk: version, manifest, then every bundle (4 at a time, 1 retry).
//
//   download_child <server root URL> <cache root> <ChaCha20 key JSON> [<largest file size in bytes>]
//
// Prints "downloaded" or "failed: <error>" and exits 0 or 1.

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/Encrypt/Bundle/DecryptionServices.h"
#include "Runtime/Encrypt/Manifest/ManifestRestore.h"

using namespace Kelvane;
using namespace Kelvane::Packages;

namespace {

template <class Operation>
bool Await(ResourcePackageManager& manager, const std::shared_ptr<Operation>& operation, const char* step) {
    while (!operation->IsDone()) {
        manager.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (operation->Status() == OperationStatus::Succeeded) return true;
    std::printf("failed: %s: %s\n", step, operation->Error().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: download_child ROOT_URL CACHE KEYS [FILE_SIZE_LIMIT]\n");
        return 2;
    }
    if (argc > 4) {
        // A full disk, as far as this process can tell: writes past the limit fail with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = std::stoull(argv[4]);
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::ifstream keys(argv[3]);
    auto config = std::make_shared<Core::Encrypt::Config::ChaCha20Config>();
    config->FromJson(nlohmann::json::parse(keys), argv[3]);

    PackageManagerSettings settings;
    settings.cacheRoot = argv[2];
    settings.builtinRoot = std::string(argv[2]) + "-builtin";
    settings.remoteSource = std::make_shared<HttpRemoteFileSource>();
    settings.updateWithEngine = false;
    ResourcePackageManager manager(settings);
    manager.Initialize();
    auto package = manager.CreatePackage("main");
    auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
        std::make_shared<Core::Bootstrap::RemoteServices>(argv[1], argv[1]),
        std::make_shared<Core::Encrypt::Bundle::ChaCha20DecryptionServices>(config));
    const std::shared_ptr<const IManifestRestoreServices> restore =
        std::make_shared<Core::Encrypt::Manifest::ChaCha20ManifestRestore>(config);
    cache.AddParameter(FileSystemParameters::ManifestServices, restore);
    if (!Await(manager, package->InitializeAsync(OnlinePlayModeParameters{cache, std::nullopt}), "initialize"))
        return 1;
    auto version = package->RequestPackageVersionAsync(true, 60);
    if (!Await(manager, version, "version")) return 1;
    if (!Await(manager, package->UpdatePackageManifestAsync(version->PackageVersion(), 60), "manifest")) return 1;
    auto downloader = package->CreateDownloader(4, 1);
    downloader->BeginDownload();
    if (!Await(manager, downloader, "download")) return 1;
    std::printf("downloaded\n");
    return 0;
}
