#include "Platform/Packages/HttpRemoteFileSource.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>

#include "Platform/Async/Exceptions.h"
#include "Platform/Net/HttpClient.h"

namespace Kelvane::Packages {

namespace {

// How often the owner thread hands the client's results over while transfers run (the client has no wake-up).
constexpr auto PumpInterval = std::chrono::milliseconds(2);

struct PendingFetch {
    std::string url;
    int timeoutSeconds = 0;
    std::promise<std::vector<std::uint8_t>> answer;

    void Answer(Net::FetchResult result) {
        if (!result.succeeded) {
            answer.set_exception(std::make_exception_ptr(IOException(std::move(result.error))));
            return;
        }
        answer.set_value(std::vector<std::uint8_t>(result.body.begin(), result.body.end()));
    }
    void Refuse(std::exception_ptr error) { answer.set_exception(std::move(error)); }
};

using Queue = std::deque<std::shared_ptr<PendingFetch>>;

}  // namespace

struct HttpRemoteFileSource::Channel {
    std::mutex mutex;
    std::condition_variable wake;  // the owner thread: new requests, or closed
    Queue requests;
    bool closed = false;
    std::string brokenBecause;  // why the client could not run; empty when closed on purpose

    // Under the lock.
    std::exception_ptr Refusal(const std::string& url) const {
        if (!brokenBecause.empty())
            return std::make_exception_ptr(
                IOException(fmt::format("{} cannot be fetched: {}", url, brokenBecause)));
        return std::make_exception_ptr(
            OperationCanceledException(fmt::format("The remote file source was closed before {} was fetched.", url)));
    }

    // Ends the channel: nothing more is taken, and what waits in the queue is refused.
    void Close(std::string reason) {
        Queue refused;
        std::vector<std::exception_ptr> errors;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            closed = true;
            brokenBecause = std::move(reason);
            refused.swap(requests);
            for (const auto& pending : refused) errors.push_back(Refusal(pending->url));
        }
        wake.notify_all();
        for (std::size_t i = 0; i < refused.size(); ++i) refused[i]->Refuse(errors[i]);
    }
};

HttpRemoteFileSource::HttpRemoteFileSource(Net::HttpSettings settings)
    : _channel(std::make_shared<Channel>()), _owner([settings, channel = _channel] {
          try {
              RunClient(settings, channel);
          } catch (const std::exception& error) {
              channel->Close("the HTTP client failed: " + MessageOf(error));
          }
      }) {}

HttpRemoteFileSource::~HttpRemoteFileSource() {
    Close();
    _owner.join();
}

void HttpRemoteFileSource::Close() { _channel->Close({}); }

std::vector<std::uint8_t> HttpRemoteFileSource::Fetch(const std::string& url, int timeoutSeconds) const {
    auto pending = std::make_shared<PendingFetch>();
    pending->url = url;
    pending->timeoutSeconds = timeoutSeconds;
    auto answer = pending->answer.get_future();
    {
        std::lock_guard lock(_channel->mutex);
        if (_channel->closed) std::rethrow_exception(_channel->Refusal(url));
        _channel->requests.push_back(std::move(pending));
    }
    _channel->wake.notify_all();
    return answer.get();
}

void HttpRemoteFileSource::Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done) const {
    RemoteFetchResult result;
    try {
        result.bytes = Fetch(url, timeoutSeconds);
        result.succeeded = true;
    } catch (const std::exception& error) {
        result.error = MessageOf(error);
    }
    done(std::move(result));
}

void HttpRemoteFileSource::RunClient(const Net::HttpSettings& settings, const std::shared_ptr<Channel>& channel) {
    Net::HttpClient client(settings);
    std::set<std::shared_ptr<PendingFetch>> running;
    while (true) {
        Queue incoming;
        {
            std::unique_lock lock(channel->mutex);
            const auto woken = [&] { return channel->closed || !channel->requests.empty(); };
            if (running.empty()) {
                channel->wake.wait(lock, woken);
            } else {
                channel->wake.wait_for(lock, PumpInterval, woken);
            }
            if (channel->closed) break;
            incoming.swap(channel->requests);
        }
        for (auto& pending : incoming) {
            try {
                client.Fetch(Net::MemoryRequest{pending->url, pending->timeoutSeconds},
                             [pending, &running](Net::FetchResult result) {
                                 running.erase(pending);
                                 pending->Answer(std::move(result));
                             });
                running.insert(pending);
            } catch (const std::exception& error) {
                pending->Refuse(std::make_exception_ptr(
                    IOException(fmt::format("{} cannot be fetched: {}", pending->url, MessageOf(error)))));
            }
        }
        client.Update();
    }
    client.CancelAll();
    std::lock_guard lock(channel->mutex);
    for (const auto& pending : running) pending->Refuse(channel->Refusal(pending->url));
}

}  // namespace Kelvane::Packages
