#pragma once
// The application's CDN configuration component: derives the URL of the game's content-delivery bucket from the
// running platform and the build version and reports it in the log when created. It writes nothing into the boot
// component, whose host settings stay its own. It also installs the built-in static key at start-up.

#include <string>

#include "Platform/Zeltra/Objects/ScriptComponent.h"

class BootstrapZeltraCDNConfig : public Zeltra::ScriptComponent {
public:
    // Settings. bucketId and cdnApiHost are deployment values: the defaults are placeholders to be replaced per
    // deployment (docs/Launcher.md).
    std::string bucketId = "00000000-0000-0000-0000-000000000000";
    std::string buildVersion = "251014808";
    // The CDN's client API host, always addressed over HTTPS.
    std::string cdnApiHost = "cdn.example.com";

    void Awake() override;

    // The CDN URL for the running platform (public for tests and tools; the component itself only logs it).
    std::string GetHostServerURL() const;

private:
    // The engine's after-assemblies-loaded start-up hook.
    static void SetUpStaticSecretKey();
    static const bool _staticSecretKeyHook;
};
