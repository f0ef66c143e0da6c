// Maps a file whole with its pages filled in at once (mmap with MAP_POPULATE) and passes over
// its bytes with one memchr for a byte that a record file's content never holds (the end mark):
// the least that any reader costs that looks at every byte of a mapped file. Printed beside the
// record reader as its reference.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int file = open(argv[1], O_RDONLY);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0 || status.st_size == 0) return 1;
    const auto size = static_cast<std::size_t>(status.st_size);
    void* const bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
    if (bytes == MAP_FAILED) return 1;
    const void* const mark = std::memchr(bytes, '\x1A', size);
    std::printf("%zu bytes, %s\n", size, mark == nullptr ? "no end mark" : "an end mark");
    munmap(bytes, size);
    close(file);
    return 0;
}
