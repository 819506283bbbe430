#include "tests/Support/NginxServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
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

bool Secure(const NginxOptions& options) { return !options.certificate.empty() && !options.key.empty(); }

std::string Listen(const NginxOptions& options, int port) {
    std::string listen = options.address + ":" + std::to_string(port);
    if (Secure(options)) listen += " ssl";
    if (options.http2 && Secure(options)) listen += " http2";  // plain HTTP stays HTTP/1.1
    return listen;
}

std::string Configuration(const std::filesystem::path& directory, const std::filesystem::path& root,
                          const NginxOptions& options, int port) {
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
         << "  access_log " << in("access.log") << " kelvane;\n"
         << "  log_format connections '$connection $server_protocol';\n"
         << "  access_log " << in("connections.log") << " connections;\n"
         << "  client_body_temp_path " << in("client_body") << ";\n"
         << "  proxy_temp_path " << in("proxy") << ";\n"
         << "  fastcgi_temp_path " << in("fastcgi") << ";\n"
         << "  uwsgi_temp_path " << in("uwsgi") << ";\n"
         << "  scgi_temp_path " << in("scgi") << ";\n"
         << "  default_type application/octet-stream;\n"
         << "  sendfile on;\n"
         << "  keepalive_requests 10000;\n"
         << "  server {\n"
         << "    listen " << Listen(options, port) << ";\n"
         << (Secure(options) ? "    ssl_certificate " + options.certificate.string() + ";\n    ssl_certificate_key " +
                                   options.key.string() + ";\n"
                             : std::string())
         << "    root " << std::filesystem::absolute(root).string() << ";\n"
         << "    location / { }\n"
         << "    location /slow/ { alias " << std::filesystem::absolute(root).string() << "/; limit_rate "
         << options.slowBytesPerSecond << "; }\n"
         << "  }\n"
         << "}\n";
    return text.str();
}

}  // namespace

bool NginxServer::Available() { return ::access(kNginx, X_OK) == 0; }

NginxServer::NginxServer(const std::filesystem::path& root) : NginxServer(root, NginxOptions{}) {}

NginxServer::NginxServer(const std::filesystem::path& root, NginxOptions options)
    : _root(root), _options(std::move(options)) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        _port = UnusedLoopbackPort();
        if (Start()) return;
    }
    throw std::runtime_error("nginx did not start: " + ErrorLog());
}

NginxServer::~NginxServer() { Stop(SIGQUIT); }

void NginxServer::Stop(int signal) {
    if (_pid <= 0) return;
    ::kill(_pid, signal);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
}

void NginxServer::KillAndRestart() {
    Stop(SIGKILL);
    std::filesystem::remove(_directory / "nginx.pid");
    if (!Start()) throw std::runtime_error("nginx did not start again: " + ErrorLog());
}

bool NginxServer::Start() {
    const auto config = _directory / "nginx.conf";
    std::filesystem::remove(_directory / "nginx.pid");
    std::ofstream(config) << Configuration(_directory.path(), _root, _options, _port);
    const auto prefix = _directory.path().string() + "/";
    const auto errorLog = (_directory / "error.log").string();
    const auto configPath = config.string();
    std::vector<std::string> arguments = _options.launchPrefix;
    arguments.insert(arguments.end(), {kNginx, "-p", prefix, "-e", errorLog, "-c", configPath});
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&_pid, argv.front(), nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("could not run nginx");
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {  // exited: most likely the port was taken
            _pid = -1;
            return false;
        }
        if (Ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
    return false;
}

// On loopback: it accepts connections. Elsewhere (another namespace): it wrote its pid file, which it does once
// its sockets listen.
bool NginxServer::Ready() const {
    if (_options.launchPrefix.empty() && _options.address == "127.0.0.1") return AcceptsConnections(_port);
    std::ifstream pid(_directory / "nginx.pid");
    long value = 0;
    return static_cast<bool>(pid >> value) && value > 0;
}

std::string NginxServer::Url(std::string_view path) const {
    return std::string(Secure(_options) ? "https://" : "http://") + _options.address + ":" + std::to_string(_port) +
           "/" + std::string(path);
}

std::string NginxServer::SlowUrl(std::string_view path) const { return Url("slow/" + std::string(path)); }

std::vector<std::string> NginxServer::AccessLog() const {
    std::vector<std::string> lines;
    std::ifstream in(_directory / "access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t NginxServer::ConnectionCount() const {
    std::set<std::string> connections;
    std::ifstream in(_directory / "connections.log");
    for (std::string connection, protocol; in >> connection >> protocol;) connections.insert(connection);
    return connections.size();
}

std::vector<std::string> NginxServer::Protocols() const {
    std::vector<std::string> protocols;
    std::ifstream in(_directory / "connections.log");
    for (std::string connection, protocol; in >> connection >> protocol;) protocols.push_back(protocol);
    return protocols;
}

std::string NginxServer::ErrorLog() const {
    std::ifstream in(_directory / "error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace Kelvane::Testing
