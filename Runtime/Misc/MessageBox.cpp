/*
 * Shows modal dialogs cloned from one template and lets callers await the click. Show reuses a
 * pooled dialog or builds one; Init fills it, adds it to the active set and restarts its awaiter.
 * A click completes the awaiter through HandleEvent, then Close hides the dialog and pools or
 * destroys it. CloseAll and Dispose instead cancel the awaiters of unanswered dialogs. The
 * template, active set and pool are static and have no lock, so calls must stay on one thread.
 */
#include "Runtime/Misc/MessageBox.h"

#include <utility>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Objects/Object.h"
#include "Platform/Zeltra/Resources/Resources.h"

namespace Kelvane::Core::Misc {

namespace {
constexpr const char* TemplatePath = "Prefabs/MessageBox";
constexpr const char* MissingComponents =
    "MessageBox prefab is missing required components. Please check the prefab structure.";
}  // namespace

std::shared_ptr<Zeltra::Prefab> MessageBox::_template;
// Owns the shown dialogs, so one stays alive even if its caller stops waiting.
std::unordered_set<std::shared_ptr<MessageBox>> MessageBox::ActiveMessageBoxes;
std::vector<std::shared_ptr<MessageBox>> MessageBox::PooledMessageBoxes;

std::shared_ptr<Zeltra::Prefab> MessageBox::Template() {
    // A failed load leaves this null, so the next call tries again.
    if (!_template) {
        _template = Zeltra::Resources::LoadPrefab(TemplatePath);
        if (!_template) Zeltra::Log::Error("Failed to load MessageBox prefab from Resources/MessageBox");
    }
    return _template;
}

Async::Task<bool> MessageBox::Show(std::string title, std::string content, std::string ok, std::string no) {
    if (!Template()) {
        Zeltra::Log::Error("Cannot show MessageBox: Prefab is null");
        co_return false;
    }
    std::shared_ptr<MessageBox> box;
    try {
        if (PooledMessageBoxes.empty()) {
            box = Create(title, content, ok, no);
        } else {
            // The dialog leaves the pool before it is checked, so one that fails validation is not
            // offered again.
            box = std::move(PooledMessageBoxes.back());
            PooledMessageBoxes.pop_back();
            if (!box->ValidateAndCacheComponents()) throw InvalidOperationException(MissingComponents);
            // Texts and button states are set while the dialog is still hidden, so the previous
            // message does not flash up.
            box->Init(title, content, ok, no);
            box->Root->SetActive(true);
        }
    } catch (const std::exception& e) {
        Zeltra::Log::Error("Failed to create MessageBox: " + MessageOf(e));
        co_return false;
    }
    // The frame holds the dialog, so the awaited source outlives the await even if the dialog is destroyed.
    co_return co_await box->_awaiter.Task();
}

std::shared_ptr<MessageBox> MessageBox::Create(const std::string& title, const std::string& content,
                                               const std::string& ok, const std::string& no) {
    // Init cannot move into the constructor: it calls shared_from_this, which needs an owning
    // shared_ptr to exist already.
    auto box = std::make_shared<MessageBox>(ConstructToken{});
    box->Init(title, content, ok, no);
    return box;
}

MessageBox::MessageBox(ConstructToken) {
    _visible = true;
    const auto prefab = Template();
    if (!prefab) throw InvalidOperationException("MessageBox prefab is null. Cannot create MessageBox instance.");
    Root = Zeltra::Object::Instantiate(*prefab);
    Root->SetName("MessageBox");
    if (!ValidateAndCacheComponents()) {
        // The clone is never tracked or reused, so it does not stay in the scene.
        Zeltra::Object::Destroy(Root);
        throw InvalidOperationException(MissingComponents);
    }
    // The lambdas hold a raw this, so both listeners must be removed before the object dies. They
    // are added once and stay in place while the dialog is pooled.
    _okListener = _buttonOk->onClick().AddListener([this] { OnClickOk(); });
    _noListener = _buttonNo->onClick().AddListener([this] { OnClickNo(); });
}

MessageBox::~MessageBox() {
    // A dialog dropped without Destroy stays hidden in the scene; its buttons must not call back into it.
    if (_buttonOk) _buttonOk->onClick().RemoveListener(_okListener);
    if (_buttonNo) _buttonNo->onClick().RemoveListener(_noListener);
}

// Looks up only handles not yet assigned, then tests the required ones, so a pooled dialog is
// checked again on reuse. Problems are logged and returned as false, not raised.
bool MessageBox::ValidateAndCacheComponents() {
    try {
        if (!_title.IsAssigned()) _title = GetComponent<Zeltra::Text>("Title");
        if (!_content.IsAssigned()) _content = GetComponent<Zeltra::Text>("Content/Text");
        if (!_textOk.IsAssigned()) _textOk = GetComponent<Zeltra::Text>("Buttons/Ok/Text");
        if (!_textNo.IsAssigned()) _textNo = GetComponent<Zeltra::Text>("Buttons/No/Text");
        if (!_buttonOk.IsAssigned()) _buttonOk = GetComponent<Zeltra::Button>("Buttons/Ok");
        if (!_buttonNo.IsAssigned()) _buttonNo = GetComponent<Zeltra::Button>("Buttons/No");
        // The canvas group is optional in the prefab: it is added when absent and left out of the
        // check below.
        if (!_canvasGroup.IsAssigned()) {
            _canvasGroup = Root->GetComponent<Zeltra::CanvasGroup>();
            if (!_canvasGroup) _canvasGroup = Root->AddComponent<Zeltra::CanvasGroup>();
        }
        if (!_title || !_content || !_textOk || !_textNo || !_buttonOk || !_buttonNo) {
            Zeltra::Log::Error("MessageBox prefab is missing required components");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        Zeltra::Log::Error("Failed to validate MessageBox components: " + MessageOf(e));
        return false;
    }
}

// Paths are relative to Root. A missing root or child, or an exception, gives an empty handle,
// which the caller's check then reports.
template <typename T>
Zeltra::Handle<T> MessageBox::GetComponent(const std::string& path) {
    if (!Root.IsAssigned()) return {};
    try {
        const auto child = Root->Find(path);
        if (!child) return {};
        return child->template GetComponent<T>();
    } catch (const std::exception& e) {
        Zeltra::Log::Error("Failed to get component at path '" + path + "': " + MessageOf(e));
        return {};
    }
}

void MessageBox::Init(const std::string& title, const std::string& content, const std::string& ok,
                      const std::string& no) {
    if (!_title || !_content) {
        Zeltra::Log::Error("Cannot initialize MessageBox: missing components");
        return;
    }
    _title->SetText(title);
    _content->SetText(content);
    // Two empty captions give a single "OK"; an empty ok with no = "Cancel" gives only the No
    // button.
    const std::string okCaption = ok.empty() && no.empty() ? std::string("OK") : ok;
    const auto showButton = [](Zeltra::Handle<Zeltra::Button>& button, Zeltra::Handle<Zeltra::Text>& label,
                               const std::string& caption) {
        if (caption.empty()) {
            if (button) button->GetGameObject()->SetActive(false);
            return;
        }
        // A pooled dialog may have had this button hidden by its previous show, so it is switched
        // on again.
        if (button) button->GetGameObject()->SetActive(true);
        if (label) label->SetText(caption);
    };
    showButton(_buttonOk, _textOk, okCaption);
    showButton(_buttonNo, _textNo, no);
    ActiveMessageBoxes.insert(shared_from_this());
    _visible = true;
    _isProcessingEvent = false;
    // Must run before Show calls Task(), which binds to the current version of the awaiter.
    _awaiter.Reset();
    Root->SetLocalScale(InitialScale);
    Zeltra::GameObject::DontDestroyOnLoad(Root);
}

void MessageBox::OnClickOk() { HandleEvent(true); }

void MessageBox::OnClickNo() { HandleEvent(false); }

void MessageBox::HandleEvent(bool isOk) {
    // Drops further clicks, on either button, until Init clears the flag for the next show.
    if (_isProcessingEvent) return;
    _isProcessingEvent = true;
    const auto self = shared_from_this();  // the caller's continuation runs inside TrySetResult
    // The caller resumes before Close, while this dialog is still active and outside the pool, so
    // a nested Show gets a different one. If the awaiter was already cancelled, closing is left to
    // the code that cancelled it.
    if (_awaiter.TrySetResult(isOk)) Close();
}

void MessageBox::Close() {
    // Makes a second close harmless, for example when the resumed caller ran CloseAll; otherwise
    // the dialog could enter the pool twice.
    if (!_visible) return;
    // Erasing from the active set may drop the last other owner, so this reference keeps the
    // object alive to the end.
    const auto self = shared_from_this();
    Hide();
    ActiveMessageBoxes.erase(self);
    // With ten dialogs already pooled, the next one closed is destroyed.
    if (PooledMessageBoxes.size() < MaxPoolSize) {
        PooledMessageBoxes.push_back(self);
    } else {
        Destroy();
    }
}

void MessageBox::Hide() {
    if (Root) Root->SetActive(false);
    _visible = false;
}

void MessageBox::CancelTask() {
    if (!_awaiter.IsCompleted()) _awaiter.TrySetCanceled();
}

void MessageBox::CancelAndClose() {
    // Cancelling first keeps a dialog with a waiting caller out of the pool.
    CancelTask();
    Close();
}

void MessageBox::Destroy() {
    CancelTask();
    // Listeners go while the button handles are still set; clearing the handles afterwards leaves
    // the destructor nothing to remove.
    if (_buttonOk) _buttonOk->onClick().RemoveListener(_okListener);
    if (_buttonNo) _buttonNo->onClick().RemoveListener(_noListener);
    _title = {};
    _content = {};
    _textOk = {};
    _textNo = {};
    _buttonOk = {};
    _buttonNo = {};
    _canvasGroup = {};
    if (Root) Zeltra::Object::Destroy(Root);
    Root = {};
}

void MessageBox::CloseAll() {
    // Close erases from the set, so a copy is walked. Dialogs opened by resumed callers are not in
    // it and stay open.
    const std::vector<std::shared_ptr<MessageBox>> shown(ActiveMessageBoxes.begin(), ActiveMessageBoxes.end());
    for (const auto& box : shown) box->CancelAndClose();
}

void MessageBox::Dispose() {
    // The pool is emptied first, so callers resumed below cannot be handed a dialog that is about
    // to be destroyed.
    while (!PooledMessageBoxes.empty()) {
        const auto box = std::move(PooledMessageBoxes.back());
        PooledMessageBoxes.pop_back();
        box->Destroy();
    }
    // Cancelling resumes awaiting callers inline, and they may show dialogs again: walk a copy.
    const std::vector<std::shared_ptr<MessageBox>> shown(ActiveMessageBoxes.begin(), ActiveMessageBoxes.end());
    for (const auto& box : shown) {
        box->CancelTask();
        // Destroy is used instead of Close so that these dialogs do not return to the pool.
        box->Destroy();
    }
    // Erases only the copied dialogs; any that resumed callers have shown since stay tracked.
    for (const auto& box : shown) ActiveMessageBoxes.erase(box);
}

void MessageBox::ReleaseTemplate() { _template.reset(); }

int MessageBox::ActiveCount() { return static_cast<int>(ActiveMessageBoxes.size()); }

int MessageBox::PooledCount() { return static_cast<int>(PooledMessageBoxes.size()); }

}  // namespace Kelvane::Core::Misc
