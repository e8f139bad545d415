// The program's resources (assets/windows/nuvoplenk.rc), compiled into this
// test program by windres and read back as Windows reads them: the icon
// group, the version record and the manifest.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.hpp"

namespace {

// MAKELANGID puts the sublanguage above ten bits of primary language: 1 << 10 | 9 = 1033. The
// lookups here ask for exactly this language, which is separate from the language-neutral code
// inside the version record.
constexpr WORD EN_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
static_assert(EN_US == 1033);

// Types and names are numbers here, so the ANSI call serves.
std::span<const unsigned char> resource(LPCSTR type, WORD id, WORD language) {
  // A null module means the running executable, so the lookup sees what was linked into this test
  // program.
  HRSRC found = FindResourceExA(nullptr, type, MAKEINTRESOURCEA(id), language);
  // A missing resource gives an empty span, so callers check the size before they read bytes.
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return {};
  // The span points into the loaded program image. Nothing is copied or freed, and the bytes stay
  // valid as long as the process runs.
  return {static_cast<const unsigned char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// PNG stores its numbers with the high byte first, so the value is built by shifts: the bytes 00
// 00 01 00 give 256. There is no bounds check; the caller makes sure that at + 3 lies inside the
// span.
std::uint32_t be32(std::span<const unsigned char> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The icon group's layout in a resource (GRPICONDIR, GRPICONDIRENTRY): the
// .ico header with each entry's file offset replaced by a resource id.
#pragma pack(push, 2)
struct GroupIconHeader {
  WORD reserved, type, count;
};
// Two-byte packing keeps this at 14 bytes (4 + 4 + 4 + 2). With default alignment the DWORD would
// round the size up to 16, and each entry after the first would be read from the wrong offset.
struct GroupIconEntry {
  BYTE width, height, colour_count, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(WinResources, IconGroupOneHoldsSevenPngImagesWithIdsOneToSeven) {
  const auto group = resource(RT_GROUP_ICON, 1, EN_US);
  ASSERT_GE(group.size(), sizeof(GroupIconHeader));
  GroupIconHeader header;
  // Copied out rather than cast, so the code needs no particular alignment of the resource bytes.
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1);  // icons, not cursors
  ASSERT_EQ(header.count, 7);
  // 6 + 7 * 14 = 104 bytes. Both this and the count are fatal checks, because the loop below reads
  // seven entries without looking at the size again.
  ASSERT_EQ(group.size(), sizeof header + 7 * sizeof(GroupIconEntry));

  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(sizes[i]);
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    // The images are numbered in order of size, so id 1 is the 16-pixel image and id 7 the
    // 256-pixel one, which is fetched by that id after the loop.
    EXPECT_EQ(entry.id, i + 1);
    EXPECT_EQ(entry.width, sizes[i] % 256);  // 0 stands for 256
    EXPECT_EQ(entry.height, sizes[i] % 256);
    EXPECT_EQ(entry.planes, 1);
    EXPECT_EQ(entry.bit_count, 32);

    const auto image = resource(RT_ICON, entry.id, EN_US);
    ASSERT_EQ(image.size(), entry.bytes);
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, which covers the fixed
    // offsets read below.
    ASSERT_GE(image.size(), 33u);
    EXPECT_EQ(be32(image, 0), 0x89504e47u) << "a PNG";
    EXPECT_EQ(be32(image, 12), 0x49484452u) << "IHDR first";
    EXPECT_EQ(be32(image, 16), static_cast<std::uint32_t>(sizes[i]));
    EXPECT_EQ(be32(image, 20), static_cast<std::uint32_t>(sizes[i]));
    EXPECT_EQ(image[24], 8) << "bit depth";
    EXPECT_EQ(image[25], 6) << "RGBA";
  }

  // The largest image is the program icon the Linux window uses.
  const auto largest = resource(RT_ICON, 7, EN_US);
  const auto embedded = nuvoplenk::assets::program_icon();
  // The overload with both end iterators also compares the lengths, so a truncated image does not
  // pass as a matching prefix.
  EXPECT_TRUE(std::equal(largest.begin(), largest.end(), embedded.begin(), embedded.end()));

  // And the system makes icons of the group: the shell's and the taskbar's
  // sizes pick their own image.
  for (const int side : {16, 32, 48, 256}) {
    // Loaded without LR_SHARED, so the icon belongs to the test and is destroyed at the end of the
    // round.
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                               IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << side;
    ICONINFO info{};
    // GetIconInfo creates new colour and mask bitmaps that the caller owns. Both are deleted
    // below, apart from the icon itself.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, side);
    EXPECT_EQ(bitmap.bmHeight, side);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

// A node of a version resource: wLength, wValueLength, wType, the key as
// UTF-16 with its NUL, padding to 32 bits, the value, padding, the children.
struct VersionNode {
  std::wstring key;
  // Pointers to the raw child nodes inside the resource, not parsed and not owned. Each goes
  // through read_node when its own key or children are wanted.
  std::vector<const unsigned char*> children;
};

WORD u16(const unsigned char* p) {
  WORD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Rounds up to the next multiple of four: 38 becomes 40, and 40 stays 40.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Parses one level only. Offsets count from the node's start, which must itself lie on a 32-bit
// boundary for the padding to come out right. For the key VS_VERSION_INFO the header and key take
// 6 + 16 * 2 = 38 bytes, so the value starts at 40; with a 52-byte binary value the children start
// at 92.
VersionNode read_node(const unsigned char* node) {
  const WORD length = u16(node), value_length = u16(node + 2), type = u16(node + 4);
  VersionNode out{reinterpret_cast<const wchar_t*>(node + 6), {}};
  std::size_t at = align4(6 + (out.key.size() + 1) * sizeof(wchar_t));
  // A text node (type 1) gives its value length in UTF-16 units, a binary one in bytes. "0.1.3"
  // with its NUL counts as 6 and takes 12 bytes.
  at = align4(at + (type == 1 ? value_length * sizeof(wchar_t) : value_length));
  // Goes on while another 6-byte header fits. A child's length leaves out the padding after it,
  // hence the rounding before the next child.
  while (at + 6 <= length) {
    out.children.push_back(node + at);
    at = align4(at + u16(node + at));
  }
  return out;
}

// Keeps the order of the children in the resource, which the ElementsAre checks rely on.
std::vector<std::wstring> keys_of(const VersionNode& node) {
  std::vector<std::wstring> keys;
  for (const auto* child : node.children) keys.push_back(read_node(child).key);
  return keys;
}

// A missing or empty value becomes a marker text, so the comparison fails with a readable message
// instead of following a null pointer.
std::wstring query_text(const std::vector<unsigned char>& info, const wchar_t* path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), path, &value, &length) || length == 0) return L"<missing>";
  return static_cast<const wchar_t*>(value);
}

// Reads the record twice: through the version API from the program's file, then node by node from
// the loaded resource. The API only answers for paths it is asked for, so only the second pass can
// notice extra strings or tables.
TEST(WinResources, VersionRecordHasTheFourStringsAndVersionZeroOneThree) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));

  // VerQueryValueW returns pointers into info, so the buffer has to outlive them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  ASSERT_EQ(fixed_size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xfeef04bdu);
  // MAKELONG takes the low word first, so the minor number comes before the major one.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 3));  // .3.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 3));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  // Only the bits named in the mask are meaningful, so the others are left out of the check.
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);

  WORD* translation = nullptr;
  UINT translation_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &translation_size));
  // One pair of 16-bit values, language and code page. A second translation would make this 8.
  ASSERT_EQ(translation_size, 4u);
  EXPECT_EQ(translation[0], 0x0000) << "language neutral";
  EXPECT_EQ(translation[1], 0x04b0) << "Unicode";

  // The table's key is the translation pair in hexadecimal: 0000 followed by 04b0.
  const wchar_t* table = L"\\StringFileInfo\\000004b0\\";
  EXPECT_EQ(query_text(info, (std::wstring(table) + L"FileDescription").c_str()),
            L"NuvoPlenk time tracker");
  EXPECT_EQ(query_text(info, (std::wstring(table) + L"ProductName").c_str()), L"NuvoPlenk");
  EXPECT_EQ(query_text(info, (std::wstring(table) + L"FileVersion").c_str()), L"0.1.3");
  EXPECT_EQ(query_text(info, (std::wstring(table) + L"ProductVersion").c_str()), L"0.1.3");

  // Nothing else: one string table holding exactly those four strings.
  const auto raw = resource(RT_VERSION, 1, EN_US);
  ASSERT_FALSE(raw.empty());
  const VersionNode root = read_node(raw.data());
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");
  // Fatal and in order, because the children are picked by index below.
  ASSERT_THAT(keys_of(root), ::testing::ElementsAre(L"StringFileInfo", L"VarFileInfo"));
  const VersionNode strings = read_node(root.children[0]);
  ASSERT_THAT(keys_of(strings), ::testing::ElementsAre(L"000004b0"));
  EXPECT_THAT(keys_of(read_node(strings.children[0])),
              ::testing::UnorderedElementsAre(L"FileDescription", L"ProductName", L"FileVersion",
                                              L"ProductVersion"));
  EXPECT_THAT(keys_of(read_node(root.children[1])), ::testing::ElementsAre(L"Translation"));
}

std::wstring manifest_setting(const wchar_t* name_space, const wchar_t* name) {
  wchar_t value[64] = {};
  SIZE_T written = 0;
  if (!QueryActCtxSettingsW(0, nullptr, name_space, name, value, 64, &written)) return L"<none>";
  return value;
}

TEST(WinResources, ManifestIsTheProcessManifestWithItsSettings) {
  const auto manifest = resource(RT_MANIFEST, 1, EN_US);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
  ASSERT_FALSE(manifest.empty());
  // The length comes from the resource, since the text need not end in a NUL.
  const std::string_view text(reinterpret_cast<const char*>(manifest.data()), manifest.size());
  // These are exact substrings, so even a change of spacing or attribute order in the manifest
  // fails here.
  for (
      const char* expected : {
          R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
          R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
          R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>)",
          R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>)",
          R"(<heapType xmlns="http://schemas.microsoft.com/SMI/2020/WindowsSettings">SegmentHeap</heapType>)",
          R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
          R"(processorArchitecture="*" publicKeyToken="6595b64144ccf1df")",
      }) {
    EXPECT_NE(text.find(expected), std::string_view::npos) << expected;
  }

  // The loader parsed it into this process's activation context: the
  // settings read back through the system, not only as text.
  EXPECT_EQ(manifest_setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"),
            L"true/pm");
  EXPECT_EQ(
      manifest_setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
      L"PerMonitorV2");
  EXPECT_EQ(manifest_setting(L"http://schemas.microsoft.com/SMI/2020/WindowsSettings", L"heapType"),
            L"SegmentHeap");

  // Null with no flags: the process's default context, the one made from
  // this program's manifest.
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
  ASSERT_TRUE(QueryActCtxW(0, nullptr, nullptr, RunlevelInformationInActivationContext, &run_level,
                           sizeof run_level, nullptr));
  EXPECT_EQ(run_level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(run_level.UiAccess, 0u);

  // The dependency resolved to the common controls, version 6.
  std::vector<std::wstring> assemblies;
  // The first query passes no buffer and is expected to fail; it only reports the size needed.
  // Past the last assembly the size stays 0, which ends the loop, so it has to be reset in each
  // round.
  for (DWORD index = 1;; ++index) {
    SIZE_T needed = 0;
    QueryActCtxW(0, nullptr, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0,
                 &needed);
    if (needed == 0) break;
    std::vector<unsigned char> buffer(needed);
    ASSERT_TRUE(QueryActCtxW(0, nullptr, &index, AssemblyDetailedInformationInActivationContext,
                             buffer.data(), buffer.size(), nullptr));
    const auto* assembly =
        reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
    // The identity string lies inside buffer, which goes away with this round, so it is copied
    // into the list.
    assemblies.emplace_back(assembly->lpAssemblyEncodedAssemblyIdentity);
  }
  EXPECT_THAT(assemblies, ::testing::Contains(::testing::AllOf(
                              ::testing::StartsWith(L"Microsoft.Windows.Common-Controls,"),
                              ::testing::HasSubstr(L"publicKeyToken=\"6595b64144ccf1df\""),
                              ::testing::HasSubstr(L"version=\"6.0."))));
}

}  // namespace
