#pragma once
// The machine's files as the system names them. Two directories exist:
//   the system directory  "C:\WINDOWS\system32"  -> <machine>/system/
//   the program directory "C:\Program Files\Zentrel\Wireless Client Utility" -> <machine>/program/
// A WOW64 machine (machine.json "wow64") shows a 32-bit process <machine>/syswow64/ in place
// of the system directory while file-system redirection is on; switched off, the native
// system/ is seen (the driver files live in system/drivers/).
// Names compare without case, as on the host. A path outside these directories, or with a
// "." or ".." part, is refused.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrel::sys {

// GetSystemDirectory.
std::string systemDirectory();
// The directory of the program's own file.
std::string programDirectory();
// GetModuleFileName of the program: the program directory + machine.json "module".
std::string moduleFileName();

// The host file a system path names (it need not exist), nullopt when refused.
std::optional<std::filesystem::path> hostPath(std::string_view windowsPath);

struct FileStatus {
    std::uint64_t size = 0;
    std::time_t modified = 0;  // last modification, seconds since 1970 UTC
};
std::optional<FileStatus> fileStatus(std::string_view windowsPath);
std::optional<std::string> readFile(std::string_view windowsPath);

// A file's version record. Ours is a JSON sidecar "<file>.version" next to the file:
//   { "fileVersion": "1.2.3.4", "productVersion": "1.2.0.0", "fileDate": "2005-06-28",
//     "company": "Zentrel", "description": "Zentrel wireless driver",
//     "strings": { "LegalCopyright": "...", "ProductName": "..." } }
// fileVersion is required; every part is 0-65535. company and description become the
// CompanyName and FileDescription strings; "strings" adds further named texts.
struct VersionRecord {
    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
    std::string fileDate;
    std::map<std::string, std::string> strings;  // CompanyName, FileDescription, LegalCopyright...

    // The fixed record's two 32-bit halves: (a << 16 | b) and (c << 16 | d).
    std::uint32_t fileVersionMS() const { return std::uint32_t(fileVersion[0]) << 16 | fileVersion[1]; }
    std::uint32_t fileVersionLS() const { return std::uint32_t(fileVersion[2]) << 16 | fileVersion[3]; }
};

// GetFileVersionInfo: nullopt when the file or its record is missing or the record is invalid.
std::optional<VersionRecord> getFileVersionInfo(std::string_view windowsPath);
std::optional<VersionRecord> parseVersionRecord(std::string_view text, std::string* error = nullptr);
// VerQueryValue of a string: "\StringFileInfo\040904b0\<name>" (the one language we keep).
std::optional<std::string> queryVersionString(const VersionRecord& record, std::string_view subBlock);
// Writes a file and its version record (the simulator, tests).
bool writeVersionedFile(std::string_view windowsPath, std::string_view content, const VersionRecord& record);

}  // namespace zentrel::sys
