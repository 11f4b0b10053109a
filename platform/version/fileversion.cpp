/*
 * Turns an ELF file's embedded version record into display texts, and finds the file that a loaded
 * address belongs to. Control runs from path to section table, then to the section-name table, the
 * matching section and its 52 bytes, each step using offsets taken from the one before. Those
 * offsets come from the file itself, so all file access goes through one bounds-checked read. A
 * failure at any step travels up as an empty optional, which the text stage turns into the zero
 * version.
 */
#include "platform/version/fileversion.h"

#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace nvversion {
namespace {

// The whole file, read once: version records sit in small files' headers and in large ones'
// sections alike, and a bounded read of what the headers name keeps every offset checked.
class FileBytes {
public:
    // Keeps only the descriptor and the length; bytes are fetched later by read. A failed open
    // leaves the descriptor at -1, which read refuses, so callers need no separate check.
    explicit FileBytes(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        // A folder or other non-regular file can be opened too, but its size stays 0, so the first
        // header read is refused.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) m_size = static_cast<uint64_t>(st.st_size);
        m_fd = fd;
    }
    ~FileBytes() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // The destructor closes the descriptor, so a copy would close the same one twice.
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    uint64_t size() const { return m_size; }
    // count bytes at offset, only when they lie inside the file.
    bool read(uint64_t offset, void* out, uint64_t count) const {
        // Compares against the remaining length instead of adding offset and count, which could
        // wrap. With size 100 and offset 90, a count of 20 exceeds the remaining 10 and is
        // refused.
        if (m_fd < 0 || offset > m_size || count > m_size - offset) return false;
        auto* p = static_cast<char*>(out);
        uint64_t done = 0;
        while (done < count) {
            // pread may return fewer bytes than asked, so the loop continues from what has
            // arrived. A return of 0 means the file has become shorter since its size was taken.
            const ssize_t n = ::pread(m_fd, p + done, count - done, static_cast<off_t>(offset + done));
            if (n <= 0) return false;
            done += static_cast<uint64_t>(n);
        }
        return true;
    }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

// One section header, widened from either ELF class.
struct Section {
    // An offset into the section-name table, not the text itself.
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct Layout {
    bool is64 = false;
    uint64_t shoff = 0;
    uint16_t shentsize = 0;
    uint16_t shnum = 0;
    uint16_t shstrndx = 0;
};

// Reads the identification bytes first, because the class in them decides which header structure
// applies.
std::optional<Layout> readLayout(const FileBytes& f) {
    unsigned char ident[EI_NIDENT];
    if (!f.read(0, ident, EI_NIDENT) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
    if (ident[EI_DATA] != ELFDATA2LSB) return std::nullopt;  // the suite builds for little-endian machines only
    Layout l;
    if (ident[EI_CLASS] == ELFCLASS64) {
        Elf64_Ehdr h;
        if (!f.read(0, &h, sizeof h)) return std::nullopt;
        l = {true, h.e_shoff, h.e_shentsize, h.e_shnum, h.e_shstrndx};
        // readSection steps by this size and reads one whole structure at each step, so both must
        // agree.
        if (l.shentsize != sizeof(Elf64_Shdr)) return std::nullopt;
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        Elf32_Ehdr h;
        if (!f.read(0, &h, sizeof h)) return std::nullopt;
        l = {false, h.e_shoff, h.e_shentsize, h.e_shnum, h.e_shstrndx};
        if (l.shentsize != sizeof(Elf32_Shdr)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The name table's index must itself lie in the section table, since ReadFixedFileInfo looks
    // that section up before any other.
    if (l.shnum == 0 || l.shstrndx >= l.shnum) return std::nullopt;
    return l;
}

std::optional<Section> readSection(const FileBytes& f, const Layout& l, uint16_t index) {
    const uint64_t at = l.shoff + uint64_t{index} * l.shentsize;
    // The product stays below 2^32, so a sum that wrapped past 64 bits is sure to be smaller than
    // shoff.
    if (at < l.shoff) return std::nullopt;
    if (l.is64) {
        Elf64_Shdr s;
        if (!f.read(at, &s, sizeof s)) return std::nullopt;
        return Section{s.sh_name, s.sh_type, s.sh_offset, s.sh_size};
    }
    Elf32_Shdr s;
    if (!f.read(at, &s, sizeof s)) return std::nullopt;
    return Section{s.sh_name, s.sh_type, s.sh_offset, s.sh_size};
}

bool sectionNamed(const FileBytes& f, const Section& names, uint32_t nameOffset, const char* wanted) {
    const size_t len = std::strlen(wanted) + 1;  // the terminating zero must match too
    // Keeps the comparison inside the name table, not merely inside the file. For
    // ".norvale_version" 17 bytes must remain from nameOffset on.
    if (nameOffset > names.size || len > names.size - nameOffset) return false;
    std::vector<char> buf(len);
    if (!f.read(names.offset + nameOffset, buf.data(), len)) return false;
    return std::memcmp(buf.data(), wanted, len) == 0;
}

// Assembles the value byte by byte, so rec needs no alignment: BD 04 EF FE gives 0xFEEF04BD.
// Widening to uint32_t first keeps the shift by 24 unsigned.
uint32_t le32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Code 6 has no name of its own and gives "Unknown", as 0 and values above 7 do.
const char* typeName(uint32_t type) {
    switch (type) {
    case 1: return "APP";
    case 2: return "DLL";
    case 3: return "Driver";
    case 4: return "Font";
    case 5: return "VxD";
    case 7: return "LIB";
    default: return "Unknown";
    }
}

const char* driverSubtypeName(uint32_t subtype) {
    static const char* const names[] = {"Unknown",        "Printer Driver", "Keyboard Driver", "Language Driver",
                                        "Display Driver", "Mouse Driver",   "Network Driver",  "System Driver",
                                        "Installable",    "Sound Driver",   "Comm Driver"};
    // Subtypes 0 to 10 index the table; 11 and above give null, which tells VersionTexts to leave
    // the caller's text alone.
    return subtype < sizeof names / sizeof names[0] ? names[subtype] : nullptr;
}

}  // namespace

std::optional<FixedFileInfo> ReadFixedFileInfo(const std::string& path) {
    const FileBytes f(path);
    const std::optional<Layout> l = readLayout(f);
    if (!l) return std::nullopt;
    const std::optional<Section> names = readSection(f, *l, l->shstrndx);
    if (!names || names->type != SHT_STRTAB) return std::nullopt;
    for (uint16_t i = 0; i < l->shnum; ++i) {
        const std::optional<Section> s = readSection(f, *l, i);
        // An unreadable header only skips that entry. SHT_NOBITS sections occupy no bytes in the
        // file, so their offset leads to no record.
        if (!s || s->type == SHT_NOBITS || !sectionNamed(f, *names, s->name, kSectionName)) continue;
        unsigned char rec[kRecordSize];
        // The first section with the right name decides: if it is short or its signature differs,
        // the search ends without trying later ones.
        if (s->size < kRecordSize || !f.read(s->offset, rec, kRecordSize)) return std::nullopt;
        if (le32(rec) != kSignature) return std::nullopt;
        // Byte offsets 8, 12, 36 and 40 are words 2, 3, 9 and 10 of the record.
        return FixedFileInfo{le32(rec + 8), le32(rec + 12), le32(rec + 36), le32(rec + 40)};
    }
    return std::nullopt;
}

void VersionTexts(const std::optional<FixedFileInfo>& info, std::string& version, std::string& versionWithBuild,
                  std::string& fileType, std::string& fileSubtype) {
    if (!info) {
        version = "0.0.0.0";
        versionWithBuild = "0.0.0 Build 0";
        return;
    }
    // Each double word holds two unsigned 16-bit parts: 0x00020004 gives major 2 and minor 4, and
    // a part such as 40000 stays positive.
    const std::string major = std::to_string(info->fileVersionMS >> 16);
    const std::string minor = std::to_string(info->fileVersionMS & 0xFFFF);
    const std::string third = std::to_string(info->fileVersionLS >> 16);
    const std::string build = std::to_string(info->fileVersionLS & 0xFFFF);
    version = major + "." + minor + "." + third + "." + build;
    versionWithBuild = major + "." + minor + "." + third + " Build " + build;
    fileType = typeName(info->fileType);
    // Type 3 is the one typeName calls "Driver"; for other types the subtype number is not looked
    // at.
    if (info->fileType == 3) {
        if (const char* sub = driverSubtypeName(info->fileSubtype)) fileSubtype = sub;
    }
}

void GetFileVersionString(const std::string& path, std::string& version, std::string& versionWithBuild,
                          std::string& fileType, std::string& fileSubtype) {
    VersionTexts(ReadFixedFileInfo(path), version, versionWithBuild, fileType, fileSubtype);
}

// Walks the loaded modules and tests address against their loadable segments. The callback is a
// plain function pointer and cannot capture, so input and result travel together in Search.
std::string ModulePathOf(const void* address) {
    struct Search {
        uintptr_t address;
        bool found = false;
        bool isProgram = false;
        std::string path;
    } search{reinterpret_cast<uintptr_t>(address)};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                // Once address is known to be at or above start, the difference cannot wrap.
                // p_memsz also covers zero-filled data that has no bytes in the file.
                if (s->address < start || s->address - start >= ph.p_memsz) continue;
                s->found = true;
                // The loader names every library by the file it opened; the program itself is nameless.
                s->isProgram = !info->dlpi_name || !*info->dlpi_name;
                if (!s->isProgram) s->path = info->dlpi_name;
                // A non-zero return ends the iteration at the first match.
                return 1;
            }
            return 0;
        },
        &search);
    if (!search.found) return {};
    if (search.isProgram) {
        char buf[4096];
        // readlink writes no terminating zero, so the string is built from the returned length.
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    return search.path;
}

std::string ModuleFileVersion(const void* address) {
    std::string version, withBuild, type, subtype;
    GetFileVersionString(ModulePathOf(address), version, withBuild, type, subtype);
    return version;
}

}  // namespace nvversion
