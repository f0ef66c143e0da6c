#pragma once

#include <cstddef>
#include <memory>

#include "files/file_system.h"

namespace reriduru {

// Maps the first `size` bytes (more than 0) of the open regular file `descriptor` for reading,
// with MAP_POPULATE, so that its pages come in at once. The mapping is followed by zero bytes up
// to the end of the next page boundary past the content, so the NUL after the last byte is
// always readable. Only the file's whole pages are mapped; the bytes of a last page that the
// content fills in part are read into memory of the run's own, since a mapped page would show
// what another program appends to the file after the content, in place of that NUL.
//
// A file that another program cuts short while it is mapped would stop the run with SIGBUS at
// the first read of a page past its new end. Instead, a handler of SIGBUS puts a page of zero
// bytes in place of each such page of a mapping made here, and the read goes on; the run tells
// by the file's status, as for any change by another program, that the file did not stay as
// it was read. A SIGBUS at any other address gets the default action.
//
// ENODEV where the file system cannot map files; any other error of mmap as it came.
SysResult<std::shared_ptr<const FileBytes>> mapFileForReading(int descriptor, std::size_t size);

}  // namespace reriduru
