// What the player may type to add a repository, and what each form becomes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "github/repo_input.h"

namespace vexa::github {
namespace {

// These are the three refusal messages; the tests compare each one exactly.
const std::string kBadInput = "Укажите репозиторий в виде owner/repo или ссылку https://github.com/owner/repo";
const std::string kForeign = "Поддерживаются только репозитории на https://github.com";
const std::string kBadBranch = "Некорректное имя ветки";

// Each case gives the input, the optional branch argument, and the repo and branch expected. The
// cases show what is normalised: only one ".git" is stripped, query, fragment and a bare /tree are
// dropped, scheme and host match in any case, and doubled slashes collapse.
TEST(RepoInput, AcceptedFormsGiveTheNormalisedEntry) {
  struct Case {
    std::string input;
    std::optional<std::string> branch;
    std::string repo;
    std::string want_branch;
  };
  // "/tree/feature/x" takes everything after tree as the branch, unless the branch argument is
  // given, which wins. A /blob/ path names no branch, so "main" is used. A blank branch argument
  // falls back to "main", and a given one is trimmed.
  const Case cases[] = {
      {"owner/repo", std::nullopt, "owner/repo", "main"},
      {"  owner/repo \n", std::nullopt, "owner/repo", "main"},
      {"\u00A0owner/repo\u3000", std::nullopt, "owner/repo", "main"},  // Unicode blanks
      {"owner/repo.git", std::nullopt, "owner/repo", "main"},
      {"owner/repo.git.git", std::nullopt, "owner/repo.git", "main"},
      {"https://github.com/owner/repo", std::nullopt, "owner/repo", "main"},
      {"https://github.com/owner/repo/", std::nullopt, "owner/repo", "main"},
      {"https://github.com/owner/repo.git", std::nullopt, "owner/repo", "main"},
      {"https://github.com/owner/repo/tree", std::nullopt, "owner/repo", "main"},
      {"https://github.com/owner/repo?tab=readme#top", std::nullopt, "owner/repo", "main"},
      {"HTTPS://GITHUB.COM/owner/repo", std::nullopt, "owner/repo", "main"},
      {"https://github.com//owner//repo", std::nullopt, "owner/repo", "main"},
      {"https://github.com/owner/repo/tree/feature/x", std::nullopt, "owner/repo", "feature/x"},
      {"https://github.com/owner/repo/tree/feature/x", "release", "owner/repo", "release"},
      {"https://github.com/owner/repo/blob/dev/pack.json", std::nullopt, "owner/repo", "main"},
      {"owner/repo", "  ", "owner/repo", "main"},
      {"owner/repo", " release/1.x ", "owner/repo", "release/1.x"},
      {"Own-er9/Re.po_x-1", std::nullopt, "Own-er9/Re.po_x-1", "main"},
  };
  for (const auto& c : cases) {
    auto r = parse_repo_input(c.input, c.branch);
    ASSERT_TRUE(r) << c.input << ": " << r.error().message;
    EXPECT_EQ(r->repo, c.repo) << c.input;
    EXPECT_EQ(r->branch, c.want_branch) << c.input;
    // Every accepted form gets the same manifest path.
    EXPECT_EQ(r->path, "ForLauncher/pack.json");
  }
}

TEST(RepoInput, RefusedFormsNameWhatIsWrong) {
  struct Case {
    std::string input;
    std::optional<std::string> branch;
    std::string message;
  };
  const Case cases[] = {
      {"http://github.com/owner/repo", std::nullopt, kForeign},
      {"https://gitlab.com/owner/repo", std::nullopt, kForeign},
      {"https://github.com.evil.example/owner/repo", std::nullopt, kForeign},
      {"https://raw.githubusercontent.com/owner/repo", std::nullopt, kForeign},
      {"https://github.com/owner", std::nullopt, kBadInput},
      {"https://", std::nullopt, kBadInput},
      {"owner", std::nullopt, kBadInput},
      {"owner/", std::nullopt, kBadInput},
      {"owner/repo/extra", std::nullopt, kBadInput},
      {"own.er/repo", std::nullopt, kBadInput},
      {std::string(40, 'a') + "/repo", std::nullopt, kBadInput},
      {"owner/" + std::string(101, 'r'), std::nullopt, kBadInput},
      {"owner/re..po", std::nullopt, kBadInput},
      {"", std::nullopt, kBadInput},
      {"owner/repo", "feature/../x", kBadBranch},
      {"owner/repo", "my branch", kBadBranch},
      {"https://github.com/owner/repo/tree/a..b", std::nullopt, kBadBranch},
  };
  for (const auto& c : cases) {
    auto r = parse_repo_input(c.input, c.branch);
    ASSERT_FALSE(r) << c.input;
    // Every refusal shares the same code and title; only the message differs.
    EXPECT_EQ(r.error().code, ErrorCode::manifest_invalid);
    EXPECT_EQ(r.error().title, "Некорректный адрес репозитория");
    EXPECT_EQ(r.error().message, c.message) << c.input;
  }
  // Exactly at the limits.
  EXPECT_TRUE(parse_repo_input(std::string(39, 'a') + "/" + std::string(100, 'r'), std::nullopt));
}

}  // namespace
}  // namespace vexa::github
