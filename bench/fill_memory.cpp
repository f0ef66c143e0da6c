// Reads a file into one block of new memory of its size and does nothing else: the least that
// any reader costs that keeps every byte of a file in memory at once. Printed beside the
// record reader as its floor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int file = open(argv[1], O_RDONLY);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0) return 1;
    const auto size = static_cast<std::size_t>(status.st_size);
    const std::unique_ptr<char[]> bytes(new char[size + 1]);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t count = read(file, bytes.get() + got, size - got);
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
    }
    std::printf("%zu bytes\n", got);
    return got == size ? 0 : 1;
}
