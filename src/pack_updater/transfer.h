#pragma once
// One progress account for every transfer of an update: the URL downloads of all
// workers, the archive downloads and the archive extraction add to the same byte and
// file counts and one speed, and the account turns them into "pack:progress" events at
// a bounded rate (one unforced event per 120 ms for the whole run).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog_service/manifest.h"
#include "error/cancel.h"
#include "error/clock.h"
#include "error/user_error.h"
#include "service_state/operation_context.h"
#include "service_state/progress_pacer.h"

namespace vexa {
class Logger;
namespace http {
class HttpClient;
}
}  // namespace vexa

namespace vexa::pack {

struct TransferCounters {
  std::mutex mutex;
  ProgressPacer pacer;           // its bytes start with those of files already staged
  std::uint64_t files_done = 0;  // starts with the number of files already staged
};

// The handle every worker and reporter of one run holds; copies share the counters.
struct TransferProgress {
  std::shared_ptr<TransferCounters> counters;
  std::shared_ptr<const OperationContext> context;
  std::uint64_t bytes_total = 0;
  std::uint64_t files_total = 0;

  // Counters starting at the given counts; the first report is never held back.
  static TransferProgress start(std::shared_ptr<const OperationContext> context, std::uint64_t bytes_done,
                                std::uint64_t files_done, std::uint64_t bytes_total, std::uint64_t files_total,
                                const Clock& clock = system_clock());

  std::uint64_t files_done() const;
};

// Adds the deltas (bytes saturating at 0 and at the largest value), samples the speed
// every 400 ms, and sends an event unless one went out less than 120 ms ago and the
// report is not forced. The event shows bytes done capped at the total. Never fails.
void report_transfer_progress(const TransferProgress& progress, ProgressStage stage, std::string label,
                              std::int64_t bytes_delta, std::uint64_t files_delta, bool forced);

// One more file finished. The count, the label made from it and whether it reached
// `last` (which forces the event) are taken under one lock, so of files finishing at
// once each shows its own count and the last one always sends its event.
using FilesLabel = std::function<std::string(std::uint64_t files_done)>;
void report_file_done(const TransferProgress& progress, ProgressStage stage, std::uint64_t last,
                      const FilesLabel& label);

// The byte hook of one archive's download: "Загрузка архива {id}".
void report_archive_bytes(const TransferProgress& progress, const std::string& archive_id, std::int64_t delta);

// Where the URL files of an update go and how they are fetched.
struct PackDownloads {
  std::filesystem::path files_folder;  // the staging files folder
  const http::HttpClient* client = nullptr;
  Logger* logger = nullptr;
  const Clock* clock = &system_clock();  // pauses between attempts
  std::size_t workers = 4;
};

// Downloads every URL-sourced file of the list into the staging files folder at its
// manifest path, by up to `workers` at once (the last of the list first), each checked
// for size and SHA-256 and resumed from its part file. Reports "Загрузка файлов
// ({done} / {total})" with `files_label_total` as the total. The first failure stops
// every transfer (their part files stay for the next run) and is returned.
Status download_pack_files(const PackDownloads& where, const std::vector<catalog::ManifestFile>& files,
                           const TransferProgress& progress, std::uint64_t files_label_total, const CancelToken& token);

}  // namespace vexa::pack
