#pragma once
// The launcher's modal dialog: a title, a message and up to two buttons, whose answer the caller awaits.
// Dialogs are clones of the built-in template "Prefabs/MessageBox", kept in a small pool when closed.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Async/CompletionCore.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/ValueTask.h"
#include "Platform/Async/ValueTaskSource.h"
#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Widgets/CanvasGroup.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Objects/Handle.h"
#include "Platform/Zeltra/Scenes/Prefab.h"
#include "Platform/Zeltra/Widgets/Text.h"
#include "Platform/Zeltra/Objects/Vector3.h"

namespace Kelvane::Core::Misc {

class MessageBox : public std::enable_shared_from_this<MessageBox> {
public:
    // The reusable completion source of one dialog; each show starts a new version of it.
    class MessageBoxAwaiter final : public Async::IValueTaskSource<bool> {
    public:
        bool GetResult(std::uint16_t token) override { return _core.GetResult(token); }
        Async::TaskStatus GetStatus(std::uint16_t token) const override { return _core.GetStatus(token); }
        Async::TaskStatus UnsafeGetStatus() const { return _core.UnsafeGetStatus(); }
        void OnCompleted(std::coroutine_handle<> continuation, std::uint16_t token) override {
            _core.OnCompleted(continuation, token);
        }
        void ForgetContinuation(std::coroutine_handle<> continuation, std::uint16_t token) noexcept override {
            _core.ForgetContinuation(continuation, token);
        }

        // The end of the current show without its answer (the untyped view of the same source).
        Async::ValueTask<> UntypedTask() { return Async::ValueTask<>(_untyped, _core.Version()); }

        // The answer of the current show, bound to the current version.
        Async::ValueTask<bool> Task() { return Async::ValueTask<bool>(*this, _core.Version()); }
        bool TrySetResult(bool result) { return _core.TrySetResult(result); }
        void TrySetCanceled() { _core.TrySetCanceled(); }
        bool IsCompleted() const { return _core.UnsafeGetStatus() != Async::TaskStatus::Pending; }
        void Reset() { _core.Reset(); }

    private:
        class UntypedSource final : public Async::IValueTaskSource<void> {
        public:
            explicit UntypedSource(Async::CompletionCore<bool>& core) : _core(core) {}
            void GetResult(std::uint16_t token) override { static_cast<void>(_core.GetResult(token)); }
            Async::TaskStatus GetStatus(std::uint16_t token) const override { return _core.GetStatus(token); }
            void OnCompleted(std::coroutine_handle<> continuation, std::uint16_t token) override {
                _core.OnCompleted(continuation, token);
            }
            void ForgetContinuation(std::coroutine_handle<> continuation, std::uint16_t token) noexcept override {
                _core.ForgetContinuation(continuation, token);
            }

        private:
            Async::CompletionCore<bool>& _core;
        };

        Async::CompletionCore<bool> _core;
        UntypedSource _untyped{_core};
    };

    static constexpr std::size_t MaxPoolSize = 10;
    static constexpr Zeltra::Vector3 InitialScale{0.9F, 0.9F, 0.9F};

    // Shows a dialog; true when OK is clicked, false when No is clicked or when no dialog could be built.
    // An empty caption hides its button (both empty: one button "OK"). The await raises
    // OperationCanceledException when CloseAll or Dispose cancels the dialog before an answer.
    static Async::Task<bool> Show(std::string title, std::string content, std::string ok, std::string no = {});

    // Cancels every shown dialog without an answer and closes all shown dialogs.
    static void CloseAll();
    // Destroys every pooled and shown dialog (shown ones without an answer are cancelled first).
    static void Dispose();
    // Forgets the cached template, so that the next show loads it again from the built-in resources.
    static void ReleaseTemplate();

    static int ActiveCount();
    static int PooledCount();

    // Built only through Create (the token is private).
    struct ConstructToken {
        explicit ConstructToken() = default;
    };
    explicit MessageBox(ConstructToken);
    ~MessageBox();
    MessageBox(const MessageBox&) = delete;
    MessageBox& operator=(const MessageBox&) = delete;

private:
    static std::shared_ptr<Zeltra::Prefab> Template();
    // A new dialog cloned from the template and shown with the four texts.
    static std::shared_ptr<MessageBox> Create(const std::string& title, const std::string& content,
                                              const std::string& ok, const std::string& no);

    bool ValidateAndCacheComponents();
    template <typename T>
    Zeltra::Handle<T> GetComponent(const std::string& path);
    void Init(const std::string& title, const std::string& content, const std::string& ok, const std::string& no);
    void OnClickOk();
    void OnClickNo();
    void HandleEvent(bool isOk);
    void Close();
    void CancelAndClose();
    void CancelTask();
    void Hide();
    void Destroy();

    Zeltra::Handle<Zeltra::Text> _content;
    Zeltra::Handle<Zeltra::Text> _textNo;
    Zeltra::Handle<Zeltra::Text> _textOk;
    Zeltra::Handle<Zeltra::Text> _title;
    Zeltra::Handle<Zeltra::Button> _buttonOk;
    Zeltra::Handle<Zeltra::Button> _buttonNo;
    Zeltra::Handle<Zeltra::CanvasGroup> _canvasGroup;
    bool _visible = true;
    bool _isProcessingEvent = false;
    MessageBoxAwaiter _awaiter;
    Zeltra::Handle<Zeltra::GameObject> Root;
    Zeltra::ListenerId _okListener{};
    Zeltra::ListenerId _noListener{};

    static std::shared_ptr<Zeltra::Prefab> _template;
    static std::unordered_set<std::shared_ptr<MessageBox>> ActiveMessageBoxes;
    static std::vector<std::shared_ptr<MessageBox>> PooledMessageBoxes;
};

}  // namespace Kelvane::Core::Misc
