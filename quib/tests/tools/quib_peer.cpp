// A second process for the collection tests: reads commands from stdin, one per line, runs
// them against the library and answers each with one line on stdout.
//   open NAME | openshared NAME | close H | set H TAG VALUE | get H TAG | count H | items H
//   table                      make a free-standing table, answer its handle
//   lockhold                   take the global lock and keep it (the test kills us)
//   stress NAME MS THREADS     run the stress workers on a shared collection
//   exit                       end normally without closing anything
//   crash                      end at once, as if killed
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../stress_worker.h"
#include "area.h"
#include "quib.h"

namespace {

void answer(const std::string& line) {
  std::cout << line << std::endl;  // endl flushes: the test waits for each line
}

HQUIB handleArg(std::istringstream& in) {
  unsigned long h = 0;
  in >> h;
  return HQUIB(h);
}

void stress(const std::string& name, uint32_t ms, int threads) {
  HQUIB h = quibOpenShared(name.c_str());
  std::vector<std::thread> workers;
  std::vector<int> errors(size_t(threads), 0);
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&, i] {
      errors[size_t(i)] = quibstress::run(h, "peer" + std::to_string(i), ms, 1000u + unsigned(i));
    });
  for (auto& w : workers) w.join();
  int total = 0;
  for (int e : errors) total += e;
  quibClose(h);
  answer("done " + std::to_string(total));
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "open" || cmd == "openshared") {
      std::string name;
      in >> name;
      answer(std::to_string(cmd == "open" ? quibOpen(name.c_str()) : quibOpenShared(name.c_str())));
    } else if (cmd == "close") {
      quibClose(handleArg(in));
      answer("ok");
    } else if (cmd == "set") {
      HQUIB h = handleArg(in);
      std::string tag, value;
      in >> tag >> value;
      answer(std::to_string(quibSetString(h, tag.c_str(), value.c_str())));
    } else if (cmd == "get") {
      HQUIB h = handleArg(in);
      std::string tag;
      in >> tag;
      char buf[256];
      quibGetString(h, tag.c_str(), buf, sizeof buf);
      answer(buf);
    } else if (cmd == "count") {
      answer(std::to_string(quibGetShareCount(handleArg(in))));
    } else if (cmd == "items") {
      answer(std::to_string(quibItemCount(handleArg(in))));
    } else if (cmd == "table") {
      answer(std::to_string(tableCreate(2, 0)));
    } else if (cmd == "lockhold") {
      quibIsBadQuibHandle(0);  // attach first
      quib::acquire();
      answer("held");
      for (;;) pause();
    } else if (cmd == "stress") {
      std::string name;
      uint32_t ms = 0;
      int threads = 1;
      in >> name >> ms >> threads;
      stress(name, ms, threads);
    } else if (cmd == "exit") {
      answer("bye");
      std::exit(0);
    } else if (cmd == "crash") {
      kill(getpid(), SIGKILL);
    } else {
      answer("?");
    }
  }
  return 0;
}
