// bench_delta [--json FILE]: what an update from version 1 to version 2 of a ~64 MiB tree costs in bytes sent by
// nginx (its access log), for each change below, side by side in one run:
//   kelvane  a launcher's package manager updating its cache (XOR scheme: sizes as unencrypted)
//   zsync    zsyncmake on each folder's tar; zsync with the old tar as seed, for each folder that changed
//   casync   casync make of the tree into a chunk store; casync extract with the old tree as seed
//   missing chunks  of the bundles version 2 adds, the chunks version 1 does not hold / all their chunks
//   content  the zstd -3 size of the changed content: the new or replaced asset, the asset a byte went into, and
//            for the first install the whole tree (tar | zstd -3)
// With --json FILE, one object per row: change, kelvane_bytes, zsync_bytes, casync_bytes, content_zstd_bytes.

#include <fmt/format.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Packages/IRemoteServices.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Runtime/Encrypt/Bundle/DecryptionServices.h"
#include "Runtime/Encrypt/Config/KeyConfig.h"
#include "Runtime/Encrypt/Manifest/ManifestRestore.h"
#include "Runtime/Encrypt/Schemes.h"
#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Tools/Publish/PackageBuilder.h"
#include "Tools/Publish/VersionDiff.h"
#include "Tools/Publish/PublisherScheme.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace Kelvane::Packages;
using Files = std::map<std::string, std::string>;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

std::string Noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>((seed = seed * 1664525U + 1013904223U) >> 24);
    return bytes;
}

// Text-like: words of 2 to 9 letters from a vocabulary of 4096, in lines.
std::string Text(std::size_t size, std::uint32_t seed) {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> made;
        std::uint32_t state = 77;
        for (int i = 0; i < 4096; ++i) {
            std::string word;
            const auto length = 2 + ((state = state * 1664525U + 1013904223U) >> 24) % 8;
            for (std::uint32_t j = 0; j < length; ++j)
                word += static_cast<char>('a' + ((state = state * 1664525U + 1013904223U) >> 24) % 26);
            made.push_back(word);
        }
        return made;
    }();
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        const auto r = (seed = seed * 1664525U + 1013904223U) >> 8;
        text += words[r % words.size()];
        text += (r >> 20) % 12 == 0 ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

// ~64 MiB in four folders of 16 MiB: incompressible textures and audio, text, and mixed data.
Files FirstVersion() {
    Files files;
    for (int i = 0; i < 64; ++i)
        files[fmt::format("Assets/Textures/t{:02}.bytes", i)] = Noise(256 * KiB, 1000 + static_cast<std::uint32_t>(i));
    for (int i = 0; i < 4; ++i) files[fmt::format("Assets/Text/story{}.txt", i)] = Text(4 * MiB, 2000 + i);
    for (int i = 0; i < 32; ++i)
        files[fmt::format("Assets/Data/d{:02}.bytes", i)] =
            i % 2 == 0 ? Text(512 * KiB, 3000 + i) : Noise(512 * KiB, 3000 + static_cast<std::uint32_t>(i));
    for (int i = 0; i < 8; ++i)
        files[fmt::format("Assets/Audio/a{}.bytes", i)] = Noise(2 * MiB, 4000 + static_cast<std::uint32_t>(i));
    return files;
}

std::uint64_t ZstdSize(const std::string& bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    return ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
}

struct Change {
    std::string name;
    std::function<void(Files&)> apply;
    // The changed content's zstd -3 size.
    std::function<std::uint64_t(const Files&)> contentZstd;
};

std::vector<Change> Changes() {
    return {
        {"one 256 KiB asset replaced in a 16 MiB folder",
         [](Files& f) { f["Assets/Textures/t17.bytes"] = Noise(256 * KiB, 99); },
         [](const Files& f) { return ZstdSize(f.at("Assets/Textures/t17.bytes")); }},
        {"one byte inserted in the middle of a 4 MiB asset",
         [](Files& f) {
             auto& story = f["Assets/Text/story2.txt"];
             story.insert(story.size() / 2, "!");
         },
         [](const Files& f) { return ZstdSize(f.at("Assets/Text/story2.txt")); }},
        {"one asset added, one removed",
         [](Files& f) {
             f.erase("Assets/Data/d05.bytes");
             f["Assets/Data/new.txt"] = Text(512 * KiB, 555);
         },
         [](const Files& f) { return ZstdSize(f.at("Assets/Data/new.txt")); }},
    };
}

void Shell(const std::string& command);

// Every file and folder with the same time stamp, so the peers that archive metadata see only content change.
void WriteTree(const fs::path& root, const Files& files) {
    fs::remove_all(root);
    for (const auto& [location, bytes] : files) {
        fs::create_directories((root / location).parent_path());
        std::ofstream(root / location, std::ios::binary) << bytes;
    }
    Shell(fmt::format("find '{}' -exec touch -h -d @0 {{}} +", root.string()));
}

void Shell(const std::string& command) {
    const auto result = Kelvane::Testing::RunProgram("/bin/sh", {"-c", command});
    if (result.exitCode != 0)
        throw std::runtime_error(fmt::format("'{}' failed ({}): {}", command, result.exitCode, result.output));
}

class Site {
public:
    Site() : _nginx(_work.path()) {}
    const fs::path& Root() const { return _work.path(); }
    std::string Url(const std::string& path) const { return _nginx.Url(path); }
    // Body bytes nginx sent for URIs starting with `prefix` since the mark.
    std::size_t Mark() const { return _nginx.AccessLog().size(); }
    std::uint64_t SentSince(std::size_t mark, const std::string& prefix) const {
        const auto log = _nginx.AccessLog();
        std::uint64_t bytes = 0;
        for (std::size_t i = mark; i < log.size(); ++i) {
            std::istringstream line(log[i]);
            std::string method, uri;
            int status = 0;
            std::uint64_t body = 0;
            line >> method >> uri >> status >> body;
            if (uri.starts_with(prefix)) bytes += body;
        }
        return bytes;
    }

private:
    Kelvane::Testing::TempDirectory _work{"kelvane-bench-delta"};
    Kelvane::Testing::NginxServer _nginx;
};

// Our side: packages built into <root>/kelvane, a manager that updates a cache from nginx.
class OurClient {
public:
    explicit OurClient(const Site& site) : _site(site) {
        using namespace Kelvane::Core::Encrypt;
        _config = std::make_shared<Config::XorConfig>();
        _config->RegenerateKey();
        _publisher =
            std::make_shared<Publish::PublisherScheme>("xor", FindScheme("xor")->readKeys(_config->ToJson(), "bench"));
        _decryption = std::make_shared<Bundle::XorDecryptionServices>(_config);
        _restore = std::make_shared<Manifest::XorManifestRestore>(_config);
    }

    void Build(const fs::path& source, const std::string& version) const {
        PackageBuildOptions options;
        options.source = source;
        options.outRoot = _site.Root() / "kelvane";
        options.version = version;
        options.scheme = "xor";
        options.encryption = _publisher->EncryptionServices();
        options.manifestProcess = _publisher->ManifestProcessServices();
        PackageBuilder::Build(options);
    }

    // The chunks of the bundles `to` adds that `from` does not hold, and their count, as "missing/all".
    std::string MissingChunks(const std::string& from, const std::string& to) const {
        const auto directory = _site.Root() / "kelvane" / "Android" / "main";
        const auto read = [&](const std::string& version) {
            const auto path = directory / PackageFileNames::ManifestFileName("main", version);
            return ManifestFile::Restore(Zeltra::ReadAll(path), _restore.get(), "main", path.string(), version);
        };
        const auto diff =
            VersionDiffer::Compare(directory, read(from), read(to), [](StoredSpan wanted) { return wanted; });
        std::size_t missing = 0;
        std::size_t all = 0;
        for (const auto& bundle : diff.bundles) {
            missing += bundle.missingChunks;
            all += bundle.chunks;
        }
        return fmt::format("{}/{}", missing, all);
    }

    // Updates the cache under `cacheRoot` to `version`; the bytes nginx sent for it.
    std::uint64_t Update(const fs::path& cacheRoot, const std::string& version) const {
        struct Services final : IRemoteServices {
            std::string base;
            std::string GetRemoteMainURL(const std::string& name) const override { return base + name; }
            std::string GetRemoteFallbackURL(const std::string& name) const override { return base + name; }
        };
        auto services = std::make_shared<Services>();
        services->base = _site.Url("kelvane/Android/main/");
        PackageManagerSettings settings;
        settings.cacheRoot = cacheRoot;
        settings.builtinRoot = cacheRoot / "none";
        settings.updateWithEngine = false;
        settings.remoteSource = std::make_shared<HttpRemoteFileSource>();
        ResourcePackageManager manager(settings);
        manager.Initialize();
        const auto run = [&](const auto& operation) {
            while (!operation->IsDone()) {
                manager.Update();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (operation->Status() != OperationStatus::Succeeded) throw std::runtime_error(operation->Error());
        };
        auto package = manager.CreatePackage("main");
        auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(services, _decryption);
        cache.AddParameter(FileSystemParameters::ManifestServices, _restore);
        cache.AddParameter(FileSystemParameters::InstallClearModeName, InstallClearMode::ClearNothing);
        run(package->InitializeAsync(OnlinePlayModeParameters{cache, std::nullopt}));
        const auto mark = _site.Mark();
        run(package->UpdatePackageManifestAsync(version, 60));
        auto downloader = package->CreateDownloader(6, 1);
        downloader->BeginDownload();
        run(downloader);
        return _site.SentSince(mark, "/kelvane/");
    }

private:
    const Site& _site;
    std::shared_ptr<Kelvane::Core::Encrypt::Config::XorConfig> _config;
    std::shared_ptr<Kelvane::Core::Encrypt::Publish::PublisherScheme> _publisher;
    std::shared_ptr<const IDecryptionServices> _decryption;
    std::shared_ptr<const IManifestRestoreServices> _restore;
};

std::vector<std::string> Folders(const fs::path& tree) {
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(tree / "Assets")) folders.push_back(entry.path().filename());
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::string Tar(const fs::path& tree, const std::string& folder, const fs::path& out) {
    fs::create_directories(out.parent_path());
    return fmt::format("tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C '{}' -cf '{}' '{}'",
                       (tree / "Assets").string(), out.string(), folder);
}

// zsync: each folder's tar under <root>/zsync/<version>/, with its control file.
void PublishZsync(const Site& site, const fs::path& tree, const std::string& version) {
    const auto directory = site.Root() / "zsync" / version;
    for (const auto& folder : Folders(tree)) {
        const auto tar = directory / (folder + ".tar");
        Shell(Tar(tree, folder, tar));
        Shell(fmt::format("cd '{}' && zsyncmake -u '{}' -o '{}.tar.zsync' '{}.tar' >/dev/null", directory.string(),
                          site.Url(fmt::format("zsync/{}/{}.tar", version, folder)), folder, folder));
    }
}

// Brings the client's tars (under `client`) to `version`, seeded with what it holds; the bytes sent.
std::uint64_t UpdateZsync(const Site& site, const fs::path& tree, const fs::path& client, const std::string& version,
                          const fs::path& publishedOld) {
    const auto mark = site.Mark();
    fs::create_directories(client);
    for (const auto& folder : Folders(tree)) {
        const auto held = client / (folder + ".tar");
        const auto fresh = site.Root() / "zsync" / version / (folder + ".tar");
        if (fs::exists(held) && !publishedOld.empty() &&
            Kelvane::Testing::RunProgram("/usr/bin/cmp", {"-s", held.string(), fresh.string()}).exitCode == 0)
            continue;  // the folder did not change: nothing to fetch
        const auto seed = fs::exists(held) ? fmt::format("-i '{}'", held.string()) : std::string();
        Shell(fmt::format("cd '{}' && zsync -q {} -o '{}.new' '{}' && mv '{}.new' '{}'", client.string(), seed,
                          held.string(), site.Url(fmt::format("zsync/{}/{}.tar.zsync", version, folder)), held.string(),
                          held.string()));
    }
    return site.SentSince(mark, "/zsync/");
}

// casync: the tree's index and a chunk store shared by the versions under <root>/casync/.
void PublishCasync(const Site& site, const fs::path& tree, const std::string& version) {
    const auto directory = site.Root() / "casync";
    fs::create_directories(directory);
    Shell(fmt::format("casync make --store='{}/store' '{}/{}.caidx' '{}' >/dev/null", directory.string(),
                      directory.string(), version, tree.string()));
}

std::uint64_t UpdateCasync(const Site& site, const fs::path& seed, const fs::path& out, const std::string& version) {
    const auto mark = site.Mark();
    fs::remove_all(out);
    const auto seedOption = seed.empty() ? std::string() : fmt::format("--seed='{}'", seed.string());
    Shell(fmt::format("casync extract --store='{}' {} '{}' '{}' >/dev/null", site.Url("casync/store"), seedOption,
                      site.Url(fmt::format("casync/{}.caidx", version)), out.string()));
    return site.SentSince(mark, "/casync/");
}

struct Row {
    std::string change;
    std::uint64_t kelvane = 0;
    std::uint64_t zsync = 0;
    std::uint64_t casync = 0;
    std::uint64_t content = 0;
    std::string missingChunks = "-";
};

double Ratio(std::uint64_t a, std::uint64_t b) {
    return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b);
}

}  // namespace

int main(int argc, char** argv) {
    std::string jsonFile;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--json") jsonFile = argv[i + 1];
    try {
        Site site;
        OurClient kelvane(site);
        const auto work = site.Root() / "work";
        const auto first = FirstVersion();
        WriteTree(work / "tree-1.0", first);
        kelvane.Build(work / "tree-1.0", "1.0");
        PublishZsync(site, work / "tree-1.0", "1.0");
        PublishCasync(site, work / "tree-1.0", "1.0");

        std::vector<Row> rows;
        Row install{.change = "first install"};
        install.kelvane = kelvane.Update(work / "cache-1.0", "1.0");
        install.zsync = UpdateZsync(site, work / "tree-1.0", work / "zsync-1.0", "1.0", {});
        install.casync = UpdateCasync(site, {}, work / "casync-1.0", "1.0");
        Shell(fmt::format("cd '{}' && tar --sort=name --mtime=@0 --owner=0 --group=0 -cf - Assets | zstd -3 -q -c > "
                          "'{}'",
                          (work / "tree-1.0").string(), (work / "tree.tar.zst").string()));
        install.content = fs::file_size(work / "tree.tar.zst");

        int number = 0;
        for (const auto& change : Changes()) {
            const auto version = fmt::format("2.{}", ++number);
            auto second = first;
            change.apply(second);
            const auto tree = work / ("tree-" + version);
            WriteTree(tree, second);
            kelvane.Build(tree, version);
            PublishZsync(site, tree, version);
            PublishCasync(site, tree, version);
            Row row{.change = change.name, .content = change.contentZstd(second)};
            row.missingChunks = kelvane.MissingChunks("1.0", version);
            fs::remove_all(work / "cache");
            fs::copy(work / "cache-1.0", work / "cache", fs::copy_options::recursive);
            row.kelvane = kelvane.Update(work / "cache", version);
            fs::remove_all(work / "zsync");
            fs::copy(work / "zsync-1.0", work / "zsync", fs::copy_options::recursive);
            row.zsync = UpdateZsync(site, tree, work / "zsync", version, site.Root() / "zsync" / "1.0");
            row.casync = UpdateCasync(site, work / "tree-1.0", work / "casync", version);
            rows.push_back(row);
        }
        rows.push_back(install);

        fmt::print("{:<50} {:>12} {:>12} {:>12} {:>12}   {:>8} {:>8} {:>8}  {}\n", "change", "kelvane", "zsync",
                   "casync", "content", "/zsync", "/casync", "/content", "missing chunks");
        nlohmann::json json = nlohmann::json::array();
        for (const auto& row : rows) {
            fmt::print("{:<50} {:>12} {:>12} {:>12} {:>12}   {:>8.3f} {:>8.3f} {:>8.3f}  {}\n", row.change, row.kelvane,
                       row.zsync, row.casync, row.content, Ratio(row.kelvane, row.zsync),
                       Ratio(row.kelvane, row.casync), Ratio(row.kelvane, row.content), row.missingChunks);
            json.push_back({{"change", row.change},
                            {"kelvane_bytes", row.kelvane},
                            {"zsync_bytes", row.zsync},
                            {"casync_bytes", row.casync},
                            {"content_zstd_bytes", row.content}});
        }
        if (!jsonFile.empty()) std::ofstream(jsonFile) << json.dump(2) << "\n";
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_delta: %s\n", error.what());
        return 1;
    }
    return 0;
}
