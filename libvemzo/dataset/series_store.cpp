// Series storage: g_malloc'd blocks, or a data file's pages mapped privately
// and held under a read lease (see series_store.h).
//
// The mapped files sit in a small fixed table that the lease-break signal
// handler can walk without locks: each slot's state moves by atomic
// exchanges, so the handler and a thread freeing the last series of a
// mapping never both act on it.
#include "libvemzo/dataset/series_store.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

enum SlotState : int {
  SLOT_FREE,      // unused
  SLOT_SETUP,     // claimed by a reader, not yet mapped
  SLOT_LIVE,      // mapped from the file, lease held
  SLOT_COPYING,   // the handler is replacing the pages by a private copy
  SLOT_PRIVATE,   // a private copy; the file and its lease are let go
  SLOT_RELEASING, // being unmapped
};

struct Slot {
  std::atomic<int> state{SLOT_FREE};
  // Set while SETUP; atomic since other threads' lookups read them.
  std::atomic<unsigned char *> base{nullptr};
  std::atomic<size_t> len{0};
  std::atomic<int> fd{-1};
  std::atomic<size_t> owners{0};
};

// More files than this mapped at once are read by copying.
constexpr int SLOT_COUNT = 64;
Slot g_slots[SLOT_COUNT];
std::atomic<int> g_slots_in_use{0};

struct sigaction g_previous_sigio;
std::once_flag g_handler_once;
bool g_handler_installed = false;

// Lets go of the file: the lease goes with the descriptor.
void drop_file(Slot &s) {
  int fd = s.fd.exchange(-1);
  if (fd >= 0) {
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    (void)close(fd);
  }
}

// Replaces the mapped pages by an anonymous copy at the same addresses
// (mremap moves the copy over them in one step), then lets the file go. Only
// async-signal-safe calls. Without memory for the copy the file is let go
// all the same: keeping the other program waiting would change nothing.
void copy_privately(Slot &s) {
  unsigned char *base = s.base.load();
  size_t len = s.len.load();
  void *copy = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy != MAP_FAILED) {
    memcpy(copy, base, len);
    if (mremap(copy, len, len, MREMAP_MAYMOVE | MREMAP_FIXED, base) == MAP_FAILED) {
      (void)munmap(copy, len);
    }
  }
  drop_file(s);
}

// Another program opens a mapped file for writing or truncates it: the
// kernel holds it back until the lease is given up.
void lease_broken(int sig, siginfo_t *si, void *ctx) {
  int saved = errno;
  bool ours = false;
  if (si != nullptr && si->si_code > 0) { // sent by the kernel, si_fd is set
    for (Slot &s : g_slots) {
      int expected = SLOT_LIVE;
      if (s.fd.load() == si->si_fd && s.state.compare_exchange_strong(expected, SLOT_COPYING)) {
        copy_privately(s);
        s.state.store(SLOT_PRIVATE);
        ours = true;
      }
    }
  }
  if (!ours && (g_previous_sigio.sa_flags & SA_SIGINFO) &&
      g_previous_sigio.sa_sigaction != nullptr) {
    g_previous_sigio.sa_sigaction(sig, si, ctx);
  } else if (!ours && !(g_previous_sigio.sa_flags & SA_SIGINFO) &&
             g_previous_sigio.sa_handler != SIG_DFL && g_previous_sigio.sa_handler != SIG_IGN) {
    g_previous_sigio.sa_handler(sig);
  }
  errno = saved;
}

void install_handler() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = lease_broken;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  g_handler_installed = sigaction(SIGIO, &sa, &g_previous_sigio) == 0;
}

// True while the handler is the one SIGIO reaches (a program may have put
// its own in its place since) and this thread lets the signal in: a program
// that blocks it everywhere to wait for signals itself would leave a lease
// break unanswered.
bool handler_in_place() {
  std::call_once(g_handler_once, install_handler);
  struct sigaction now;
  sigset_t blocked;
  return g_handler_installed && sigaction(SIGIO, nullptr, &now) == 0 &&
         (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == lease_broken &&
         pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && !sigismember(&blocked, SIGIO);
}

// Unmaps a slot once nobody may be copying it, and frees it.
void release_slot(Slot &s) {
  for (;;) {
    int expected = SLOT_LIVE;
    if (s.state.compare_exchange_strong(expected, SLOT_RELEASING)) {
      break;
    }
    expected = SLOT_PRIVATE;
    if (s.state.compare_exchange_strong(expected, SLOT_RELEASING)) {
      break;
    }
    expected = SLOT_SETUP;
    if (s.state.compare_exchange_strong(expected, SLOT_RELEASING)) {
      break;
    }
    sched_yield(); // the handler is copying it on another thread
  }
  drop_file(s);
  if (unsigned char *base = s.base.exchange(nullptr)) {
    (void)munmap(base, s.len.load());
  }
  s.len.store(0);
  s.owners.store(0);
  s.state.store(SLOT_FREE);
  g_slots_in_use.fetch_sub(1);
}

// The slot whose mapping holds p, or NULL.
Slot *slot_of(const void *p) {
  if (g_slots_in_use.load() == 0) {
    return nullptr;
  }
  auto *b = static_cast<const unsigned char *>(p);
  for (Slot &s : g_slots) {
    int st = s.state.load();
    const unsigned char *base = s.base.load();
    if ((st == SLOT_LIVE || st == SLOT_COPYING || st == SLOT_PRIVATE) && base != nullptr &&
        b >= base && b < base + s.len.load()) {
      return &s;
    }
  }
  return nullptr;
}

// Whether the file lives where it stays: a local file system of the kinds
// below, on a device the system does not call removable. A mapped page that
// was dropped from memory is read from the file again, and on a drive pulled
// out or a share gone away that read would kill the program: such files are
// copied instead.
bool on_fixed_local_disk(int fd) {
  struct statfs sf;
  if (fstatfs(fd, &sf) != 0) {
    return false;
  }
  switch (static_cast<unsigned long>(sf.f_type)) {
  case 0x01021994: // tmpfs: memory already
    return true;
  case 0xef53:     // ext2, ext3, ext4
  case 0x58465342: // xfs
  case 0x9123683e: // btrfs
  case 0xf2f52010: // f2fs
  case 0x2fc12fc1: // zfs
  case 0x794c7630: // overlayfs (containers)
    break;
  default:
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    return false;
  }
  // The device's flag, or its disk's for a partition.
  for (const char *up : {"", "/.."}) {
    char path[96];
    snprintf(path, sizeof path, "/sys/dev/block/%u:%u%s/removable", major(st.st_dev),
             minor(st.st_dev), up);
    if (FILE *fp = fopen(path, "re")) {
      int c = fgetc(fp);
      fclose(fp);
      return c != '1';
    }
  }
  return true;
}

} // namespace

void series_values_free(double *x) {
  if (x == nullptr) {
    return;
  }
  if (Slot *s = slot_of(x)) {
    if (s->owners.fetch_sub(1) == 1) {
      release_slot(*s);
    }
    return;
  }
  g_free(x);
}

bool series_values_mapped(const double *x) {
  return x != nullptr && slot_of(x) != nullptr;
}

MappedSeriesFile::MappedSeriesFile(int file, uint64_t off, uint64_t len) {
  if (file < 0 || len == 0 || len > SIZE_MAX / 2 || !handler_in_place()) {
    return;
  }
  int claimed = -1;
  for (int i = 0; i < SLOT_COUNT && claimed < 0; i++) {
    int expected = SLOT_FREE;
    if (g_slots[i].state.compare_exchange_strong(expected, SLOT_SETUP)) {
      claimed = i;
    }
  }
  if (claimed < 0) {
    return;
  }
  g_slots_in_use.fetch_add(1);
  Slot &s = g_slots[claimed];
  int fd = fcntl(file, F_DUPFD_CLOEXEC, 0);
  struct stat st;
  long page = sysconf(_SC_PAGESIZE);
  start_ = page > 0 ? off & ~(static_cast<uint64_t>(page) - 1) : 0;
  size_t maplen = static_cast<size_t>(off + len - start_);
  if (fd < 0 || page <= 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) < off + len || !on_fixed_local_disk(fd)) {
    if (fd >= 0) {
      close(fd);
    }
    release_slot(s);
    return;
  }
  s.fd.store(fd);
  void *p =
      mmap(nullptr, maplen, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, static_cast<off_t>(start_));
  if (p == MAP_FAILED) {
    release_slot(s);
    return;
  }
  s.len.store(maplen);
  s.base.store(static_cast<unsigned char *>(p));
  s.state.store(SLOT_LIVE);
  // The lease is refused when the file is open for writing somewhere, is
  // not the user's own, or lives where leases are not kept; a break already
  // under way shows as a lease that is no longer a read lease.
  if (fcntl(fd, F_SETSIG, SIGIO) != 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0 ||
      fcntl(fd, F_GETLEASE) != F_RDLCK) {
    release_slot(s);
    return;
  }
  base_ = s.base.load();
  slot_ = claimed;
}

MappedSeriesFile::~MappedSeriesFile() {
  if (slot_ >= 0) {
    release_slot(g_slots[slot_]);
  }
}

const unsigned char *MappedSeriesFile::bytes_at(uint64_t at) const {
  return base_ + (at - start_);
}

double *MappedSeriesFile::series_at(uint64_t at) {
  if (slot_ < 0 || at < start_ || at - start_ >= g_slots[slot_].len.load() ||
      (at - start_) % alignof(double) != 0) {
    return nullptr;
  }
  handed_++;
  return reinterpret_cast<double *>(base_ + (at - start_));
}

void MappedSeriesFile::commit() {
  if (slot_ < 0) {
    return;
  }
  Slot &s = g_slots[slot_];
  slot_ = -1;
  if (handed_ == 0) {
    release_slot(s);
    return;
  }
  s.owners.store(handed_);
}
