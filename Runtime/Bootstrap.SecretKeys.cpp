// Bootstrap's static key start-up hook.

#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/SecretKeys.h"

namespace Kelvane::Core {

// Bootstrap.cpp registers this for the AfterAssembliesLoaded stage, and being static it needs no
// Bootstrap instance. A missing resource is logged, not thrown, and then this call installs no
// key.
void Bootstrap::SetUpStaticSecretKey() {
    if (const auto key = Zeltra::Resources::LoadText(SecretKeys::StaticSecretKeyResource)) {
        SecretKeys::Install(Shadrel::KeyScope::Static, key->bytes());
    } else {
        Zeltra::Log::Error(std::string("从 Resources/") + SecretKeys::StaticSecretKeyResource + " 加载静态密钥失败");
    }
    Zeltra::Log::Info("设置静态密钥完成");
}

}  // namespace Kelvane::Core
