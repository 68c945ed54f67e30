// Our side of the download comparisons as a whole process: a fresh start, one HTTP
// client, and the files of a list fetched by the launcher's download batch (workers
// over one queue, every file through the shared download routine: a partial file,
// its size and SHA-1 checked, then moved over the target in one step), with the
// batch's paced progress going to a callback as it would go to the page.
//
//   fetch_subject --list FILE --port PORT --ca CA_FILE [--workers N]
//
// FILE: one file a line, "URL<TAB>TARGET<TAB>SIZE<TAB>SHA1". Every request goes to
// 127.0.0.1:PORT, and only the authority in CA_FILE is trusted.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http/client.h"
#include "log/logger.h"
#include "minecraft_installer/download_batch.h"
// The launcher lists the folders where it makes temporary files, for the next start's
// sweep, and only there swaps names with a file it replaces; an older build
// (scripts/bench-baseline.sh) that does not is measured as it ran.
#if __has_include("fsutil/temp_folders.h")
#include "fsutil/temp_folders.h"
#define VEXA_LISTS_TEMP_FOLDERS 1

// Lists in the folder that holds the targets' folders too, as the launcher lists in its
// own folders; a build from before the lists took the launcher's folders is given none.
template <class Path>
void list_temp_folders_beside(const Path& own) {
  if constexpr (requires { vexa::fsutil::list_temp_folders_in(own / "temp-folders", std::vector<Path>{own}); })
    vexa::fsutil::list_temp_folders_in(own / "temp-folders", std::vector<Path>{own});
  else vexa::fsutil::list_temp_folders_in(own / "temp-folders");
}
#endif

int main(int argc, char** argv) {
  std::string list, port, ca;
  std::size_t workers = 16;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--list") list = argv[i + 1];
    else if (key == "--port") port = argv[i + 1];
    else if (key == "--ca") ca = argv[i + 1];
    else if (key == "--workers") workers = static_cast<std::size_t>(std::atoi(argv[i + 1]));
  }
  if (list.empty() || port.empty() || ca.empty()) {
    std::fprintf(stderr, "usage: fetch_subject --list FILE --port PORT --ca CA_FILE [--workers N]\n");
    return 2;
  }
#ifdef VEXA_LISTS_TEMP_FOLDERS
  list_temp_folders_beside(std::filesystem::path(list).parent_path());
#endif
  std::vector<vexa::installer::DownloadTask> tasks;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string url, target, size, sha1;
    if (!std::getline(fields, url, '\t') || !std::getline(fields, target, '\t') || !std::getline(fields, size, '\t'))
      continue;
    std::getline(fields, sha1, '\t');
    tasks.push_back({.urls = {url}, .target = target, .size = std::stoull(size), .sha1 = sha1});
  }

  vexa::http::HttpClient client(vexa::http::NetworkOverrides{{"::127.0.0.1:" + port}, ca});
  vexa::Logger logger{vexa::RedactionSources{}};
  std::atomic<std::uint64_t> reports = 0;
  vexa::installer::InstallServices services{
      .client = client,
      .logger = logger,
      .token = vexa::CancelToken(),
      .progress = vexa::make_progress_callback([&reports](vexa::InstallProgress) { ++reports; })};
  auto done =
      vexa::installer::download_batch(std::move(tasks), "bench", vexa::ProgressStage::minecraft, workers, services);
  if (!done) {
    std::fprintf(stderr, "fetch_subject: %s\n", done.error().text().c_str());
    return 1;
  }
  return 0;
}
