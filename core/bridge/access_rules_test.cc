// The build step that resolves the access rules: it must stop with a clear
// message on a rule it cannot resolve, and resolve a good one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tovrelunka {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, named after the run's random seed and the test name, and it is
// removed in TearDown.
class ResolveCapabilities : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("resolve_caps_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // A permission file for group "shell" that knows "open" and "execute". Its "default" set
    // allows only "open", and capability texts refer to it as "shell:default".
    write("perm.json", R"({"group": "shell", "commands": ["open", "execute"],
                            "permissions": [{"identifier": "default", "allow": ["open"]}]})");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the tool runs.
    std::ofstream(dir_ / name) << text;
  }

  // Runs the tool on perm.json and the capability text; answers its exit
  // status and fills `stderr_text` and `output`.
  int run(const std::string& capability) {
    write("cap.json", capability);
    std::string tool = std::string(TOVRELUNKA_BINARY_DIR) + "/tools/resolve_capabilities";
    // Arguments in order: the output file, the service base address, the permission file and the
    // capability file. Paths are quoted, and stderr is redirected to err.txt for the assertions.
    std::string cmd = "\"" + tool + "\" \"" + (dir_ / "out.cc").string() +
                      "\" https://svc.example --permissions \"" + (dir_ / "perm.json").string() +
                      "\" --capabilities \"" + (dir_ / "cap.json").string() + "\" 2>\"" +
                      (dir_ / "err.txt").string() + "\"";
    // Only comparison with 0 is relied on, because the value std::system returns is
    // platform-dependent.
    int status = std::system(cmd.c_str());
    stderr_text = slurp(dir_ / "err.txt");
    // If the tool wrote no file, the ifstream fails to open and slurp yields an empty string. The
    // failure cases rely on this emptiness.
    output = slurp(dir_ / "out.cc");
    return status;
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  std::string stderr_text, output;
};

TEST_F(ResolveCapabilities, ResolvesAGoodRule) {
  // "@SERVICE_BASE_URL@" is replaced by the base argument, and the expected output line shows the
  // result split as "https" and "svc.example". The object form with "allow" gives the grant scope
  // 1.
  ASSERT_EQ(run(R"({"identifier": "c", "context": {"remote": ["@SERVICE_BASE_URL@/*"]},
                    "windows": ["main"],
                    "permissions": [{"identifier": "shell:default", "allow": [{"url": "x"}]},
                                    "shell:allow-execute"]})"),
            0)
      << stderr_text;
  EXPECT_NE(
      output.find(
          R"(t.allowed["plugin:shell|open"].push_back(AccessGrant{AddressPattern{"https", "svc.example", std::nullopt, "/*"}, {"main"}, {}, ScopeId{1u}});)"),
      std::string::npos)
      << output;
  // "shell:allow-execute" is not written in perm.json, yet it resolves to the execute key.
  EXPECT_NE(output.find(R"(t.allowed["plugin:shell|execute"])"), std::string::npos);
  // No permission name survives into the program.
  EXPECT_EQ(output.find("default"), std::string::npos);
  EXPECT_EQ(output.find("allow-execute"), std::string::npos);
}

TEST_F(ResolveCapabilities, StopsOnRulesItCannotResolve) {
  struct Case {
    const char* capability;
    const char* message;  // part of the error line
  };
  // "window:default" fails because perm.json only defines group "shell". The wildcard host fails
  // in parse_address_pattern's host check.
  const Case cases[] = {
      {R"({"identifier": "c", "context": "local", "windows": ["main"],
           "permissions": ["shell:no-such"]})",
       "unknown permission \"shell:no-such\""},
      {R"({"identifier": "c", "context": "local", "windows": ["main"],
           "permissions": ["window:default"]})",
       "unknown permission \"window:default\""},
      {R"({"identifier": "c", "context": "local", "windows": ["main"], "permissions": [)",
       "malformed JSON"},
      {R"(["not an object"])", "must hold one JSON object"},
      {R"({"identifier": "c", "context": "local", "windows": ["main"], "permisions": []})",
       "unknown member \"permisions\""},
      {R"({"identifier": "c", "context": "local", "permissions": ["shell:default"]})",
       "names no window and no webview"},
      {R"({"identifier": "c", "context": "remote", "windows": ["main"],
           "permissions": ["shell:default"]})",
       "\"context\" must be"},
      {R"({"identifier": "c", "context": {"remote": ["https://*.svc.example/*"]},
           "windows": ["main"], "permissions": ["shell:default"]})",
       "address pattern \"https://*.svc.example/*\""},
      {R"({"identifier": "c", "context": "local", "windows": ["main"], "permissions": [42]})",
       "a permission must be a name or an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capability);
    EXPECT_NE(run(c.capability), 0);
    EXPECT_NE(stderr_text.find(c.message), std::string::npos) << stderr_text;
    // Every error must name the capability file, so a build log points at the faulty rule.
    EXPECT_NE(stderr_text.find("cap.json"), std::string::npos) << stderr_text;
    EXPECT_TRUE(output.empty()) << "no partial output is left behind";
  }
}

TEST_F(ResolveCapabilities, StopsOnAPermissionSetNamingAnUnknownCommand) {
  // Overwrites the fixture's perm.json with the misspelt command "opne". The error must then name
  // perm.json rather than the capability file.
  write("perm.json", R"({"group": "shell", "commands": ["open"],
                          "permissions": [{"identifier": "default", "allow": ["opne"]}]})");
  EXPECT_NE(run(R"({"identifier": "c", "context": "local", "windows": ["main"],
                    "permissions": ["shell:default"]})"),
            0);
  EXPECT_NE(stderr_text.find("unknown command \"opne\""), std::string::npos) << stderr_text;
  EXPECT_NE(stderr_text.find("perm.json"), std::string::npos) << stderr_text;
}

}  // namespace
}  // namespace tovrelunka
