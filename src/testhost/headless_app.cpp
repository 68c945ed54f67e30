/*
 * Implements the test host's application: an event queue per event-stream reader, a window that
 * only records flags, and an AppHandle that fans events out, answers dialogs from a script and
 * reports on stderr what a desktop would otherwise do. HeadlessApp::emit turns each event into one
 * JSON line and pushes it into every queue registered by subscribe, where EventQueue::pop hands it
 * to a reader, and close_streams wakes and ends all readers. Dialog calls take the next scripted
 * answer from a deque shared under mutex_, print the request on stderr and hand the answer to the
 * caller's callback before returning.
 */
#include "testhost/headless_app.h"

#include <cstdio>

#include "commands/result_dto.h"

namespace vexa::testhost {

void EventQueue::push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    // Once closed, a queue drops every further line.
    if (closed_) return;
    lines_.push_back(std::move(line));
  }
  // Notifying after the lock is released lets the woken reader take the mutex at once; one waiter
  // is enough because one line was added.
  ready_.notify_one();
}

std::optional<std::string> EventQueue::pop(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // Wakes on a line, on close, or when `wait` runs out; a closed queue still yields its remaining
  // lines before pop starts returning nullopt.
  ready_.wait_for(lock, wait, [&] { return !lines_.empty() || closed_; });
  // Empty here means either a timeout or a drained closed queue; the caller tells them apart with
  // closed().
  if (lines_.empty()) return std::nullopt;
  auto line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

bool EventQueue::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

namespace {

// Keeps what a real window would report back; the host has no screen.
class HeadlessWindow : public Window {
 public:
  explicit HeadlessWindow(AppHandle& app) : app_(app) {}

  std::string label() const override { return "main"; }
  WindowResult<void> minimize() override { return set(minimized_, true); }
  WindowResult<void> unminimize() override { return set(minimized_, false); }
  WindowResult<void> maximize() override { return set(maximized_, true); }
  WindowResult<void> unmaximize() override { return set(maximized_, false); }
  WindowResult<void> show() override { return set(visible_, true); }
  WindowResult<void> hide() override { return set(visible_, false); }
  WindowResult<void> set_focus() override { return {}; }
  // Closing the only window ends the app: request_exit hands code 0 to the exit callback given to
  // HeadlessApp.
  WindowResult<void> close() override {
    app_.request_exit(0);
    return {};
  }
  WindowResult<bool> is_maximized() override { return get(maximized_); }
  WindowResult<bool> is_maximizable() override { return get(maximizable_); }
  WindowResult<bool> is_minimized() override { return get(minimized_); }
  WindowResult<bool> is_visible() override { return get(visible_); }
  WindowResult<WindowTheme> theme() override { return WindowTheme::light; }
  WindowResult<void> set_resizable(bool v) override { return set(resizable_, v); }
  WindowResult<void> set_maximizable(bool v) override { return set(maximizable_, v); }
  WindowResult<void> set_min_size(std::optional<LogicalSize>) override { return {}; }
  WindowResult<void> set_max_size(std::optional<LogicalSize>) override { return {}; }
  WindowResult<void> set_size(LogicalSize) override { return {}; }

 private:
  // set and get share one mutex, so a flag is never read while it is being written.
  WindowResult<void> set(bool& flag, bool value) {
    std::lock_guard lock(mutex_);
    flag = value;
    return {};
  }
  WindowResult<bool> get(const bool& flag) {
    std::lock_guard lock(mutex_);
    return flag;
  }

  AppHandle& app_;
  std::mutex mutex_;
  bool minimized_ = false;
  bool maximized_ = false;
  bool visible_ = true;
  bool resizable_ = false;
  bool maximizable_ = false;
};

}  // namespace

// HeadlessWindow only stores the reference, so passing *this before the other members exist is
// harmless; the answers are copied into a deque to be taken from the front in opening order.
HeadlessApp::HeadlessApp(std::vector<std::string> dialog_answers, std::function<void(int)> on_exit)
    : main_(std::make_shared<HeadlessWindow>(*this)),
      dialog_answers_(dialog_answers.begin(), dialog_answers.end()),
      on_exit_(std::move(on_exit)) {}

// Only the label "main" resolves; any other label yields nullptr.
std::shared_ptr<Window> HeadlessApp::window(std::string_view label) { return label == "main" ? main_ : nullptr; }

bool HeadlessApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["event"] = event;
  line["payload"] = payload;
  // The line is serialised once, outside the lock, and the same text goes to every queue; a stream
  // subscribed after this call never sees it, and emit reports success even with no subscribers.
  auto text = to_compact_json(line) + "\n";
  std::lock_guard lock(mutex_);
  for (const auto& stream : streams_) stream->push(text);
  return true;
}

std::string HeadlessApp::answer_dialog(const DialogRequest& request, bool several) {
  std::string chosen;
  {
    std::lock_guard lock(mutex_);
    // With no answer left, chosen stays empty, which both dialog kinds treat as cancelled.
    if (!dialog_answers_.empty()) {
      chosen = std::move(dialog_answers_.front());
      dialog_answers_.pop_front();
    }
  }
  // Tests read what the dialog would have shown from the host's error stream.
  nlohmann::ordered_json shown = nlohmann::ordered_json::object();
  shown["title"] = request.title;
  shown["owner"] = request.owner_label;
  // A missing start path is written as JSON null.
  shown["start"] = request.start ? nlohmann::ordered_json(request.start->string()) : nullptr;
  auto filters = nlohmann::ordered_json::array();
  for (const auto& f : request.filters) filters.push_back({{"name", f.name}, {"patterns", f.patterns}});
  shown["filters"] = filters;
  shown["several"] = several;
  std::fprintf(stderr, "VEXA_TESTHOST dialog %s\n", to_compact_json(shown).c_str());
  std::fflush(stderr);
  // Notes the dialog's title and either the chosen text or a cancellation, through the callback
  // given to set_note.
  note("Диалог «" + request.title + "»: " + (chosen.empty() ? "отменён" : "выбрано " + chosen));
  return chosen;
}

void HeadlessApp::open_dialog(DialogRequest request, std::function<void(DialogAnswer)> answer) {
  auto chosen = answer_dialog(request, false);
  // An empty answer becomes a default DialogAnswer; any other text becomes the chosen path.
  answer(chosen.empty() ? DialogAnswer{} : DialogAnswer{std::filesystem::path(chosen)});
}

void HeadlessApp::open_files_dialog(DialogRequest request, std::function<void(DialogAnswers)> answer) {
  // One answer names every chosen file, a line each.
  DialogAnswers chosen;
  const std::string answered = answer_dialog(request, true);
  std::string_view rest = answered;
  // Example: "a\n\nb\n" yields "a", skips the empty line, then yields "b" and stops with rest
  // empty; an empty answer yields no files.
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    if (auto line = rest.substr(0, end); !line.empty()) chosen.emplace_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  answer(std::move(chosen));
}

bool HeadlessApp::open_url(std::string_view url) {
  std::fprintf(stderr, "VEXA_TESTHOST open %.*s\n", static_cast<int>(url.size()), url.data());
  std::fflush(stderr);
  return true;
}

WindowResult<void> HeadlessApp::open_folder(const std::filesystem::path& folder) {
  // Recorded, never opened: the host has no file manager to show.
  std::fprintf(stderr, "VEXA_TESTHOST open-folder %s\n", folder.c_str());
  std::fflush(stderr);
  note("Открытие папки: " + folder.string());
  return {};
}

// The callback is copied under the lock and run outside it, so a slow or re-entrant callback does
// not hold mutex_.
void HeadlessApp::note(std::string text) {
  std::function<void(std::string)> note;
  {
    std::lock_guard lock(mutex_);
    note = note_;
  }
  if (note) note(std::move(text));
}

// Forwarded straight to the exit callback on the caller's thread, with no lock and no state change
// here.
void HeadlessApp::request_exit(int code) { on_exit_(code); }

void HeadlessApp::set_note(std::function<void(std::string)> note) {
  std::lock_guard lock(mutex_);
  note_ = std::move(note);
}

std::shared_ptr<EventQueue> HeadlessApp::subscribe() {
  auto queue = std::make_shared<EventQueue>();
  std::lock_guard lock(mutex_);
  streams_.push_back(queue);
  return queue;
}

// Removes by pointer equality; a queue not in the list is ignored.
void HeadlessApp::unsubscribe(const std::shared_ptr<EventQueue>& queue) {
  std::lock_guard lock(mutex_);
  streams_.remove(queue);
}

// Closing every queue wakes each reader blocked in pop so its event stream can end; the queues
// stay in streams_ until unsubscribe removes them.
void HeadlessApp::close_streams() {
  std::lock_guard lock(mutex_);
  for (const auto& stream : streams_) stream->close();
}

}  // namespace vexa::testhost
