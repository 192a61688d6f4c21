// Several svxcard runs at once in one home: compiles, conversions and card sizes of the same
// designs side by side. Each run keeps its temporaries to itself, so every one succeeds with
// exactly what it gives alone, and nothing is left in the work folder afterwards.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <thread>
#include <vector>

#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

using svxtest::readAll;

struct Job {
  std::vector<std::string> args;
  std::string output;  // a file the run writes, compared too; empty when none
};

std::vector<std::string> workLeftovers(const std::string& work) {
  std::vector<std::string> names;
  DIR* d = opendir(work.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  return names;
}

TEST(SvxcardConcurrent, RunsSideBySideInOneHomeGiveWhatTheyGiveAlone) {
  const std::string home = svxtest::testHome(), ex = std::string(SVX_SOURCE_DIR) + "/examples/";
  const std::vector<std::string> designs = {ex + "frame.dst", ex + "wave.exp", ex + "flower.pec", ex + "spiral.pes"};
  auto jobs = [&](const std::string& tag) {
    std::vector<Job> j;
    std::vector<std::string> size = {"card", "size", "--make", "brother"};
    size.insert(size.end(), designs.begin(), designs.end());
    std::vector<std::string> compile = {"card", "compile", "--make", "brother", "--chip", "29F040", "-o",
                                        home + "/" + tag + "-card.bin"};
    compile.insert(compile.end(), designs.begin(), designs.end());
    j.push_back({size, ""});
    j.push_back({compile, home + "/" + tag + "-card.bin"});
    j.push_back({{"convert", ex + "frame.dst", home + "/" + tag + "-frame.pes", "--overwrite"}, home + "/" + tag + "-frame.pes"});
    j.push_back({{"convert", ex + "wave.exp", home + "/" + tag + "-wave.pec", "--overwrite"}, home + "/" + tag + "-wave.pec"});
    return j;
  };
  // Alone, one after another.
  const std::vector<Job> alone = jobs("alone");
  std::vector<std::string> want;
  for (size_t i = 0; i < alone.size(); ++i) {
    const std::string out = home + "/alone" + std::to_string(i) + ".out";
    ASSERT_EQ(svxtest::runSvxcard(alone[i].args, out), 0) << alone[i].args[0];
    want.push_back(readAll(out) + (alone[i].output.empty() ? "" : readAll(alone[i].output)));
  }
  // Three rounds of every job at once.
  constexpr int kRounds = 3;
  std::vector<std::thread> threads;
  std::vector<int> status(kRounds * alone.size(), -1);
  std::vector<std::string> got(status.size());
  for (int r = 0; r < kRounds; ++r) {
    const std::vector<Job> js = jobs("r" + std::to_string(r));
    for (size_t i = 0; i < js.size(); ++i)
      threads.emplace_back([&, r, i, job = js[i]] {
        const size_t k = size_t(r) * alone.size() + i;
        const std::string out = home + "/run" + std::to_string(k) + ".out";
        status[k] = svxtest::runSvxcard(job.args, out, home + "/run" + std::to_string(k) + ".err");
        got[k] = readAll(out) + (job.output.empty() ? "" : readAll(job.output));
      });
  }
  for (std::thread& t : threads) t.join();
  for (size_t k = 0; k < status.size(); ++k) {
    SCOPED_TRACE("run " + std::to_string(k));
    EXPECT_EQ(status[k], 0) << readAll(home + "/run" + std::to_string(k) + ".err");
    EXPECT_EQ(got[k], want[k % alone.size()]);
  }
  EXPECT_TRUE(workLeftovers(home + "/work").empty());
}

}  // namespace
