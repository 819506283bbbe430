// Packages built by the builder and read back by the manager: offline and online with a built-in copy, text
// asset and scene loads under the three schemes.

#include <gmock/gmock.h>

#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

// The parameter is a scheme name, so each test below runs once per scheme with a new fixture and
// freshly generated keys.
class PackageLoadTest : public ManagerFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(PackageLoadTest, ABuiltPackageOpensOfflineAndLoadsItsTextAssetsAndScene) {
    const auto scheme = MakeScheme(GetParam());
    WriteSource(temp / "source", GameFiles());
    // The build writes the server folder and also a copy under temp / "builtin", the same folder
    // the fixture gives its manager as builtinRoot. The manager from SetUp has no remote source,
    // so what the package reads here comes from that copy.
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");

    auto package = OpenOffline(scheme);
    // Asking for the version only reports it; the package itself takes on version 1.0 when the
    // manifest update below succeeds.
    auto version = package->RequestPackageVersionAsync(false, 60);
    Expect(version, OperationStatus::Succeeded);
    EXPECT_EQ(version->PackageVersion(), "1.0");
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    EXPECT_EQ(package->GetPackageVersion(), "1.0");

    EXPECT_EQ(LoadText(*package, CodeLocation), "code v1");
    EXPECT_EQ(LoadText(*package, KeyLocation), "dynamic key");
    // One location is in the active manifest and the other shares its folder but was never in the
    // source, so a known folder is not enough.
    EXPECT_TRUE(package->IsLocationKnown(ListLocation));
    EXPECT_FALSE(package->IsLocationKnown("Assets/HotUpdate/Compiled/Missing.bytes"));

    // The last argument is false, so the scene activates without waiting for AllowActivation, and
    // the single Expect covers both loading and activation.
    auto scene = package->LoadSceneAsync(SceneLocation, Zeltra::LoadSceneMode::Single, false);
    Expect(scene, OperationStatus::Succeeded);
    // Fatal, because the checks after it read the scene object's name, path and roots.
    ASSERT_TRUE(scene->SceneObject().IsValid());
    EXPECT_EQ(scene->SceneObject().name(), "Game");
    // The scene's path is its package location, not the path of a bundle file on disk.
    EXPECT_EQ(scene->SceneObject().path(), SceneLocation);
    EXPECT_EQ(Zeltra::SceneManager::GetActiveScene(), scene->SceneObject());
    // The two roots are World and Canvas from SceneJson.
    EXPECT_EQ(scene->SceneObject().rootCount(), 2U);
}

TEST_P(PackageLoadTest, OnlineWithABuiltinCopyAndAnEmptyCacheCopiesTheManifestAndNeedsNoDownload) {
    const auto scheme = MakeScheme(GetParam());
    WriteSource(temp / "source", GameFiles());
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");

    auto package = OpenOnline(scheme, true);
    // Checked between initialization and update: the copy compared below is therefore made by the
    // manifest update and not by opening the package.
    ASSERT_FALSE(std::filesystem::exists(CacheDirectory() / "main_1.0.manifest"));
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    EXPECT_EQ(ReadFile(CacheDirectory() / "main_1.0.manifest"), ReadFile(BuiltinDirectory() / "main_1.0.manifest"));
    // The built-in copy holds each bundle that the manifest lists, so nothing counts as missing
    // although the cache has no bundles.
    EXPECT_EQ(package->CreateDownloader(10, 3)->TotalDownloadCount(), 0);
    EXPECT_EQ(LoadText(*package, CodeLocation), "code v1");

    // The next run, built-in copy gone, still finds the copied manifest (the weak-network start).
    std::filesystem::remove_all(temp / "builtin");
    // Replaces the manager but leaves the files under temp alone, so the cached manifest from the
    // first run is what the second one starts with.
    NewRun();
    auto again = OpenOnline(scheme, true);
    Expect(again->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    // The count comes from comparing the manifest with the files on the device, so it needs no
    // remote source: with the built-in copy removed and the cache holding no bundles, all three
    // are missing.
    EXPECT_EQ(again->CreateDownloader(10, 3)->TotalDownloadCount(), 3);  // two folders and the scene
}

// Loads of one bundle at once, then again between loads of another: each gets its own asset's bytes, whether the
// bundle is opened afresh or taken from those the file system keeps open.
TEST_P(PackageLoadTest, LoadsOfOneBundleAtOnceAndAgainGetTheirOwnBytes) {
    const auto scheme = MakeScheme(GetParam());
    WriteSource(temp / "source", GameFiles());
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    auto package = OpenOffline(scheme);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);

    // Code and list lie in the same folder and share a bundle. Alternating them means neighbouring
    // loads want different assets from it, so a result handed to the wrong handle shows up as the
    // wrong text.
    const std::vector<std::pair<const char*, std::string>> expected{
        {CodeLocation, "code v1"}, {ListLocation, "aot list"}, {CodeLocation, "code v1"}, {ListLocation, "aot list"}};
    std::vector<std::shared_ptr<AssetHandle>> handles;
    // The four loads are started before a frame is run, so they overlap; awaiting each one here
    // would turn them into separate loads.
    for (const auto& [location, text] : expected) handles.push_back(package->LoadTextAssetAsync(location));
    for (std::size_t i = 0; i < handles.size(); ++i) {
        Await(handles[i]);
        // Fatal, since the next line dereferences the asset.
        ASSERT_NE(handles[i]->GetTextAsset(), nullptr) << handles[i]->Error();
        EXPECT_EQ(handles[i]->GetTextAsset()->text(), expected[i].second) << i;
    }
    // The handles from the first round are still held while these loads run. LoadText releases its
    // own handle each time, and the key comes from another bundle, so the order of bundles is
    // compiled, key, compiled, key and so on.
    for (const auto& [location, text] : expected) {
        EXPECT_EQ(LoadText(*package, location), text);
        EXPECT_EQ(LoadText(*package, KeyLocation), "dynamic key");
    }
}

// The test names end in the index into SchemeNames(): /0 is xor, /1 is aes and /2 is chacha20.
// Reordering that list renames the tests.
INSTANTIATE_TEST_SUITE_P(Schemes, PackageLoadTest, ::testing::ValuesIn(SchemeNames()));

// Tests that do not run once per scheme: where one needs a package, it picks a scheme itself.
class PackageManagerTest : public ManagerFixture {};

TEST_F(PackageManagerTest, APackageWithoutABuiltinCopyFindsNoManifestOnTheDevice) {
    const auto scheme = MakeScheme("xor");
    WriteSource(temp / "source", GameFiles());
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");

    // Only "main" was built, so "dlc" has neither a built-in nor a cached manifest. Opening it
    // still succeeds; the gap shows when the manifest is asked for.
    auto other = OpenOnline(scheme, true, "dlc");
    auto update = other->UpdatePackageManifestAsync("1.0", 60);
    Expect(update, OperationStatus::Failed);
    EXPECT_THAT(update->Error(), HasSubstr("Package 'dlc': no manifest of version '1.0' is on the device"));
    // The same error also tells why the server could not help: the fixture's manager was made
    // without a remote source.
    EXPECT_THAT(update->Error(), HasSubstr("this build has no remote file source"));
    // The failed update must not leave a manifest file behind, or a later run would find it in the
    // cache.
    EXPECT_FALSE(std::filesystem::exists(CacheDirectory("dlc") / "dlc_1.0.manifest"));
}

TEST_F(PackageManagerTest, LoadsThatCannotStartFailWithTheLocationNamed) {
    const auto scheme = MakeScheme("aes");
    WriteSource(temp / "source", GameFiles());
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    auto package = OpenOffline(scheme);
    // Initialized but without a manifest, the package has nothing to look a location up in, so
    // this load ends with an error instead of waiting for a manifest to arrive.
    auto early = package->LoadTextAssetAsync(CodeLocation);
    Await(early);
    EXPECT_EQ(early->GetTextAsset(), nullptr);
    EXPECT_EQ(early->Error(), "Package 'main' has no active manifest; update the package manifest first.");
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);

    // The field scene selects which load call is made, and error is the whole expected message,
    // not a part of it.
    struct Case {
        std::string location;
        bool scene;
        std::string error;
    };
    // Two kinds of failure: a location the manifest does not list, tried through both calls, and a
    // listed location asked for as the wrong kind of asset.
    const std::vector<Case> cases{
        {"Assets/Nowhere.bytes", false, "Package 'main' has no asset at 'Assets/Nowhere.bytes' (version '1.0')."},
        {"Assets/Nowhere.zeltra", true, "Package 'main' has no asset at 'Assets/Nowhere.zeltra' (version '1.0')."},
        {SceneLocation, false, std::string("Package 'main': '") + SceneLocation + "' is a scene, not a text asset."},
        {CodeLocation, true, std::string("Package 'main': '") + CodeLocation + "' is a text asset, not a scene."},
    };
    for (const auto& c : cases) {
        std::shared_ptr<AsyncOperation> load;
        if (c.scene) {
            // Asked to hold back activation, the load still has to finish when it fails; nobody
            // calls AllowActivation here.
            load = package->LoadSceneAsync(c.location, Zeltra::LoadSceneMode::Single, true);
        } else {
            // Read before a frame is run: a load that cannot start has no asset to show.
            auto handle = package->LoadTextAssetAsync(c.location);
            EXPECT_EQ(handle->GetTextAsset(), nullptr);
            // The cast reaches the operation behind the asset handle, which carries Status(), so
            // both kinds of load pass through the same checks below.
            load = std::dynamic_pointer_cast<AsyncOperation>(handle);
        }
        Expect(load, OperationStatus::Failed);
        EXPECT_EQ(load->Error(), c.error) << c.location;
    }
}

TEST_F(PackageManagerTest, AHeldSceneLoadStopsAtNineTenthsUntilActivationIsAllowed) {
    const auto scheme = MakeScheme("chacha20");
    WriteSource(temp / "source", GameFiles());
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    auto package = OpenOffline(scheme);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);

    // The last argument holds the scene back: it loads but does not activate before
    // AllowActivation is called.
    auto scene = package->LoadSceneAsync(SceneLocation, Zeltra::LoadSceneMode::Additive, true);
    EXPECT_EQ(scene->Status(), OperationStatus::Processing);
    std::vector<float> progress;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Await would not do here, because a held scene never becomes done and would run into the time
    // limit. The loop ends at 0.9, on an early failure, or after 20 seconds.
    while (scene->Progress() < 0.9F && !scene->IsDone() && std::chrono::steady_clock::now() < limit) {
        driver.Step();
        progress.push_back(scene->Progress());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Fatal, as the rest makes sense only for a scene waiting at the hold point; the error text
    // explains a load that ended early.
    ASSERT_FLOAT_EQ(scene->Progress(), 0.9F) << scene->Error();
    // Progress may stand still between frames but must not go backwards.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Extra frames after the hold point, to show that time alone does not activate the scene.
    driver.Step(5);
    EXPECT_FALSE(scene->IsDone()) << "held back, the scene does not activate";
    EXPECT_FLOAT_EQ(scene->Progress(), 0.9F);
    // Until it is activated, the scene cannot be found by name either.
    EXPECT_FALSE(Zeltra::SceneManager::GetSceneByName("Game").IsValid());

    scene->AllowActivation();
    // Expect runs the frames in which the released scene activates.
    Expect(scene, OperationStatus::Succeeded);
    EXPECT_FLOAT_EQ(scene->Progress(), 1.0F);
    EXPECT_TRUE(Zeltra::SceneManager::GetSceneByName("Game").isLoaded());
    EXPECT_EQ(Zeltra::SceneManager::sceneCount(), 2U) << "additive: the first scene stays open";
}

TEST_F(PackageManagerTest, ASceneThatFailsToBuildFailsItsHandleWithTheEngineError) {
    const auto scheme = MakeScheme("xor");
    // The scene is valid JSON with a component type the engine does not know. The build and the
    // manifest update do not stop at it, so the failure belongs to the scene load.
    WriteSource(temp / "source",
                {{SceneLocation, R"({"objects": [{"name": "A", "components": [{"type": "NoSuchKind"}]}]})"}});
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    auto package = OpenOffline(scheme);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    auto scene = package->LoadSceneAsync(SceneLocation, Zeltra::LoadSceneMode::Single, false);
    Expect(scene, OperationStatus::Failed);
    // The package names itself and the scene, then passes on the engine's cause with the unknown
    // type in it.
    EXPECT_THAT(scene->Error(), HasSubstr(std::string("Package 'main': the scene '") + SceneLocation));
    EXPECT_THAT(scene->Error(), HasSubstr("NoSuchKind"));
    EXPECT_FALSE(scene->SceneObject().IsValid());
}

TEST_F(PackageManagerTest, ACacheThatCannotBeCreatedFailsInitializationAndAllowsAnotherTry) {
    const auto scheme = MakeScheme("xor");
    // A plain file takes the place of a parent folder, so creating "cache" below it fails whatever
    // rights the user running the tests has.
    WriteFile(temp / "not-a-folder", Bytes{1});
    auto package = manager->CreatePackage("main");
    // Builds cache parameters with an explicit root, which takes the place of the manager's
    // cacheRoot when it is given.
    const auto online = [&](const std::string& root) {
        return OnlinePlayModeParameters{FileSystemParameters::CreateDefaultCacheFileSystemParameters(
                                            std::make_shared<LocalRemoteServices>(), scheme.decryption, root),
                                        std::nullopt};
    };
    auto failed = package->InitializeAsync(online((temp / "not-a-folder" / "cache").string()));
    Expect(failed, OperationStatus::Failed);
    EXPECT_THAT(failed->Error(), HasSubstr("Package 'main': the cache '" + (temp / "not-a-folder" / "cache").string() +
                                           "' cannot be created"));
    // After the failed attempt the package counts as not initialized. The request has its error at
    // once, without a frame being run.
    auto version = package->RequestPackageVersionAsync(false, 60);
    EXPECT_EQ(version->Error(), "Package 'main' is not initialized; initialize it first.");
    // The same package object is tried again. With no root given, the cache goes under the
    // manager's cacheRoot, in the folder CacheDirectory() names.
    Expect(package->InitializeAsync(online({})), OperationStatus::Succeeded);
    EXPECT_TRUE(std::filesystem::is_directory(CacheDirectory()));
    // A success is final, unlike a failure: a further attempt is refused at once.
    auto twice = package->InitializeAsync(online({}));
    EXPECT_EQ(twice->Error(), "Package 'main' is already initialized.");
}

TEST_F(PackageManagerTest, WithoutARootTheBuiltinCopyIsWhereTheLauncherSaysOrBesideTheExecutable) {
    // On Linux this link points to the running executable, so the expected folder is found
    // independently of the working directory.
    const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "BuiltinPackages";
    EXPECT_EQ(PackageManagerSettings::DefaultBuiltinRoot(), beside);
    const auto scheme = MakeScheme("aes");
    WriteSource(temp / "source", GameFiles());
    // Built into "shipped" and not "builtin", so the package can be opened only if the default
    // root is really used.
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "shipped");
    // This default is shared by the whole process, so it has to be set before the manager is made
    // and put back afterwards, or later tests would see it.
    PackageManagerSettings::SetDefaultBuiltinRoot(temp / "shipped");
    PackageManagerSettings settings;
    settings.cacheRoot = temp / "cache";
    // The settings name no builtinRoot; by the time the manager exists, the default has been
    // filled in.
    ResourcePackageManager shipped(settings);
    EXPECT_EQ(shipped.Settings().builtinRoot, temp / "shipped");
    // An empty path restores the folder beside the executable. The manager made above keeps its
    // own root, as the load at the end shows.
    PackageManagerSettings::SetDefaultBuiltinRoot({});
    EXPECT_EQ(PackageManagerSettings::DefaultBuiltinRoot(), beside);

    shipped.Initialize();
    // OpenOffline would use the fixture's manager, so the package is opened by hand. The fixture's
    // driver still advances it, since its frames run the updates of both managers.
    auto package = shipped.CreatePackage("main");
    auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(scheme.decryption);
    builtin->AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
    Expect(package->InitializeAsync(OfflinePlayModeParameters{*builtin}), OperationStatus::Succeeded);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    EXPECT_EQ(LoadText(*package, CodeLocation), "code v1");
}

TEST_F(PackageManagerTest, TheOperationTimeSliceRefusesLessThanTenMilliseconds) {
    // The value 9 is the largest one refused; 10, the smallest accepted, is tried below.
    for (const std::int64_t refused : {-1, 0, 9}) {
        try {
            manager->SetOperationTimeSlice(refused);
            // Reached only when the call above did not throw.
            ADD_FAILURE() << refused << " was accepted";
        } catch (const ArgumentOutOfRangeException& error) {
            EXPECT_EQ(error.ParamName(), "milliseconds");
            EXPECT_THAT(error.Message(), HasSubstr("at least 10 milliseconds, not " + std::to_string(refused)));
        }
        // A refused value leaves the slice as it was, here at the initial 30.
        EXPECT_EQ(manager->OperationTimeSlice(), 30);
    }
    for (const std::int64_t accepted : {10, 100}) {
        manager->SetOperationTimeSlice(accepted);
        EXPECT_EQ(manager->OperationTimeSlice(), accepted);
    }
}

TEST_F(PackageManagerTest, PackagesByNameDefaultAndDestroy) {
    auto main = manager->CreatePackage("main");
    EXPECT_EQ(manager->GetPackage("main"), main);
    EXPECT_EQ(manager->GetPackage("other"), nullptr);
    EXPECT_THROW(manager->CreatePackage("main"), InvalidOperationException);
    // The name becomes a folder under the cache and built-in roots, so one with path steps could
    // lead outside them.
    EXPECT_THROW(manager->CreatePackage("../escape"), ArgumentException);
    manager->SetDefaultPackage(main);
    EXPECT_EQ(manager->DefaultPackage(), main);

    // The name and the default are given up as soon as the call returns, before the destroy
    // operation has finished; the two checks below run without a frame in between.
    auto destroy = manager->DestroyPackageAsync("main");
    EXPECT_EQ(manager->GetPackage("main"), nullptr);
    EXPECT_EQ(manager->DefaultPackage(), nullptr);
    Expect(destroy, OperationStatus::Succeeded);
    // With no such package left, the returned operation has already failed and needs no frames.
    auto again = manager->DestroyPackageAsync("main");
    EXPECT_EQ(again->Status(), OperationStatus::Failed);
    EXPECT_EQ(again->Error(), "There is no package 'main' to destroy.");
}

TEST_F(PackageManagerTest, ADestroyedPackageStartsNothingMore) {
    const auto scheme = MakeScheme("xor");
    WriteSource(temp / "source", GameFiles());
    // Without a built-in copy, the manifest and the bundles can come only from the server folder.
    BuildVersion(temp / "source", temp / "server", "1.0", scheme);
    // The manager from SetUp has no remote source, so it is replaced by one that reads the built
    // server folder.
    NewRun(std::make_shared<LocalFileSource>(ServerDirectory()));
    auto package = OpenOnline(scheme, false);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    // Made while the package is still alive; the count of three shows there is work it could have
    // done.
    auto downloader = package->CreateDownloader(10, 3);
    ASSERT_EQ(downloader->TotalDownloadCount(), 3);
    Expect(manager->DestroyPackageAsync("main"), OperationStatus::Succeeded);

    // The downloader and the package outlive the destruction because the test holds them, but each
    // checks the package's state when asked to start something and fails at once.
    downloader->BeginDownload();
    EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
    EXPECT_EQ(downloader->Error(), "Package 'main' was destroyed.");
    auto update = package->UpdatePackageManifestAsync("1.0", 60);
    EXPECT_EQ(update->Error(), "Package 'main' was destroyed.");
    // Later frames must not bring the refused update back to life.
    driver.Step(3);
    EXPECT_EQ(update->Status(), OperationStatus::Failed);
}

TEST_F(PackageManagerTest, InitializingAgainAdvancesOperationsOnceAndAfterAnEngineReset) {
    const auto scheme = MakeScheme("xor");
    WriteSource(temp / "source", GameFiles());
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    manager->Initialize();  // a second time
    // Clears the engine's state, including the manager's place in the frame loop, while the
    // manager still counts itself as initialized.
    Zeltra::TestDriver::ResetEngineState();
    auto package = manager->CreatePackage("main");
    auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(scheme.decryption);
    auto initialize = package->InitializeAsync(OfflinePlayModeParameters{*builtin});
    // Frames run, but none of them reaches the manager, so the initialization stays where it was.
    driver.Step(3);
    EXPECT_EQ(initialize->Status(), OperationStatus::Processing) << "the reset removed the manager's update";
    // Shutdown followed by Initialize registers the update anew. It also drops the old packages,
    // which is why "main" can be created again below.
    manager->Shutdown();
    manager->Initialize();
    auto again = manager->CreatePackage("main");
    Expect(again->InitializeAsync(OfflinePlayModeParameters{*builtin}), OperationStatus::Succeeded);
}

TEST_F(PackageManagerTest, ACompletionMayShutTheManagerDownAndStartAfresh) {
    // The start sequence's retry: an awaiter resumed inside the manager's update shuts it down, initializes it
    // and opens the package again, while other operations of the old package are still queued.
    const auto scheme = MakeScheme("aes");
    WriteSource(temp / "source", GameFiles());
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    auto old = OpenOffline(scheme);
    // Version 9.9 was never built, so this update fails and its completion starts the retry.
    auto failing = old->UpdatePackageManifestAsync("9.9", 60);
    auto queued = old->UpdatePackageManifestAsync("1.0", 60);
    std::shared_ptr<AsyncOperation> reopened;
    bool queuedDoneFirst = false;  // the workers may finish the second update before the first one fails
    auto retry = [&]() -> Async::Task<> {
        co_await failing->WaitForCompletion();
        // Read before Shutdown, which ends the queued operation too: afterwards IsDone() would be
        // true in either case and could not tell the two apart.
        queuedDoneFirst = queued->IsDone();
        manager->Shutdown();
        manager->Initialize();
        auto fresh = manager->CreatePackage("main");
        auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(scheme.decryption);
        // Only started here; the test waits for it after the frame that resumed this coroutine has
        // returned.
        reopened = fresh->InitializeAsync(OfflinePlayModeParameters{*builtin});
    }();
    Await(failing);
    EXPECT_EQ(failing->Status(), OperationStatus::Failed);
    // Still null if the awaiter was not resumed by the time the failed update was done.
    ASSERT_NE(reopened, nullptr);
    Expect(reopened, OperationStatus::Succeeded);
    // Finished or cancelled, the queued update must end. If it was still running at the shutdown,
    // it reports that and the old package gets no version.
    Await(queued);
    if (!queuedDoneFirst) {
        EXPECT_THAT(queued->Error(), HasSubstr("shut down"));
        EXPECT_EQ(old->GetPackageVersion(), "");
    }
    // The name now belongs to the package created in the retry, though the test still holds the
    // old one.
    EXPECT_NE(manager->GetPackage("main"), old);
}

TEST_F(PackageManagerTest, ShutdownCancelsRunningOperationsAndResumesTheirAwaiters) {
    const auto scheme = MakeScheme("xor");
    WriteSource(temp / "source", GameFiles());
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    auto package = OpenOffline(scheme);
    auto update = package->UpdatePackageManifestAsync("1.0", 60);
    bool resumed = false;
    // Operation and flag are parameters, which the coroutine keeps in its frame, and the shared
    // pointer keeps the operation alive until the awaiter resumes.
    auto waiter = [](std::shared_ptr<AsyncOperation> operation, bool& flag) -> Async::Task<> {
        co_await operation->WaitForCompletion();
        flag = true;
    }(update, resumed);
    manager->Shutdown();
    // No frame has run since the update was started, so Shutdown itself resumed the awaiter before
    // returning.
    EXPECT_TRUE(resumed);
    EXPECT_EQ(update->Status(), OperationStatus::Failed);
    EXPECT_THAT(update->Error(), HasSubstr("shut down"));
    EXPECT_EQ(manager->GetPackage("main"), nullptr);
    // Gives work that was already on a worker the chance to come back; its result must be dropped.
    driver.Step(3);
    EXPECT_EQ(package->GetPackageVersion(), "") << "a cancelled update activates nothing";
}

}  // namespace
}  // namespace PackagesTest
