// Installing a vanilla version from the loopback fake network: a version with
// thousands of small asset objects and dozens of libraries, installed by install_vanilla
// into a fresh shared folder, against the curl tool fetching the same files
// (curl --parallel --parallel-max 16 over the same TLS server). Then the second install
// of the same version (nothing to fetch) against `find <shared> -type f -printf '%s\n'`
// over the same tree, with the number of requests it made. Pairs are interleaved; the
// figures are the medians of each side and of the pairs' ratios (reference time over
// ours: above 1, we are faster).
#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "bench_util.h"
#include "http/client.h"
#include "log/logger.h"
#include "minecraft_installer/vanilla.h"
#include "support/fake_network.h"
#include "support/mojang_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace vexa;
namespace fs = std::filesystem;

std::vector<std::string> curl_base(const test::FakeNetwork& net) {
  return {"curl",
          "-sS",
          "--no-progress-meter",
          "--fail",
          "--cacert",
          net.ca_file().string(),
          "--connect-to",
          "::127.0.0.1:" + std::to_string(net.port())};
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t assets = vexa::bench::int_arg(argc, argv, "assets", 4000);
  const std::int64_t asset_kb = vexa::bench::int_arg(argc, argv, "asset-kb", 12);
  const std::int64_t libraries = vexa::bench::int_arg(argc, argv, "libraries", 60);
  const int runs = static_cast<int>(vexa::bench::int_arg(argc, argv, "runs", 5));

  test::FakeNetwork net;
  test::MojangFixture mojang(net);
  test::VanillaSpec spec;
  spec.id = "1.20.1";
  spec.assets = static_cast<std::size_t>(assets);
  spec.asset_size = static_cast<std::size_t>(asset_kb) << 10;
  spec.libraries = static_cast<std::size_t>(libraries);
  const auto version = mojang.add(spec);

  test::TempDir dir;
  http::HttpClient client(net.overrides());
  Logger logger{RedactionSources{}};
  const fs::path ours = dir / "ours" / "shared";
  const fs::path theirs = dir / "curl";

  // The same files for curl: the manifest, the version file and everything it names.
  const fs::path config = dir / "curl.cfg";
  {
    std::ofstream out(config);
    out << "url = \"" << test::kManifestUrl << "\"\noutput = \"" << (theirs / "manifest.json").string() << "\"\n";
    out << "url = \"" << version.version_url << "\"\noutput = \"" << (theirs / "versions/1.20.1/1.20.1.json").string()
        << "\"\n";
    for (const auto& f : version.files)
      out << "url = \"" << f.url << "\"\noutput = \"" << (theirs / f.relative).string() << "\"\n";
  }
  auto curl = curl_base(net);
  curl.insert(curl.end(), {"--parallel", "--parallel-max", "16", "--create-dirs", "-K", config.string()});

  auto install = [&](const fs::path& shared) {
    installer::InstallServices services{.client = client, .logger = logger, .token = CancelToken()};
    auto done = installer::install_vanilla(shared, "1.20.1", false, services);
    if (!done) {
      std::fprintf(stderr, "install failed: %s\n", done.error().text().c_str());
      std::abort();
    }
  };

  std::vector<double> our_times, curl_times, ratios;
  for (int i = 0; i < runs; ++i) {
    fs::remove_all(dir / "ours");
    fs::remove_all(theirs);
    const double o = vexa::bench::time_seconds([&] { install(ours); });
    const double c = vexa::bench::time_seconds([&] {
      if (!vexa::bench::run_tool(curl)) std::abort();
    });
    our_times.push_back(o);
    curl_times.push_back(c);
    ratios.push_back(c / o);
  }
  const std::string tag = fmt::format("install_vanilla_{}x{}kib_{}libs", assets, asset_kb, libraries);
  vexa::bench::print_figure(tag + "_ours", vexa::bench::median(our_times), "s");
  vexa::bench::print_figure(tag + "_curl_parallel16", vexa::bench::median(curl_times), "s");
  vexa::bench::print_figure(tag + "_ratio", vexa::bench::median(ratios), "ratio");

  // The second install: everything in place.
  std::vector<double> again_times, find_times, again_ratios;
  std::size_t requests = 0;
  const std::vector<std::string> find{"find", ours.string(), "-type", "f", "-printf", "%s\\n"};
  for (int i = 0; i < runs; ++i) {
    net.forget_requests();
    const double o = vexa::bench::time_seconds([&] { install(ours); });
    requests += net.requests().size();
    const double f = vexa::bench::time_seconds([&] {
      if (!vexa::bench::run_tool(find)) std::abort();
    });
    again_times.push_back(o);
    find_times.push_back(f);
    again_ratios.push_back(f / o);
  }
  const std::string again = fmt::format("install_vanilla_again_{}x{}kib_{}libs", assets, asset_kb, libraries);
  vexa::bench::print_figure(again + "_ours", vexa::bench::median(again_times), "s");
  vexa::bench::print_figure(again + "_find", vexa::bench::median(find_times), "s");
  vexa::bench::print_figure(again + "_ratio", vexa::bench::median(again_ratios), "ratio");
  vexa::bench::print_figure(again + "_requests", static_cast<double>(requests), "requests");
  return 0;
}
