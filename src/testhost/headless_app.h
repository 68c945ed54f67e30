#pragma once
// The application as the test host runs it: one window "main" that only keeps its
// state, events fanned out to every open event stream, and native dialogs answered
// from a script given on the command line.
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/window.h"

namespace vexa::testhost {

// One reader of the event stream: lines wait here until the stream sends them.
class EventQueue {
 public:
  void push(std::string line);
  // The next line, or none when `wait` passed first or the queue was closed.
  std::optional<std::string> pop(std::chrono::milliseconds wait);
  void close();
  bool closed();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

class HeadlessApp : public AppHandle {
 public:
  // `dialog_answers`: the answers handed to the dialogs in the order they open; an
  // empty text, or no answer left, is a cancelled dialog.
  HeadlessApp(std::vector<std::string> dialog_answers, std::function<void(int)> on_exit);

  std::shared_ptr<Window> window(std::string_view label) override;
  bool emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void open_dialog(DialogRequest request, std::function<void(DialogAnswer)> answer) override;
  // The next answer holds the chosen files, one path a line.
  void open_files_dialog(DialogRequest request, std::function<void(DialogAnswers)> answer) override;
  bool open_url(std::string_view url) override;
  // Prints "VEXA_TESTHOST open-folder {path}" on the error stream instead of opening.
  WindowResult<void> open_folder(const std::filesystem::path& folder) override;
  void request_exit(int code) override;

  // Where the host notes what it did in place of the user (the answered dialogs).
  void set_note(std::function<void(std::string)> note);

  std::shared_ptr<EventQueue> subscribe();
  void unsubscribe(const std::shared_ptr<EventQueue>& queue);
  void close_streams();

 private:
  // Takes the next scripted answer and shows the request on the error stream.
  std::string answer_dialog(const DialogRequest& request, bool several);
  void note(std::string text);

  std::shared_ptr<Window> main_;
  std::mutex mutex_;
  std::deque<std::string> dialog_answers_;
  std::list<std::shared_ptr<EventQueue>> streams_;
  std::function<void(int)> on_exit_;
  std::function<void(std::string)> note_;
};

}  // namespace vexa::testhost
