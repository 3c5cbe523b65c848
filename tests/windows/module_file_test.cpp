/*
 * Inspects the built module as a file and as a loaded image, without calling the effect. The
 * resource tests map it as data and compare its PIPL bytes with a reference file and with a
 * property list, walked by a running offset. The version test reads the numeric and string version
 * blocks, and the image tests follow the PE headers to the export and import tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "win_test_util.h"

namespace mvtest {
namespace {

// Builds a string with a leading length byte: "Distort" becomes 7 and then its seven characters, 8
// bytes in all. The length has to fit in one byte, so 255 characters is the limit.
std::vector<std::uint8_t> Counted(const std::string &s)
{
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(s.size()));
    for (char c : s)
        out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// Gives the low n bytes of v, least significant first: Le(0x90601, 4) is 01 06 09 00. n may be at
// most 4, because shifting a 32-bit value by 32 or more is undefined.
std::vector<std::uint8_t> Le(std::uint32_t v, int n)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// The reverse of Le: it starts at the highest byte and shifts each lower one in, so 0D 00 00 00
// gives 13. Callers check that n bytes are there before they call.
std::uint32_t ReadLe(const std::uint8_t *p, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The module's resources, read as the host reads them: without running it.
class ModuleResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These flags map the file without running its DllMain or loading its imports, while the
        // resource functions still work on the handle.
        module_ = ::LoadLibraryExA(MV_MODULE_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << ::GetLastError();
    }
    void TearDown() override
    {
        if (module_)
            ::FreeLibrary(module_);
    }
    // Returns an empty vector when there is no such resource. The bytes are copied because the
    // locked memory belongs to the module and goes away with FreeLibrary.
    std::vector<std::uint8_t> Resource(const char *type, int id, WORD language)
    {
        HRSRC found = ::FindResourceExA(module_, type, MAKEINTRESOURCEA(id), language);
        if (!found)
            return {};
        HGLOBAL loaded = ::LoadResource(module_, found);
        const auto *bytes = static_cast<const std::uint8_t *>(::LockResource(loaded));
        return bytes ? std::vector<std::uint8_t>(bytes, bytes + ::SizeofResource(module_, found))
                     : std::vector<std::uint8_t>();
    }
    HMODULE module_ = nullptr;
};

TEST_F(ModuleResources, PiplIsTheLinuxBuildsBytesAsType_PIPL_16000_English)
{
    const auto pipl = Resource("PIPL", 16000, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_FALSE(pipl.empty());
    EXPECT_EQ(pipl, ReadFileBytes(MV_PIPL_PATH));
    // A request for another language must find nothing, which shows that the lookup does not fall
    // back to the English entry.
    EXPECT_TRUE(Resource("PIPL", 16000, MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)).empty());
}

TEST_F(ModuleResources, PiplFollowsThePublishedLayout)
{
    const auto pipl = Resource("PIPL", 16000, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    // The header takes 10 bytes: a 2-byte value at offset 0, a 4-byte value at 2 and the 4-byte
    // property count at 6. The properties start right after it.
    ASSERT_GE(pipl.size(), 10u);
    EXPECT_EQ(ReadLe(pipl.data(), 2), 1u);
    EXPECT_EQ(ReadLe(pipl.data() + 2, 4), 0u);
    ASSERT_EQ(ReadLe(pipl.data() + 6, 4), 13u);

    const std::string entry = "EffectMain";
    // The order matters, since the loop below walks the file and this list side by side. The
    // number of entries must match the count of 13 checked above.
    const std::vector<std::pair<const char *, std::vector<std::uint8_t>>> expected = {
        {"kind", {'T', 'K', 'F', 'e'}},
        {"name", Counted("Merivane")},
        {"catg", Counted("Distort")},
        {"8664", std::vector<std::uint8_t>(entry.begin(), entry.end())},
        {"ePVR", {2, 0, 0, 0}},
        {"eSVR", {13, 0, 28, 0}},
        {"eVER", Le(0x90601, 4)},
        {"eINF", {0, 0}},
        {"eGLO", Le(0x6008200, 4)},
        {"eGL2", Le(0xA001408, 4)},
        {"eMNA", Counted("MRVN Merivane")},
        {"aeFL", Le(8, 4)},
        {"eURL", Counted(MV_SUPPORT_URL)},
    };
    std::size_t at = 10;
    // A property is 16 bytes of header (vendor, key, a zero field and the data length, 4 bytes
    // each) followed by its data.
    for (const auto &property : expected) {
        SCOPED_TRACE(property.first);
        ASSERT_LE(at + 16, pipl.size());
        // Four-character codes are stored backwards.
        const std::string vendor(pipl.begin() + at, pipl.begin() + at + 4);
        const std::string key(pipl.begin() + at + 4, pipl.begin() + at + 8);
        EXPECT_EQ(std::string(vendor.rbegin(), vendor.rend()), "8BIM");
        EXPECT_EQ(std::string(key.rbegin(), key.rend()), property.first);
        EXPECT_EQ(ReadLe(pipl.data() + at + 8, 4), 0u);
        const std::size_t length = ReadLe(pipl.data() + at + 12, 4);
        // Data is filled with zeros to a multiple of 4, so the 10 bytes of "EffectMain" take 12.
        // The exception is eINF, which keeps its 2 bytes, so the properties after it start at
        // offsets that are not multiples of 4.
        const bool padded = std::string(property.first) != "eINF";
        std::vector<std::uint8_t> data = property.second;
        if (padded)
            data.resize((data.size() + 3) / 4 * 4, 0);
        // Fatal, because the length also gives the start of the next property and a wrong one
        // would make every later check misleading.
        ASSERT_EQ(length, data.size());
        ASSERT_LE(at + 16 + length, pipl.size());
        EXPECT_EQ(std::vector<std::uint8_t>(pipl.begin() + at + 16, pipl.begin() + at + 16 + length), data);
        at += 16 + length;
    }
    // No bytes may follow the last property.
    EXPECT_EQ(at, pipl.size());
}

TEST(ModuleVersion, VersionResourceHoldsTheProductStrings)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(MV_MODULE_PATH, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> info(size);
    ASSERT_TRUE(::GetFileVersionInfoA(MV_MODULE_PATH, 0, size, info.data()));

    // VerQueryValue hands out pointers into info, so the buffer must outlive them and nothing here
    // is freed.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The high word is the major number and the low word the minor: 0x00010002 is 1.2, and the
    // zero LS half completes 1.2.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);

    WORD *translation = nullptr;
    ASSERT_TRUE(::VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                                 &length));
    ASSERT_GE(length, 4u);
    // Language 1033 is 0x0409 and code page 1200 is 0x04B0. Together they form the block name
    // 040904B0 used in the string queries below, so these values and that name must change
    // together.
    EXPECT_EQ(translation[0], 1033);
    EXPECT_EQ(translation[1], 1200);

    const std::pair<const char *, std::string> strings[] = {
        {"CompanyName", "Ardenfold"},
        {"FileDescription", "Merivane - After Effects effect by Ardenfold"},
        {"FileVersion", "1.2.0"},
        {"InternalName", "Merivane"},
        {"OriginalFilename", "Merivane.aex"},
        {"ProductName", "Merivane"},
        {"ProductVersion", "1.2.0"},
        {"LegalCopyright", MV_LEGAL_NOTICE},
        {"Comments", MV_SUPPORT_URL},
    };
    for (const auto &s : strings) {
        SCOPED_TRACE(s.first);
        // Wide strings: the block's code page is 1200, UTF-16.
        const std::wstring query = L"\\StringFileInfo\\040904B0\\" + std::wstring(s.first, s.first + std::strlen(s.first));
        wchar_t *value = nullptr;
        ASSERT_TRUE(::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void **>(&value), &length));
        EXPECT_EQ(std::wstring(value), std::wstring(s.second.begin(), s.second.end()));
    }
}

// The loaded image's export and import tables.
class ModuleImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A normal load places the sections at their virtual addresses and returns the image base
        // as the handle. Offsets from the headers can therefore simply be added to base_, which
        // would not hold for a module mapped as a data file.
        module_ = ::LoadLibraryA(MV_MODULE_PATH);
        ASSERT_NE(module_, nullptr) << ::GetLastError();
        base_ = reinterpret_cast<const std::uint8_t *>(module_);
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base_);
        nt_ = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base_ + dos->e_lfanew);
    }
    void TearDown() override
    {
        if (module_)
            ::FreeLibrary(module_);
    }
    const IMAGE_DATA_DIRECTORY &Directory(int index) const { return nt_->OptionalHeader.DataDirectory[index]; }
    HMODULE module_ = nullptr;
    const std::uint8_t *base_ = nullptr;
    const IMAGE_NT_HEADERS64 *nt_ = nullptr;
};

TEST_F(ModuleImage, ExportsExactlyTheTwoEntryPointsByName)
{
    EXPECT_EQ(nt_->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_TRUE(nt_->FileHeader.Characteristics & IMAGE_FILE_DLL);
    const IMAGE_DATA_DIRECTORY &dir = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_GT(dir.Size, 0u);
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base_ + dir.VirtualAddress);
    // Two functions and two names together leave no room for an export reachable by ordinal alone.
    EXPECT_EQ(exports->NumberOfFunctions, 2u);
    ASSERT_EQ(exports->NumberOfNames, 2u);
    const auto *names = reinterpret_cast<const DWORD *>(base_ + exports->AddressOfNames);
    std::set<std::string> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        found.insert(reinterpret_cast<const char *>(base_ + names[i]));
    EXPECT_EQ(found, (std::set<std::string>{"EffectMain", "PluginDataEntryFunction2"}));
    for (const char *name : {"EffectMain", "PluginDataEntryFunction2"})
        EXPECT_NE(::GetProcAddress(module_, name), nullptr) << name;
}

TEST_F(ModuleImage, NeedsNoRuntimeLibraryBesideTheSystemsOwn)
{
    const IMAGE_DATA_DIRECTORY &dir = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_GT(dir.Size, 0u);
    // A list of what is allowed, not of what is required: the module may import fewer. A compiler
    // runtime DLL would fail here, as users would then need it beside the module.
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll",
                                          "advapi32.dll", "ntdll.dll"};
    // The table carries no count. A zeroed descriptor marks its end.
    for (const auto *entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base_ + dir.VirtualAddress);
         entry->Name != 0; ++entry) {
        std::string name = reinterpret_cast<const char *>(base_ + entry->Name);
        // Import names may come in any letter case, so they are lowered to match the set. The
        // unsigned char parameter matters because tolower is undefined for negative values.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(system.count(name)) << "imports " << name;
    }
}

}  // namespace
}  // namespace mvtest
