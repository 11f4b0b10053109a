// The version texts of a program or library file, read from the fixed version record that the
// build places in every program and library of the suite (an ELF section ".norvale_version"
// holding the 52-byte fixed file information: signature 0xFEEF04BD, structure version, file
// version high and low double words, product version, flags, system, type, subtype, date).
//
// The file is read with every offset and size checked against the file's own length, so a
// truncated, damaged or foreign file gives "no version" rather than a crash or a stray read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nvversion {

// The section's name and the record's signature.
inline constexpr const char* kSectionName = ".norvale_version";
inline constexpr uint32_t kSignature = 0xFEEF04BDu;
inline constexpr size_t kRecordSize = 52;

// The fields of the fixed record that the version texts use.
struct FixedFileInfo {
    uint32_t fileVersionMS = 0;  // high word major, low word minor
    uint32_t fileVersionLS = 0;  // high word third, low word build
    uint32_t fileType = 0;
    uint32_t fileSubtype = 0;
};

// The record of the file at path; nothing when the file is missing, is no ELF file, has no such
// section, or the section is short or carries another signature.
std::optional<FixedFileInfo> ReadFixedFileInfo(const std::string& path);

// The four texts: version "2.4.1.9", version with build "2.4.1 Build 9", the file type's name and,
// for a driver, the subtype's name. Without a record the versions are "0.0.0.0" and
// "0.0.0 Build 0" and type and subtype keep what the caller passed; the type is set whenever there
// is a record, the subtype only for a driver whose subtype has a name.
void GetFileVersionString(const std::string& path, std::string& version, std::string& versionWithBuild,
                          std::string& fileType, std::string& fileSubtype);

// The same from a record already read (nothing: the defaults above).
void VersionTexts(const std::optional<FixedFileInfo>& info, std::string& version, std::string& versionWithBuild,
                  std::string& fileType, std::string& fileSubtype);

// The path of the loaded program or library that holds address (a function or object of it); empty
// when none does.
std::string ModulePathOf(const void* address);

// The file version ("1.0.0.412") of the module holding address; "0.0.0.0" without a record.
std::string ModuleFileVersion(const void* address);

}  // namespace nvversion
