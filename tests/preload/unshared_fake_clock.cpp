// Preloaded into a program under test just before the library that fakes its date, so that the
// faked clock is the program's own and nothing of it is kept in /dev/shm.
//
// Left alone, that library makes a named semaphore and a piece of shared memory for the first
// process of a command, named after its process id, and hands their names on to every program
// that process starts; a program that may not open them (started by setpriv as another user)
// ends at once, and a killed run leaves them behind. They only let the processes of one command
// share when it began, which a fixed start date does not need, and the library goes on without
// them where it cannot make its semaphore. So here the making of that one semaphore fails, as on
// a system without named semaphores; every other semaphore is made as usual.

#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

extern "C" sem_t* sem_open(const char* name, int flags, ...) {
    constexpr const char* kClockSemaphore = "/faketime_sem_";
    if (std::strncmp(name, kClockSemaphore, std::strlen(kClockSemaphore)) == 0) {
        errno = ENOSYS;
        return SEM_FAILED;
    }
    using SemOpen = sem_t* (*)(const char*, int, ...);
    static const auto next = reinterpret_cast<SemOpen>(::dlsym(RTLD_NEXT, "sem_open"));
    if (next == nullptr) {
        errno = ENOSYS;
        return SEM_FAILED;
    }
    if ((flags & O_CREAT) == 0) return next(name, flags);
    va_list arguments;
    va_start(arguments, flags);
    const auto mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    const unsigned int value = va_arg(arguments, unsigned int);
    va_end(arguments);
    return next(name, flags, mode, value);
}
