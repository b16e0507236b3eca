// Reads the compiled resource file of the program and checks what the
// system takes from the executable: the icon group, the version information
// and the manifest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

#include "config.h"
#include "wide_text.h"
#include "win_test_helpers.h"

namespace tovrelunka {
namespace {

// Numeric resource type ids as used in .res files, plus the US English language id under which the
// resources are stored.
constexpr std::uint16_t RT_ICON_ID = 3, RT_GROUP_ICON_ID = 14, RT_VERSION_ID = 16,
                        RT_MANIFEST_ID = 24;
constexpr std::uint16_t LANG_EN_US = 1033;

// Reads a little-endian 16-bit value. d.at throws std::out_of_range on truncated input instead of
// reading past the end.
std::uint16_t u16(const std::string& d, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d.at(at)) |
                                    static_cast<unsigned char>(d.at(at + 1)) << 8);
}
// Two little-endian halves, low first. For example, bytes BD 04 EF FE give 0xFEEF04BD.
std::uint32_t u32(const std::string& d, std::size_t at) {
  return u16(d, at) | u16(d, at + 2) << 16;
}
// Rounds up to a multiple of four, for example 5 → 8 and 8 → 8, matching the padding in .res files
// and version blocks.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A resource's type or name: a number, or a text (given as UTF-8).
struct Id {
  std::uint16_t number = 0;
  std::string text;
  auto operator<=>(const Id&) const = default;
};

// A UTF-16 string ending in NUL at `at`; `at` moves past it.
std::string read_utf16z(const std::string& d, std::size_t& at) {
  std::wstring text;
  // Stops at the first zero code unit. Each unit becomes one wchar_t, so surrogate pairs pass
  // through to from_wide unchanged.
  while (wchar_t c = static_cast<wchar_t>(u16(d, at))) {
    text += c;
    at += 2;
  }
  // Skips the terminating NUL so that `at` points at whatever follows.
  at += 2;
  return from_wide(text);
}

Id read_id(const std::string& d, std::size_t& at) {
  // A 0xFFFF marker means the next 16 bits are a numeric id. Otherwise a NUL-terminated UTF-16
  // name starts here. A numeric id uses 4 bytes and leaves text empty; a text id leaves number at
  // 0.
  if (u16(d, at) == 0xFFFF) {
    Id id{u16(d, at + 2), {}};
    at += 4;
    return id;
  }
  return Id{0, read_utf16z(d, at)};
}

struct Key {
  std::uint16_t type;
  Id name;
  std::uint16_t language;
  auto operator<=>(const Key&) const = default;
};

// The entries of a .res file: a header per resource (sizes, type, name,
// memory flags, language), then its data, each padded to four bytes.
std::map<Key, std::string> read_res(const std::string& d) {
  std::map<Key, std::string> out;
  std::size_t at = 0;
  // Needs at least the two 32-bit size fields left; a trailing fragment shorter than 8 bytes ends
  // the walk.
  while (at + 8 <= d.size()) {
    std::uint32_t data_size = u32(d, at), header_size = u32(d, at + 4);
    std::size_t p = at + 8;
    Id type = read_id(d, p);
    Id name = read_id(d, p);
    // After the padded type and name come a 4-byte data version and a 2-byte memory flags field,
    // so the language sits 6 bytes further on.
    p = align4(p);
    std::uint16_t language = u16(d, p + 6);
    std::string data = d.substr(at + header_size, data_size);
    // Entries with no data are left out, so they take no part in lookups or in the entry count
    // checked later.
    if (data_size != 0) out[{type.number, name, language}] = data;
    // The next header starts at the padded end of this entry's data. The header size already
    // covers the padded name and fields.
    at = align4(at + header_size + data_size);
  }
  return out;
}

// A block of the version information: length, value length, type, key,
// value, children.
struct Block {
  std::string key;
  std::string value;  // raw bytes of the value
  bool text = false;
  std::vector<Block> children;
};

// Walks one version block at `at` and, recursively, its children. Each block is a length, a value
// length, a type where 1 means text, a NUL-terminated key, padding, the value, padding, and then
// children until `length` bytes are used.
Block read_block(const std::string& d, std::size_t at) {
  Block b;
  std::uint16_t length = u16(d, at), value_length = u16(d, at + 2);
  b.text = u16(d, at + 4) == 1;
  std::size_t p = at + 6;
  b.key = read_utf16z(d, p);
  p = align4(p);
  // For text blocks the value length counts 16-bit units, so it is doubled to get bytes. For
  // binary blocks it is already a byte count, such as 52 for the fixed file information.
  std::size_t value_bytes = b.text ? value_length * 2u : value_length;
  b.value = d.substr(p, value_bytes);
  p = align4(p + value_bytes);
  while (p < at + length) {
    b.children.push_back(read_block(d, p));
    // Each child's own length field, padded to four, locates the next sibling.
    p = align4(p + u16(d, p));
  }
  return b;
}

// Decodes the value as UTF-16 up to its first NUL or its end. A lone trailing byte is ignored.
std::string text_value(const Block& b) {
  std::wstring w;
  for (std::size_t i = 0; i + 1 < b.value.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(u16(b.value, i));
    if (c == 0) break;
    w += c;
  }
  return from_wide(w);
}

class Resources : public ::testing::Test {
 protected:
  // Reads the compiled .res file once per test. If it is missing, the ASSERT ends the test before
  // any lookup runs.
  void SetUp() override {
    auto bytes = testing::read_file(APP_RES);
    ASSERT_TRUE(bytes) << APP_RES;
    res_ = read_res(*bytes);
  }
  // Looks up only numeric names in US English. It returns nullptr when absent and otherwise a
  // pointer into res_, valid for the fixture's lifetime.
  const std::string* find(std::uint16_t type, std::uint16_t name) const {
    auto it = res_.find({type, {name, {}}, LANG_EN_US});
    return it == res_.end() ? nullptr : &it->second;
  }
  std::map<Key, std::string> res_;
};

TEST_F(Resources, IconGroupHoldsFiveBitmapsInOrder) {
  // 32512 is the resource name under which the program's icon group is stored.
  const std::string* group = find(RT_GROUP_ICON_ID, 32512);
  ASSERT_NE(group, nullptr) << "icon group 32512, language 1033";
  ASSERT_EQ(u16(*group, 0), 0);  // reserved
  ASSERT_EQ(u16(*group, 2), 1);  // icons, not cursors
  ASSERT_EQ(u16(*group, 4), 5);
  const std::pair<int, std::uint32_t> expected[] = {
      {16, 1128}, {32, 4264}, {64, 16936}, {128, 67624}, {256, 270376}};
  for (int i = 0; i < 5; ++i) {
    const auto [size, bytes] = expected[i];
    SCOPED_TRACE(size);
    // The directory has a 6-byte header followed by one 14-byte entry per image. The entry holds
    // width, height, colour count, reserved, planes, bit count, byte size, and finally the icon's
    // resource id at offset 12.
    std::size_t e = 6 + 14 * static_cast<std::size_t>(i);
    // A width or height byte of 0 stands for 256, so 256 % 256 gives the expected 0 while the
    // smaller sizes stay as they are.
    EXPECT_EQ(static_cast<unsigned char>(group->at(e)), size % 256);  // 0 stands for 256
    EXPECT_EQ(static_cast<unsigned char>(group->at(e + 1)), size % 256);
    EXPECT_EQ(u16(*group, e + 4), 1);   // planes
    EXPECT_EQ(u16(*group, e + 6), 32);  // bits a pixel
    EXPECT_EQ(u32(*group, e + 8), bytes);
    const std::string* image = find(RT_ICON_ID, u16(*group, e + 12));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->size(), bytes);
    // A device-independent bitmap (not PNG): its header, then the colour
    // rows, then the mask, declared twice as high as the picture.
    EXPECT_EQ(u32(*image, 0), 40u);
    EXPECT_EQ(u32(*image, 4), static_cast<std::uint32_t>(size));
    // The declared height covers both the colour rows and the mask rows, so a 32-pixel icon
    // declares 64.
    EXPECT_EQ(u32(*image, 8), static_cast<std::uint32_t>(2 * size));
    EXPECT_EQ(u16(*image, 12), 1);
    EXPECT_EQ(u16(*image, 14), 32);
    EXPECT_EQ(u32(*image, 16), 0u);  // uncompressed
    // The size is a 40-byte header, 4 bytes per pixel, and a 1-bit mask whose rows are padded to
    // 32 bits. For size 16 that is 40 + 1024 + 16 × 4 = 1128; for size 256 it is 40 + 262144 + 256
    // × 32 = 270376.
    EXPECT_EQ(bytes, 40u + size * size * 4u + size * ((size + 31) / 32 * 4u));
  }
}

TEST_F(Resources, SmallestIconIsTheDefaultWindowIcon) {
  // The same artwork as the window icon: the 16 by 16 bitmap (rows bottom to
  // top, blue-green-red-alpha) holds exactly its pixels (rows top to bottom,
  // red-green-blue-alpha).
  auto rgba = testing::read_file(DEFAULT_WINDOW_ICON);
  ASSERT_TRUE(rgba);
  // The window icon is raw 16 × 16 pixels of 4 bytes each, 1024 bytes, with no header.
  ASSERT_EQ(rgba->size(), 1024u);
  const std::string* group = find(RT_GROUP_ICON_ID, 32512);
  ASSERT_NE(group, nullptr);
  // Offset 6 + 12 is the resource id in the first directory entry, which the previous test checks
  // is the 16 × 16 image.
  const std::string* image = find(RT_ICON_ID, u16(*group, 6 + 12));
  ASSERT_NE(image, nullptr);
  int differing = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Bitmap rows run bottom to top, so picture row y is bitmap row 15 − y. The top-left pixel
      // (0, 0) therefore sits at 40 + 15 × 16 × 4 = 1000.
      std::size_t bmp = 40 + static_cast<std::size_t>((15 - y) * 16 + x) * 4;
      std::size_t raw = static_cast<std::size_t>(y * 16 + x) * 4;
      // Reorders the bitmap's blue, green, red, alpha bytes into red, green, blue, alpha for
      // comparison with the raw file.
      const std::string a = {image->at(bmp + 2), image->at(bmp + 1), image->at(bmp),
                             image->at(bmp + 3)};
      if (a != rgba->substr(raw, 4)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(Resources, VersionInformation) {
  const std::string* version = find(RT_VERSION_ID, 1);
  ASSERT_NE(version, nullptr);
  Block root = read_block(*version, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // The root's value is the 52-byte fixed file information.
  ASSERT_EQ(root.value.size(), 52u);
  const std::string& fixed = root.value;
  // The fixed information starts with its signature. Offsets 8 and 12 hold the file version and
  // offsets 16 and 20 the product version, each as a high and a low 32-bit word. Offsets 32 and 36
  // hold the OS and file type.
  EXPECT_EQ(u32(fixed, 0), 0xFEEF04BDu);
  // The project's version, major.minor.patch.0.
  const std::uint32_t ms = (TOVRELUNKA_VERSION_MAJOR << 16) | TOVRELUNKA_VERSION_MINOR;
  const std::uint32_t ls = static_cast<std::uint32_t>(TOVRELUNKA_VERSION_PATCH) << 16;
  EXPECT_EQ(u32(fixed, 8), ms);
  EXPECT_EQ(u32(fixed, 12), ls);
  EXPECT_EQ(u32(fixed, 16), ms);
  EXPECT_EQ(u32(fixed, 20), ls);
  EXPECT_EQ(u32(fixed, 32), 0x4u);  // VOS__WINDOWS32
  EXPECT_EQ(u32(fixed, 36), 0x1u);  // VFT_APP

  ASSERT_EQ(root.children.size(), 2u);
  const Block& strings = root.children[0];
  EXPECT_EQ(strings.key, "StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const Block& table = strings.children[0];
  EXPECT_EQ(table.key, "000004b0");  // language neutral, code page 1200
  std::vector<std::pair<std::string, std::string>> entries;
  for (const Block& s : table.children) entries.emplace_back(s.key, text_value(s));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CompanyName", "tovrelunka"}, {"FileDescription", PRODUCT_NAME}, {"FileVersion", VERSION},
      {"ProductName", PRODUCT_NAME}, {"ProductVersion", VERSION},
  };
  EXPECT_EQ(entries, expected);

  const Block& vars = root.children[1];
  EXPECT_EQ(vars.key, "VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_EQ(vars.children[0].key, "Translation");
  // Two little-endian 16-bit values: language 0 followed by code page 0x04b0, matching the table
  // key above.
  EXPECT_EQ(vars.children[0].value, std::string("\x00\x00\xb0\x04", 4));
}

TEST_F(Resources, ManifestDeclaresOnlyTheCommonControls) {
  const std::string* manifest = find(RT_MANIFEST_ID, 1);
  ASSERT_NE(manifest, nullptr);
  using ::testing::HasSubstr;
  using ::testing::Not;
  EXPECT_THAT(*manifest,
              HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
  EXPECT_THAT(*manifest, HasSubstr("processorArchitecture=\"*\""));
  EXPECT_THAT(*manifest, HasSubstr("language=\"*\""));
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // Each search restarts one byte past the last match, so every occurrence is counted.
    for (auto at = manifest->find(what); at != std::string::npos; at = manifest->find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("<dependency>"), 1u);
  EXPECT_EQ(count("<assemblyIdentity"), 1u);
  for (const char* other : {"trustInfo", "compatibility", "application", "dpiAware", "file "})
    EXPECT_THAT(*manifest, Not(HasSubstr(other)));
  // Nothing else in the file: icons, the group, the version and the manifest.
  EXPECT_EQ(res_.size(), 5u + 3u);
}

// The same resources linked into a program, as the system reads them.
TEST_F(Resources, SystemReadsThemFromAProgram) {
  const std::wstring program = to_wide(std::string(BIN_DIR) + "/test_child.exe");
  DWORD ignored = 0;
  // The handle out-parameter is required by the call but not used.
  DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<WORD*>(value)[0], 0x0000);
  EXPECT_EQ(static_cast<WORD*>(value)[1], 0x04b0);
  for (const auto& [name, expected] :
       std::vector<std::pair<std::wstring, std::string>>{{L"CompanyName", "tovrelunka"},
                                                         {L"FileDescription", PRODUCT_NAME},
                                                         {L"FileVersion", VERSION},
                                                         {L"ProductName", PRODUCT_NAME},
                                                         {L"ProductVersion", VERSION}}) {
    std::wstring path = L"\\StringFileInfo\\000004b0\\" + name;
    ASSERT_TRUE(::VerQueryValueW(info.data(), path.c_str(), &value, &length)) << from_wide(name);
    EXPECT_EQ(from_wide(static_cast<const wchar_t*>(value)), expected) << from_wide(name);
  }
  // The root path "\\" yields the fixed file information block.
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &value, &length));
  auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
  // Under the packing used in VersionInformation, these values read as minor 5 over major 0 and
  // patch 7.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000005u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00070000u);

  // Loading as a data file maps the resources without running any of the program's code.
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC group =
      ::FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_GROUP_ICON), MAKEINTRESOURCEW(32512),
                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(group, nullptr);
  // The system picks the 32 by 32 image for a 32-pixel icon.
  auto* directory = static_cast<BYTE*>(::LockResource(::LoadResource(module, group)));
  // The system chooses the best image in the group for a 32 × 32 icon and returns its resource id.
  int id = ::LookupIconIdFromDirectoryEx(directory, TRUE, 32, 32, LR_DEFAULTCOLOR);
  HRSRC image = ::FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_ICON), MAKEINTRESOURCEW(id),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(image, nullptr);
  // 4264 bytes is the size of the 32 × 32 image listed in the icon group, so the system chose that
  // one.
  EXPECT_EQ(::SizeofResource(module, image), 4264u);
  ::FreeLibrary(module);
}

}  // namespace
}  // namespace tovrelunka
