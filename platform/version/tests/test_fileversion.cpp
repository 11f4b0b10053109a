// The version texts of a file: read from the fixed record in its ".norvale_version" section, with
// every offset checked, over small ELF files made here, and from the build's own programs.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/version/fileversion.h"
#include "testsupport/testsupport.h"

namespace {

// A 64-bit little-endian ELF file with a section-name table and, optionally, one named section
// holding the given bytes.
std::vector<char> elfWith(const std::string& sectionName, const std::vector<uint32_t>& words) {
    // The explicit length 11 keeps the embedded zeros: an empty name at 0, ".shstrtab" at 1, and
    // the caller's section name from 11 on.
    const std::string names = std::string("\0.shstrtab\0", 11) + sectionName + '\0';
    std::vector<char> payload(words.size() * 4);
    std::memcpy(payload.data(), words.data(), payload.size());
    const uint64_t namesAt = sizeof(Elf64_Ehdr);
    const uint64_t payloadAt = namesAt + names.size();
    // Rounds up to a multiple of 8 for the section headers. With the name ".other" and 13 words
    // the payload ends at 134, so the table starts at 136.
    const uint64_t shAt = (payloadAt + payload.size() + 7) / 8 * 8;
    Elf64_Ehdr h{};
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = ELFCLASS64;
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_type = ET_DYN;
    h.e_machine = EM_X86_64;
    h.e_version = EV_CURRENT;
    h.e_ehsize = sizeof h;
    h.e_shoff = shAt;
    // readLayout refuses any other entry size.
    h.e_shentsize = sizeof(Elf64_Shdr);
    h.e_shnum = 3;
    // Index of the section-name table within sh below.
    h.e_shstrndx = 1;
    // Entry 0 stays all zero, the null section that ELF reserves there.
    Elf64_Shdr sh[3]{};
    sh[1].sh_name = 1;
    sh[1].sh_type = SHT_STRTAB;
    sh[1].sh_offset = namesAt;
    sh[1].sh_size = names.size();
    sh[2].sh_name = 11;
    sh[2].sh_type = SHT_PROGBITS;
    sh[2].sh_offset = payloadAt;
    sh[2].sh_size = payload.size();
    std::vector<char> file(shAt + sizeof sh);
    std::memcpy(file.data(), &h, sizeof h);
    std::memcpy(file.data() + namesAt, names.data(), names.size());
    std::memcpy(file.data() + payloadAt, payload.data(), payload.size());
    std::memcpy(file.data() + shAt, sh, sizeof sh);
    return file;
}

// The 13 words of a fixed record.
std::vector<uint32_t> record(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t type, uint32_t subtype) {
    // Packs a.b.c.d the way VersionTexts unpacks it: 2, 4, 1, 9 become 0x00020004 and 0x00010009.
    // The pair appears twice, as file version and product version; type and subtype land in words
    // 9 and 10.
    const uint32_t ms = uint32_t{a} << 16 | b, ls = uint32_t{c} << 16 | d;
    return {nvversion::kSignature, 0x10000, ms, ls, ms, ls, 0x3F, 0, 0, type, subtype, 0, 0};
}

// The bracketed defaults are markers: finding them afterwards proves that the call left type or
// subtype untouched. The two versions start empty, so they must be written in every case.
struct Texts {
    std::string version, withBuild, type = "(type)", subtype = "(subtype)";
};

Texts read(const std::string& path) {
    Texts t;
    nvversion::GetFileVersionString(path, t.version, t.withBuild, t.type, t.subtype);
    return t;
}

}  // namespace

// Each row becomes a file of its own and is read through the public function. The "prefix" name
// differs from the wanted one only where the terminating zero should be, "driver11" is one past
// the last named subtype, and "big" uses parts above 32767 to show that they are treated as
// unsigned.
TEST(FileVersion, TextsOfRecordsAndOfFilesWithout) {
    testsupport::TempDir dir;
    std::vector<char> good = elfWith(".norvale_version", record(2, 4, 1, 9, 1, 0));
    // The section headers come last in the file, so losing 10 bytes cuts into the header of the
    // version section while the name table stays readable.
    std::vector<char> truncated(good.begin(), good.begin() + static_cast<long>(good.size()) - 10);
    std::vector<char> badSignature = good;
    // The record follows the ELF header, the 11 bytes of fixed names and the 17 bytes of
    // ".norvale_version" with its zero.
    badSignature[sizeof(Elf64_Ehdr) + 11 + 17] = 0;  // first byte of the record's signature
    std::vector<uint32_t> shortRecord = record(1, 0, 0, 1, 1, 0);
    // 12 words are 48 bytes, 4 fewer than a record. The signature is still intact, so the size
    // check alone must refuse it.
    shortRecord.resize(12);
    struct Case {
        const char* name;
        std::vector<char> bytes;
        Texts want;
    } cases[] = {
        {"app", good, {"2.4.1.9", "2.4.1 Build 9", "APP", "(subtype)"}},
        {"big", elfWith(".norvale_version", record(40000, 0, 65535, 40000, 2, 0)),
         {"40000.0.65535.40000", "40000.0.65535 Build 40000", "DLL", "(subtype)"}},
        {"driver", elfWith(".norvale_version", record(1, 0, 0, 0, 3, 6)), {"1.0.0.0", "1.0.0 Build 0", "Driver", "Network Driver"}},
        {"driver11", elfWith(".norvale_version", record(1, 0, 0, 0, 3, 11)), {"1.0.0.0", "1.0.0 Build 0", "Driver", "(subtype)"}},
        {"unknowntype", elfWith(".norvale_version", record(1, 2, 3, 4, 6, 0)), {"1.2.3.4", "1.2.3 Build 4", "Unknown", "(subtype)"}},
        {"none", elfWith(".other", record(2, 4, 1, 9, 1, 0)), {"0.0.0.0", "0.0.0 Build 0", "(type)", "(subtype)"}},
        {"prefix", elfWith(".norvale_version_x", record(2, 4, 1, 9, 1, 0)), {"0.0.0.0", "0.0.0 Build 0", "(type)", "(subtype)"}},
        {"short", elfWith(".norvale_version", shortRecord), {"0.0.0.0", "0.0.0 Build 0", "(type)", "(subtype)"}},
        {"truncated", truncated, {"0.0.0.0", "0.0.0 Build 0", "(type)", "(subtype)"}},
        {"signature", badSignature, {"0.0.0.0", "0.0.0 Build 0", "(type)", "(subtype)"}},
        {"notelf", std::vector<char>{'#', '!', '/', 'b', 'i', 'n'}, {"0.0.0.0", "0.0.0 Build 0", "(type)", "(subtype)"}},
        {"empty", {}, {"0.0.0.0", "0.0.0 Build 0", "(type)", "(subtype)"}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read. The "empty" row still creates a file, of length 0.
        std::ofstream(path, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        const Texts t = read(path);
        EXPECT_EQ(t.version, c.want.version) << c.name;
        EXPECT_EQ(t.withBuild, c.want.withBuild) << c.name;
        EXPECT_EQ(t.type, c.want.type) << c.name;
        EXPECT_EQ(t.subtype, c.want.subtype) << c.name;
    }
    EXPECT_EQ(read(dir.file("missing")).version, "0.0.0.0");
    // Opening a folder for reading succeeds, so this reaches the regular-file check, unlike the
    // missing file above.
    EXPECT_EQ(read(dir.path()).version, "0.0.0.0");  // a folder
}

// Every program and library of the build carries the project's version with the build number.
TEST(FileVersion, TheBuildsProgramsAndLibrariesCarryTheirVersion) {
    // elfWith is compiled into the test program, so its address takes the branch for the nameless
    // main program, which reads /proc/self/exe.
    const Texts own = read(nvversion::ModulePathOf(reinterpret_cast<const void*>(&elfWith)));
    EXPECT_EQ(own.version, NORVALE_EXPECTED_VERSION);
    EXPECT_EQ(own.type, "APP");
    const Texts lib = read(testsupport::binDir() + "/libplatform_version.so");
    EXPECT_EQ(lib.version, NORVALE_EXPECTED_VERSION);
    EXPECT_EQ(lib.type, "DLL");
    // Here the address belongs to the library, so the path comes from the loader's name for it.
    EXPECT_EQ(nvversion::ModuleFileVersion(reinterpret_cast<const void*>(&nvversion::ModuleFileVersion)),
              NORVALE_EXPECTED_VERSION);
    // Compares the files themselves rather than their path texts, because the loader may spell the
    // same path differently.
    EXPECT_TRUE(std::filesystem::equivalent(
        nvversion::ModulePathOf(reinterpret_cast<const void*>(&nvversion::ModuleFileVersion)),
        testsupport::binDir() + "/libplatform_version.so"));
}
