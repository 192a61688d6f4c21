// The named shared area at a fixed base address, and the lock that serialises processes
// attaching to it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "plat/plat.h"

namespace plat {

namespace {

uint64_t fnv1a64(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The object's name carries the user and the home, so that different users and different
// homes (parallel tests, say) never share an area.
std::string objectName(const std::string& name) {
  std::string safe;
  for (char c : name) safe += (c == '/' || c == '\0') ? '_' : c;
  char tail[64];
  std::snprintf(tail, sizeof tail, "-%u-%016" PRIx64, static_cast<unsigned>(getuid()),
                fnv1a64(home()));
  return "/svx-" + safe + tail;
}

std::string systemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool mapSharedArea(const std::string& name, uintptr_t base, uint32_t size, SharedArea* area,
                   std::string* err) {
  std::string ignored;
  if (!err) err = &ignored;
  if (!area || size == 0) {
    *err = "no area or size";
    return false;
  }
  std::string object = objectName(name);
  int fd = shm_open(object.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = systemError(("cannot open shared area " + object).c_str());
    return false;
  }
  // The creation mode passes through the umask; an object made by another program may be
  // wider still. Either way it ends up the user's alone.
  struct stat st;
  if (fchmod(fd, 0600) != 0 || fstat(fd, &st) != 0) {
    *err = systemError("cannot set up shared area");
    close(fd);
    return false;
  }
  bool created = st.st_size == 0;
  // A new object is sized here; one smaller than asked for is grown so that no access past
  // its end faults (the grown part reads as zero).
  if (st.st_size < static_cast<off_t>(size) && ftruncate(fd, size) != 0) {
    *err = systemError("cannot size shared area");
    close(fd);
    return false;
  }
  void* want = reinterpret_cast<void*>(base);
  void* got = mmap(want, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
  int mapErrno = errno;
  close(fd);
  if (got == MAP_FAILED) {
    char msg[128];
    errno = mapErrno;
    if (errno == EEXIST) {
      std::snprintf(msg, sizeof msg, "shared area could not be mapped at 0x%" PRIxPTR
                    " (the address is in use)", base);
      *err = msg;
    } else {
      std::snprintf(msg, sizeof msg, "cannot map shared area at 0x%" PRIxPTR, base);
      *err = systemError(msg);
    }
    return false;
  }
  // A kernel that doesn't know MAP_FIXED_NOREPLACE treats the address as a hint.
  if (got != want) {
    munmap(got, size);
    char msg[128];
    std::snprintf(msg, sizeof msg, "shared area could not be mapped at 0x%" PRIxPTR
                  " (the address is in use)", base);
    *err = msg;
    return false;
  }
  area->base = got;
  area->size = size;
  area->created = created;
  return true;
}

void unmapSharedArea(SharedArea* area) {
  if (!area || !area->base) return;
  munmap(area->base, area->size);
  area->base = nullptr;
  area->size = 0;
  area->created = false;
}

void removeSharedArea(const std::string& name) { shm_unlink(objectName(name).c_str()); }

AttachLock::AttachLock(const std::string& name) {
  int fd = open(homePath(name + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return;
    }
  }
  fd_ = fd;
}

AttachLock::~AttachLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace plat
