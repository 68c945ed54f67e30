#pragma once
// The window and application facilities that commands and start-up use, with no
// toolkit in sight: the GTK shell and the loopback test host each supply their own.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexa {

// A failed window operation carries the toolkit's description of what went wrong.
template <class T>
using WindowResult = std::expected<T, std::string>;

enum class WindowTheme { light, dark };
std::string_view window_theme_text(WindowTheme theme);

struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Every operation may be called from any thread; the host carries it out on its UI
// thread and, for a question, waits for the answer.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;

  virtual WindowResult<void> minimize() = 0;
  virtual WindowResult<void> unminimize() = 0;
  virtual WindowResult<void> maximize() = 0;
  virtual WindowResult<void> unmaximize() = 0;
  virtual WindowResult<void> show() = 0;
  virtual WindowResult<void> hide() = 0;
  virtual WindowResult<void> set_focus() = 0;
  virtual WindowResult<void> close() = 0;

  virtual WindowResult<bool> is_maximized() = 0;
  virtual WindowResult<bool> is_maximizable() = 0;
  virtual WindowResult<bool> is_minimized() = 0;
  virtual WindowResult<bool> is_visible() = 0;
  virtual WindowResult<WindowTheme> theme() = 0;

  virtual WindowResult<void> set_resizable(bool resizable) = 0;
  virtual WindowResult<void> set_maximizable(bool maximizable) = 0;
  virtual WindowResult<void> set_min_size(std::optional<LogicalSize> size) = 0;
  virtual WindowResult<void> set_max_size(std::optional<LogicalSize> size) = 0;
  virtual WindowResult<void> set_size(LogicalSize size) = 0;
  // The work area (the screen without its panels) of the monitor the window is on, or
  // opens on; none when the host cannot tell.
  virtual std::optional<LogicalSize> work_area() { return std::nullopt; }
};

struct FileFilter {
  std::string name;
  // File name patterns in the glob form of the toolkit ("*.json", "java").
  std::vector<std::string> patterns;
};

struct DialogRequest {
  enum class Kind { pick_folder, pick_file, save_file };
  Kind kind = Kind::pick_folder;
  std::string title;
  std::string owner_label;                     // the window the dialog is modal to
  std::optional<std::filesystem::path> start;  // folder or file to start at
  std::optional<std::string> file_name;        // proposed name of a saved file
  std::vector<FileFilter> filters;
};

// The chosen path, or none when the user cancelled.
using DialogAnswer = std::optional<std::filesystem::path>;
// The chosen files of a dialog that picks several; empty when the user cancelled.
using DialogAnswers = std::vector<std::filesystem::path>;

// What the shell gives the rest of the program: its windows, events to the page,
// native dialogs, the system opener and the end of the process.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The window with that label, or none.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  std::shared_ptr<Window> main_window() { return window("main"); }

  // Sends a named event to the page of the window "main"; order of sends is kept.
  // False when the host refused it (no window); the payload is then dropped.
  virtual bool emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Opens a native dialog; `answer` is called once with the result, from any thread.
  // When the dialog ends without an answer the callable is destroyed without a call.
  virtual void open_dialog(DialogRequest request, std::function<void(DialogAnswer)> answer) = 0;

  // Opens a dialog that picks one or more existing files (the request's kind is not
  // looked at); `answer` as for open_dialog.
  virtual void open_files_dialog(DialogRequest request, std::function<void(DialogAnswers)> answer) = 0;

  // Opens an address in the default browser, mail or telephone application.
  virtual bool open_url(std::string_view url) = 0;

  // Shows a local folder in the system's file manager (its default handler); the
  // failure carries the system's description.
  virtual WindowResult<void> open_folder(const std::filesystem::path& folder) = 0;

  // Ends the process with `code` once the host's loop can stop.
  virtual void request_exit(int code) = 0;
};

}  // namespace vexa
