// Pseudo-terminal loop: reads command lines from the master side, answers through the
// interpreter, keeps the scheduled bursts of an answer, and ends cleanly on a signal.
//
// The speed the client set is read with tcgetattr on the master: on Linux that reports the
// terminal side's settings, which are what the client's tcsetattr changed. The loop keeps its
// own descriptor of the terminal side open so that the line and its settings survive while no
// client has it open; it starts raw at the box's speed.
#include "pty_loop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "plat/serial.h"

namespace boxsim {

namespace {

constexpr size_t kMaxPendingInput = 8192;  // a line longer than this is noise
constexpr int kWriteTimeoutMs = 2000;
constexpr int kGarbageEveryMs = 2;
constexpr size_t kGarbageChunk = 64;
// Line noise never holds the prompt, so only a client's own limits end its reading.
constexpr char kGarbageCharacters[] = "#%&*+-=~ABCDEFXYZ0123456789\r\n\x7f\x80\xfe";

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
  int saved = errno;
  char c = 1;
  ssize_t ignored = write(g_signalPipe[1], &c, 1);
  (void)ignored;
  errno = saved;
}

uint64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool installSignals(std::string* err) {
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *err = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  uint64_t start = nowMs();
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    uint64_t spent = nowMs() - start;
    if (spent >= uint64_t(kWriteTimeoutMs)) return false;  // nobody reads: drop the rest
    pollfd pfd{fd, POLLOUT, 0};
    poll(&pfd, 1, int(kWriteTimeoutMs - spent));
  }
  return true;
}

// Queues a chunk of noise on the line as far as there is room; a full line is left as it is.
void streamGarbage(int master, Rng* rng) {
  char chunk[kGarbageChunk];
  for (char& c : chunk) c = kGarbageCharacters[rngBelow(rng, sizeof kGarbageCharacters - 1)];
  ssize_t ignored = write(master, chunk, sizeof chunk);
  (void)ignored;
}

bool writePathFile(const std::string& file, const std::string& path) {
  std::string tmp = file + ".part";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return false;
  bool ok = std::fprintf(f, "%s\n", path.c_str()) > 0;
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(tmp.c_str(), file.c_str()) == 0;
}

uint32_t lineSpeed(int master) {
  termios tio{};
  if (tcgetattr(master, &tio) != 0) return 0;
  return plat::serialSpeedFromCode(cfgetospeed(&tio));
}

void setRaw(int fd, uint32_t baud) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  speed_t code = plat::serialSpeedCode(baud ? baud : 57600);
  if (code) {
    cfsetispeed(&tio, code);
    cfsetospeed(&tio, code);
  }
  tcsetattr(fd, TCSANOW, &tio);
}

// A complete line from buf ("\r" ends it; a "\n" a client sends after it is skipped).
bool takeLine(std::string* buf, std::string* line) {
  size_t cr = buf->find('\r');
  if (cr == std::string::npos) return false;
  *line = buf->substr(0, cr);
  buf->erase(0, cr + 1);
  size_t skip = line->find_first_not_of('\n');
  line->erase(0, skip == std::string::npos ? line->size() : skip);
  return true;
}

}  // namespace

int runPtyLoop(Box* box) {
  std::string err;
  if (!installSignals(&err)) {
    std::fprintf(stderr, "boxsim: %s\n", err.c_str());
    return 1;
  }
  Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  char name[256] = {};
  if (master.fd < 0 || grantpt(master.fd) != 0 || unlockpt(master.fd) != 0 ||
      ptsname_r(master.fd, name, sizeof name) != 0) {
    std::fprintf(stderr, "boxsim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  Fd slave(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.fd < 0) {
    std::fprintf(stderr, "boxsim: %s: %s\n", name, std::strerror(errno));
    return 1;
  }
  setRaw(slave.fd, box->config.speed);

  std::printf("%s\n", name);
  std::fflush(stdout);
  if (!box->config.pathFile.empty() && !writePathFile(box->config.pathFile, name)) {
    std::fprintf(stderr, "boxsim: cannot write %s\n", box->config.pathFile.c_str());
    return 1;
  }

  std::string input, console;
  std::deque<Burst> pending;
  uint64_t dueAt = 0;
  bool watchStdin = true, stop = false;
  const bool noBox = box->config.silent || box->config.garbage;
  Rng noise;
  rngSeed(&noise, box->config.seed);
  while (!stop) {
    int timeout = box->config.garbage ? kGarbageEveryMs : -1;
    if (!pending.empty()) {
      uint64_t now = nowMs();
      timeout = dueAt > now ? int(dueAt - now) : 0;
    }
    pollfd fds[3] = {{master.fd, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}, {0, POLLIN, 0}};
    int r = poll(fds, watchStdin ? 3 : 2, timeout);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (fds[1].revents & POLLIN)) break;
    if (r > 0 && (fds[0].revents & POLLIN)) {
      char buf[4096];
      ssize_t n;
      while ((n = read(master.fd, buf, sizeof buf)) > 0) input.append(buf, size_t(n));
    }
    if (watchStdin && r > 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[256];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) {
        watchStdin = false;
      } else {
        console.append(buf, size_t(n));
        size_t nl;
        while ((nl = console.find('\n')) != std::string::npos) {
          std::string cmd = console.substr(0, nl);
          console.erase(0, nl + 1);
          if (cmd == "exit" || cmd == "exit\r") stop = true;
        }
      }
    }
    // Send what is due; the box is busy until its whole answer is out.
    while (!pending.empty() && nowMs() >= dueAt) {
      writeAll(master.fd, pending.front().bytes);
      pending.pop_front();
      if (!pending.empty()) dueAt = nowMs() + pending.front().delayMs;
    }
    if (box->config.garbage) streamGarbage(master.fd, &noise);
    std::string line;
    while (noBox && takeLine(&input, &line))
      if (line == "exit") stop = true;
    while (!stop && pending.empty() && takeLine(&input, &line)) {
      Answer answer = boxServe(box, line, lineSpeed(master.fd));
      if (answer.quit) stop = true;
      for (Burst& b : answer.bursts) pending.push_back(std::move(b));
      if (!pending.empty()) dueAt = nowMs() + pending.front().delayMs;
    }
    if (input.size() > kMaxPendingInput) input.clear();
  }

  int status = 0;
  if (!box->config.savePath.empty() && !cardSave(box->card, box->config.savePath, &err)) {
    std::fprintf(stderr, "boxsim: %s\n", err.c_str());
    status = 1;
  }
  boxLogSummary(*box);
  return status;
}

}  // namespace boxsim
