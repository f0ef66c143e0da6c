#include "files/mapped_file_posix.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string_view>

namespace reriduru {
namespace {

// The mappings that the bus-error handler may mend: the pages of the file in each, as
// [begin, end) addresses, 0 for a free place. Written by the run, read by the handler.
struct GuardedRange {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
};
constexpr std::size_t kGuardedRanges = 32;
std::array<GuardedRange, kGuardedRanges> guardedRanges;
std::atomic<std::uintptr_t> pageBytes{0};

void onBusError(int, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t page = pageBytes.load();
    for (const GuardedRange& range : guardedRanges) {
        const std::uintptr_t begin = range.begin.load();
        if (begin == 0 || address < begin || address >= range.end.load()) continue;
        void* const at = reinterpret_cast<void*>(address & ~(page - 1));
        if (::mmap(at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            return;  // the read is made again, and meets zero bytes
        }
        break;
    }
    // Not a page of a file the run reads: the read is made again and ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

// Installs the handler once; no when it cannot be installed.
bool guardInstalled() {
    static const bool installed = [] {
        pageBytes.store(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        ::sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, nullptr) == 0;
    }();
    return installed;
}

GuardedRange* takeRange(std::uintptr_t begin, std::uintptr_t end) {
    for (GuardedRange& range : guardedRanges) {
        std::uintptr_t expected = 0;
        if (range.begin.compare_exchange_strong(expected, begin)) {
            range.end.store(end);
            return &range;
        }
    }
    return nullptr;
}

// The kernel maps the pages of a large file a large page at a time where the mapping starts on
// a boundary of that size, and one small page at a time elsewhere (some ten times the work for a
// file of a hundred megabytes).
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Memory of `bytes` (a whole number of pages) that starts on a boundary of `alignment` (a power
// of two, a whole number of pages), or MAP_FAILED with errno.
void* reserveAligned(std::size_t bytes, std::size_t alignment) {
    const std::size_t page = pageBytes.load();
    const std::size_t extra = alignment > page ? alignment : 0;
    void* const raw =
        ::mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED || extra == 0) return raw;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (begin + alignment - 1) & ~(alignment - 1);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const std::uintptr_t after = begin + bytes + extra - (aligned + bytes);
    if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), after);
    return reinterpret_cast<void*>(aligned);
}

class MappedFile final : public FileBytes {
  public:
    MappedFile(char* base, std::size_t mappedBytes, std::size_t size, GuardedRange* range)
        : base_(base), mappedBytes_(mappedBytes), size_(size), range_(range) {}
    ~MappedFile() override {
        range_->end.store(0);
        range_->begin.store(0);
        ::munmap(base_, mappedBytes_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const override { return {base_, size_}; }

  private:
    char* base_;
    std::size_t mappedBytes_;
    std::size_t size_;
    GuardedRange* range_;
};

}  // namespace

SysResult<std::shared_ptr<const FileBytes>> mapFileForReading(int descriptor, std::size_t size) {
    if (!guardInstalled()) return {nullptr, ENODEV};
    const std::size_t page = pageBytes.load();
    // Room for the content and at least one byte more: where the content fills its last page,
    // the page after it is one of zero bytes of its own.
    const std::size_t mappedBytes = (size / page + 1) * page;
    // The whole pages of the file are mapped from it; the bytes of a last page that the file
    // fills only in part are copied into memory of the run's own. A page of the file shows
    // whatever another program writes into it, past the end the run was told of as well: so no
    // byte after the content ever comes from the file, and the NUL after it stays.
    const std::size_t wholePageBytes = size / page * page;
    void* const base =
        reserveAligned(mappedBytes, wholePageBytes >= kLargePage ? kLargePage : page);
    if (base == MAP_FAILED) return {nullptr, errno};
    char* const bytes = static_cast<char*>(base);
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    GuardedRange* const range = takeRange(begin, begin + wholePageBytes);
    if (range == nullptr) {
        ::munmap(base, mappedBytes);
        return {nullptr, ENODEV};  // no place left to guard it: the caller reads it instead
    }
    const auto giveUp = [&](int error) -> SysResult<std::shared_ptr<const FileBytes>> {
        range->end.store(0);
        range->begin.store(0);
        ::munmap(base, mappedBytes);
        return {nullptr, error};
    };
    if (wholePageBytes > 0 &&
        ::mmap(base, wholePageBytes, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, descriptor,
               0) == MAP_FAILED) {
        return giveUp(errno);
    }
    // A file cut short since its status was taken gives fewer bytes: the rest stay zero bytes.
    for (std::size_t got = wholePageBytes; got < size;) {
        const ssize_t count = ::pread(descriptor, bytes + got, size - got, static_cast<off_t>(got));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return giveUp(errno);
        if (count == 0) break;
        got += static_cast<std::size_t>(count);
    }
    if (::mprotect(bytes + wholePageBytes, mappedBytes - wholePageBytes, PROT_READ) != 0) {
        return giveUp(errno);
    }
    return {std::make_shared<const MappedFile>(bytes, mappedBytes, size, range), 0};
}

}  // namespace reriduru
