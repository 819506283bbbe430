#include "Assets/Scripts/BootstrapZeltraCDNConfig.h"

#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Objects/Object.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Platform/Zeltra/Engine/RuntimeInitialize.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/SecretKeys.h"

namespace {

// Each folder starts and ends with a slash, so the build version can be appended directly;
// platforms without their own case use the PC folder.
const char* FolderOf(Zeltra::RuntimePlatform platform) {
    switch (platform) {
        case Zeltra::RuntimePlatform::Android: return "/Android/main/";
        case Zeltra::RuntimePlatform::IPhonePlayer: return "/IPhone/main/";
        case Zeltra::RuntimePlatform::WebGLPlayer: return "/WebGL/main/";
        default: return "/PC/main/";
    }
}

}  // namespace

// The value carries no information; initializing it is what runs the registration.
const bool BootstrapZeltraCDNConfig::_staticSecretKeyHook = [] {
    Zeltra::RuntimeInitialize::Register(Zeltra::RuntimeInitializeStage::AfterAssembliesLoaded,
                                        "BootstrapZeltraCDNConfig.SetUpStaticSecretKey",
                                        [] { SetUpStaticSecretKey(); });
    return true;
}();

void BootstrapZeltraCDNConfig::Awake() {
    // Bootstrap is only checked for presence; without it the address is not logged, though
    // GetHostServerURL still works.
    if (!Zeltra::Object::FindObjectOfType<Kelvane::Core::Bootstrap>()) {
        Zeltra::Log::Error("[BootstrapZeltraCDNConfig] 未找到Bootstrap组件！");
        return;
    }
    Zeltra::Log::Info("[BootstrapZeltraCDNConfig] Zeltra CDN地址已设置: " + GetHostServerURL());
}

std::string BootstrapZeltraCDNConfig::GetHostServerURL() const {
    return "https://" + cdnApiHost + "/client_api/v1/buckets/" + bucketId +
           "/entry_by_path/content/?path=" + FolderOf(Zeltra::Application::platform()) + buildVersion;
}

void BootstrapZeltraCDNConfig::SetUpStaticSecretKey() {
    using Kelvane::Core::SecretKeys::StaticSecretKeyResource;
    const auto key = Zeltra::Resources::LoadText(StaticSecretKeyResource);
    // A failed load is logged and returns before Install, so no key is installed from here.
    if (!key) {
        Zeltra::Log::Error(std::string("Failed to load static secret key from Resources/") + StaticSecretKeyResource);
        return;
    }
    Kelvane::Core::SecretKeys::Install(Kelvane::Shadrel::KeyScope::Static, key->bytes());
}
