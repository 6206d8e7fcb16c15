/*
 * Reads the first 20 bytes of a file and compares them with the word size, byte order and
 * processor this build was compiled for. Only the header is examined, not the rest of the program.
 */
#include "platform/elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstring>

#include "platform/posix_io.h"

namespace halvic {

namespace {

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t kMachine = EM_RISCV;
#else
#error "no ELF machine number for this processor"
#endif

}  // namespace

bool is_native_executable(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and
    // O_NONBLOCK keeps it from waiting on a FIFO without a writer.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return false;
    // e_ident, e_type and e_machine lie at the same offsets in both word sizes.
    unsigned char header[EI_NIDENT + 4] = {};
    if (read_full(fd.get(), header, sizeof header) != static_cast<ssize_t>(sizeof header)) return false;
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return false;
    if (header[EI_CLASS] != kClass || header[EI_DATA] != kByteOrder || header[EI_VERSION] != EV_CURRENT) return false;
    std::uint16_t type = 0;
    std::uint16_t machine = 0;
    // Copied as native integers, which is right only because the byte order was compared first;
    // memcpy also avoids an alignment demand on the byte array.
    std::memcpy(&type, header + EI_NIDENT, 2);
    std::memcpy(&machine, header + EI_NIDENT + 2, 2);
    return (type == ET_EXEC || type == ET_DYN) && machine == kMachine;
}

}  // namespace halvic
