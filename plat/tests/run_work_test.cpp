// Each run's folder for temporaries: private, kept while its run lives, removed when the run
// ends, and swept by the next run when its run ended without removing it.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "plat/plat.h"

namespace {

bool exists(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0;
}

// Runs body in a child process and gives its exit status.
template <class F>
int inChild(F body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RunWorkFolder, PrivateKeptAndRemovedAtExit) {
  const std::string mine = plat::runWorkFolder();
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine.rfind(plat::homePath("work") + "/run-", 0), 0u) << mine;
  EXPECT_EQ(plat::runWorkFolder(), mine);  // one per run
  struct stat st {};
  ASSERT_EQ(stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another run (a child that execs nothing but makes its own) gets another folder, which is
  // gone with everything in it once that run has ended; ours stays.
  const std::string list = plat::homePath("child-folder.txt");
  EXPECT_EQ(inChild([&] {
              // A forked child takes none of the parent's runs as its own at exit.
              const std::string f = plat::runWorkFolder();
              FILE* out = std::fopen(list.c_str(), "w");
              if (!out || f.empty() || f == mine) return 1;
              std::fprintf(out, "%s", f.c_str());
              std::fclose(out);
              FILE* tmp = std::fopen((f + "/design0.p_s").c_str(), "w");
              if (tmp) std::fclose(tmp);
              std::exit(0);
            }),
            0);
  char child[4096] = {};
  FILE* in = std::fopen(list.c_str(), "r");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(std::fgets(child, sizeof child, in), nullptr);
  std::fclose(in);
  EXPECT_FALSE(exists(child));
  EXPECT_TRUE(exists(mine));
}

TEST(RunWorkFolder, LeftOversOfEndedRunsAreSweptLiveOnesKept) {
  const std::string work = plat::homePath("work");
  mkdir(work.c_str(), 0700);
  // A run that crashed: its folder is there, nobody holds it.
  const std::string crashed = work + "/run-crash1";
  mkdir(crashed.c_str(), 0700);
  FILE* f = std::fopen((crashed + "/left0.p_s").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // A run that lives: another process holds its folder.
  const std::string live = work + "/run-alive1";
  mkdir(live.c_str(), 0700);
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(live.c_str(), O_RDONLY | O_DIRECTORY);
    char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    if (read(done[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  // The first run that makes its folder in this home sweeps.
  EXPECT_EQ(inChild([] { return plat::runWorkFolder().empty() ? 1 : 0; }), 0);
  EXPECT_FALSE(exists(crashed));
  EXPECT_TRUE(exists(live));

  ASSERT_EQ(write(done[1], "x", 1), 1);
  waitpid(holder, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_EQ(inChild([] { return plat::runWorkFolder().empty() ? 1 : 0; }), 0);
  EXPECT_FALSE(exists(live));
}

}  // namespace
