#include "tests/Support/NginxServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/Support/LoopbackPort.h"

extern char** environ;

namespace Kelvane::Testing {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr int kStartAttempts = 3;  // the free port can be taken between choosing and binding it
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr long kSlowBytesPerSecond = 32L << 20;

// The site of the plain constructor: the directory, and a slow copy of it.
std::string DirectorySite(const std::filesystem::path& root, const std::filesystem::path& directory) {
    std::ostringstream text;
    text << "  access_log " << (directory / "access.log").string() << " kelvane;\n"
         << "  sendfile on;\n"
         << "  keepalive_requests 10000;\n"
         << "  server {\n"
         << "    listen @LISTEN@;\n"
         << "    root " << std::filesystem::absolute(root).string() << ";\n"
         << "    location / { }\n"
         << "    location /slow/ { alias " << std::filesystem::absolute(root).string() << "/; limit_rate "
         << kSlowBytesPerSecond << "; }\n"
         << "  }\n";
    return text.str();
}

std::string Filled(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
        const auto placeholder = "@" + name + "@";
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
            text.replace(at, placeholder.size(), value);
    }
    return text;
}

std::string Configuration(const std::filesystem::path& directory, const std::string& site) {
    const auto in = [&](const char* name) { return (directory / name).string(); };
    std::ostringstream text;
    text << "daemon off;\n"
         << "master_process off;\n"
         << "worker_processes 1;\n"
         << "pid " << in("nginx.pid") << ";\n"
         << "error_log " << in("error.log") << " warn;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n"
         << "  log_format kelvane '$request_method $uri $status $body_bytes_sent \"$http_range\"';\n"
         << "  log_format kelvane_site '$request_method $request_uri $status $body_bytes_sent \"$http_range\" "
            "$upstream_cache_status';\n"
         << "  client_body_temp_path " << in("client_body") << ";\n"
         << "  proxy_temp_path " << in("proxy") << ";\n"
         << "  fastcgi_temp_path " << in("fastcgi") << ";\n"
         << "  uwsgi_temp_path " << in("uwsgi") << ";\n"
         << "  scgi_temp_path " << in("scgi") << ";\n"
         << "  default_type application/octet-stream;\n"
         << site << "}\n";
    return text.str();
}

}  // namespace

bool NginxServer::Available() { return ::access(kNginx, X_OK) == 0; }

NginxServer::NginxServer(const std::filesystem::path& root) : _site(DirectorySite(root, _directory.path())) {
    if (!Start()) throw std::runtime_error("nginx did not start: " + ErrorLog());
}

NginxServer::NginxServer(const NginxSite& site) {
    std::ifstream in(site.templateFile);
    if (!in) throw std::runtime_error("cannot read the nginx site template " + site.templateFile.string());
    auto values = site.values;
    values.emplace("DIRECTORY", _directory.path().string());
    _site = "  access_log " + (_directory / "access.log").string() + " kelvane_site;\n" +
            Filled(std::string(std::istreambuf_iterator<char>(in), {}), values);
    std::smatch unfilled;
    for (auto from = _site.cbegin(); std::regex_search(from, _site.cend(), unfilled, std::regex("@[A-Z_]+@"));
         from = unfilled[0].second) {
        if (unfilled[0] != "@LISTEN@")
            throw std::runtime_error("the nginx site template " + site.templateFile.string() + " has " +
                                     unfilled[0].str() + " left unfilled");
    }
    if (!Start()) throw std::runtime_error("nginx did not start: " + ErrorLog());
}

NginxServer::~NginxServer() {
    if (_pid <= 0) return;
    ::kill(_pid, SIGQUIT);
    int status = 0;
    ::waitpid(_pid, &status, 0);
}

void NginxServer::Halt() {
    if (_pid <= 0) return;
    ::kill(_pid, SIGTERM);  // fast shutdown: open connections close
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
}

void NginxServer::Resume() {
    if (_pid > 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!Spawn()) {  // the port may still be held by a closing connection for a moment
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("nginx did not start again: " + ErrorLog());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A free port, taken by nginx; the port can be taken by another process between choosing and binding it.
bool NginxServer::Start() {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        _port = UnusedLoopbackPort();
        if (Spawn()) return true;
    }
    return false;
}

bool NginxServer::Spawn() {
    const auto config = _directory / "nginx.conf";
    std::map<std::string, std::string> listen{{"LISTEN", "127.0.0.1:" + std::to_string(_port)}};
    std::ofstream(config) << Configuration(_directory.path(), Filled(_site, listen));
    const auto prefix = _directory.path().string() + "/";
    const auto errorLog = (_directory / "error.log").string();
    const auto configPath = config.string();
    std::vector<std::string> arguments{kNginx, "-p", prefix, "-e", errorLog, "-c", configPath};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&_pid, kNginx, nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("could not run nginx");
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {  // exited: most likely the port was taken
            _pid = -1;
            return false;
        }
        if (AcceptsConnections(_port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
    return false;
}

std::string NginxServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + "/" + std::string(path);
}

std::string NginxServer::SlowUrl(std::string_view path) const { return Url("slow/" + std::string(path)); }

std::vector<std::string> NginxServer::AccessLog() const {
    std::vector<std::string> lines;
    std::ifstream in(_directory / "access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string NginxServer::ErrorLog() const {
    std::ifstream in(_directory / "error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace Kelvane::Testing
