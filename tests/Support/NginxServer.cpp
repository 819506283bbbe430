#include "tests/Support/NginxServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <regex>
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

// The site of the directory constructors: the directory, and a slow copy of it.
std::string DirectorySite(const std::filesystem::path& root, const std::filesystem::path& directory,
                          const NginxOptions& options) {
    // fastopen: a client with the server's TCP Fast Open cookie sends its ClientHello in the SYN (the link's
    // namespaces allow it; elsewhere the kernel makes the ordinary handshake).
    std::string listen = "@LISTEN@ fastopen=256";
    if (Secure(options)) listen += " ssl";
    if (options.http2 && Secure(options)) listen += " http2";  // plain HTTP stays HTTP/1.1
    std::ostringstream text;
    text << "  access_log " << (directory / "access.log").string() << " kelvane;\n"
         << "  sendfile on;\n"
         << "  keepalive_requests 10000;\n"
         << "  server {\n"
         << "    listen " << listen
         << ";\n"
         // TLS 1.3 (a one-round-trip handshake): nginx 1.22 offers only up to TLS 1.2 unless told.
         << (Secure(options) ? "    ssl_certificate " + options.certificate.string() + ";\n    ssl_certificate_key " +
                                   options.key.string() + ";\n    ssl_protocols TLSv1.2 TLSv1.3;\n"
                             : std::string())
         << "    root " << std::filesystem::absolute(root).string() << ";\n"
         << "    location / { }\n"
         << "    location /slow/ { alias " << std::filesystem::absolute(root).string() << "/; limit_rate "
         << options.slowBytesPerSecond << "; }\n"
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
         << "  log_format connections '$connection $server_protocol $ssl_protocol';\n"
         << "  access_log " << in("connections.log") << " connections;\n"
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

NginxServer::NginxServer(const std::filesystem::path& root) : NginxServer(root, NginxOptions{}) {}

NginxServer::NginxServer(const std::filesystem::path& root, NginxOptions options)
    : _options(std::move(options)), _site(DirectorySite(root, _directory.path(), _options)) {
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
    if (!Spawn()) throw std::runtime_error("nginx did not start again: " + ErrorLog());
}

void NginxServer::Halt() { Stop(SIGTERM); }  // fast shutdown: open connections close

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
    std::filesystem::remove(_directory / "nginx.pid");
    std::map<std::string, std::string> listen{{"LISTEN", _options.address + ":" + std::to_string(_port)}};
    std::ofstream(config) << Configuration(_directory.path(), Filled(_site, listen));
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

// nginx logs a request when it finishes it, so the line can appear shortly after the client has
// the whole body.
std::vector<std::string> NginxServer::AccessLog() const {
    std::vector<std::string> lines;
    std::ifstream in(_directory / "access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

namespace {

// connections.log: "<connection> <protocol> <TLS version, or ->" a request.
std::vector<std::array<std::string, 3>> ConnectionLines(const std::filesystem::path& directory) {
    std::vector<std::array<std::string, 3>> lines;
    std::ifstream in(directory / "connections.log");
    for (std::array<std::string, 3> fields; in >> fields[0] >> fields[1] >> fields[2];) lines.push_back(fields);
    return lines;
}

}  // namespace

std::size_t NginxServer::ConnectionCount() const {
    std::set<std::string> connections;
    for (const auto& line : ConnectionLines(_directory.path())) connections.insert(line[0]);
    return connections.size();
}

std::vector<std::string> NginxServer::Protocols() const {
    std::vector<std::string> protocols;
    for (const auto& line : ConnectionLines(_directory.path())) protocols.push_back(line[1]);
    return protocols;
}

std::vector<std::string> NginxServer::TlsVersions() const {
    std::vector<std::string> versions;
    for (const auto& line : ConnectionLines(_directory.path())) versions.push_back(line[2]);
    return versions;
}

std::string NginxServer::ErrorLog() const {
    std::ifstream in(_directory / "error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace Kelvane::Testing
