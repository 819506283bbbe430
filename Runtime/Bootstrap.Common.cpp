// Bootstrap's public static operations.

#include <array>

#include "Runtime/Bootstrap.h"

namespace Kelvane::Core {

namespace {
constexpr std::array<const char*, 7> StatusTexts{
    "正在初始化资源包...", "正在获取资源包版本...", "正在更新资源清单...", "正在检查需要下载的资源...",
    "正在下载资源...",     "资源包初始化完成",      "初始化失败",
};
constexpr std::array<const char*, 3> SceneLoadStatusTexts{"正在加载场景...", "场景加载完成", "场景加载失败"};
constexpr const char* UnknownStatus = "未知状态";

template <std::size_t N>
std::string TextOf(const std::array<const char*, N>& texts, std::int32_t status) {
    // The unsigned cast lets one comparison cover both ends: -1 turns into 4294967295, which is
    // above N - 1 and yields the unknown text.
    const auto index = static_cast<std::uint32_t>(status);
    return index <= N - 1 ? texts[index] : UnknownStatus;
}
}  // namespace

std::shared_ptr<IBootStages> Bootstrap::_stages;
bool Bootstrap::_gameStarted = false;

std::string Bootstrap::GetStatusText(Update::PackageInitializationStatus status) {
    return TextOf(StatusTexts, static_cast<std::int32_t>(status));
}

std::string Bootstrap::GetSceneLoadStatusText(Update::SceneLoadStatus status) {
    return TextOf(SceneLoadStatusTexts, static_cast<std::int32_t>(status));
}

std::shared_ptr<Packages::Package> Bootstrap::CreateOrGetPackage(const std::string& packageName) {
    auto& manager = Stages().PackageManager();
    auto package = manager.GetPackage(packageName);
    return package ? package : manager.CreatePackage(packageName);
}

void Bootstrap::SetStages(std::shared_ptr<IBootStages> stages) {
    _stages = std::move(stages);
    _gameStarted = false;
}

IBootStages& Bootstrap::Stages() {
    if (_stages) return *_stages;
    // The live component's freshness step; a settings-less default when the stages are needed before one lives.
    const auto live = Instance().Lock();
    _stages =
        live ? MakeBuiltInBootStages(std::chrono::seconds(live->versionFreshnessSeconds)) : MakeBuiltInBootStages();
    return *_stages;
}

}  // namespace Kelvane::Core
