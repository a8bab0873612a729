// The command line: exit statuses, what goes to stdout and stderr, the `arg`
// table and where require finds the module.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/host/host_process.h"

namespace kest::host_test {
namespace {

struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;  // "SCRIPT" stands for the case's script
  const char* script;                  // nullptr: no script file
  int status;
  const char* first_error_line;  // "" for an empty stderr; "SCRIPT" as above
  const char* out_contains;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

std::string Substitute(std::string text, const std::string& script) {
  for (std::size_t at; (at = text.find("SCRIPT")) != std::string::npos;) text.replace(at, 6, script);
  return text;
}

class ExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, MatchesTheOutcome) {
  const StatusCase& c = GetParam();
  const std::string script = c.script ? WriteScript(std::string(c.name) + ".lua", c.script) : "";
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(Substitute(argument, script));
  const HostRun run = RunHost(arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  // Lua shortens long chunk names from the left, so around the script's
  // path only what comes before and after it is compared.
  const std::string line = run.FirstErrorLine(), wanted = c.first_error_line;
  const std::size_t at = wanted.find("SCRIPT");
  if (at == std::string::npos) {
    EXPECT_EQ(line, wanted);
  } else {
    const std::string before = wanted.substr(0, at), after = wanted.substr(at + 6);
    EXPECT_EQ(line.substr(0, before.size()), before) << line;
    ASSERT_GE(line.size(), after.size()) << line;
    EXPECT_EQ(line.substr(line.size() - after.size()), after) << line;
  }
  EXPECT_NE(run.out.find(Substitute(c.out_contains, script)), std::string::npos) << run.out;
}

const char* const kVersionLine = "kest-host " KEST_VERSION " (";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    ::testing::Values(
        StatusCase{"help", {"--help"}, nullptr, 0, "", "usage: kest-host"},
        StatusCase{"version", {"--version"}, nullptr, 0, "", kVersionLine},
        StatusCase{"finishes", {"SCRIPT"}, "print('done')", 0, "", "done\n"},
        StatusCase{"os_exit", {"SCRIPT"}, "os.exit(3)", 3, "", ""},
        StatusCase{"raises", {"SCRIPT"}, "local x = 1\nerror('boom')", 1, "kest-host: SCRIPT:2: boom", ""},
        StatusCase{
            "raises_a_table", {"SCRIPT"}, "error({})", 1, "kest-host: (error object is not a string)", ""},
        StatusCase{"raises_with_tostring",
                   {"SCRIPT"},
                   "error(setmetatable({}, {__tostring = function() return 'described' end}))",
                   1,
                   "kest-host: described",
                   ""},
        StatusCase{
            "syntax_error", {"SCRIPT"}, "x = = 1", 1, "kest-host: SCRIPT:1: unexpected symbol near '='", ""},
        StatusCase{"after_double_dash", {"--", "SCRIPT"}, "print('ran')", 0, "", "ran"},
        StatusCase{"no_script", {}, nullptr, 2, "kest-host: no script given", ""},
        StatusCase{
            "unknown_option", {"--frobnicate"}, nullptr, 2, "kest-host: unknown option '--frobnicate'", ""},
        StatusCase{"missing_script",
                   {"no-such-script.lua"},
                   nullptr,
                   2,
                   "kest-host: cannot open no-such-script.lua: No such file or directory",
                   ""}),
    [](const ::testing::TestParamInfo<StatusCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(Cli, ScriptErrorsComeWithATraceback) {
  const std::string script = WriteScript("nested.lua", "local function inner() error('deep') end\ninner()\n");
  const HostRun run = RunHost({script});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\nstack traceback:\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("in function 'inner'"), std::string::npos) << run.err;
}

TEST(Cli, ArgHoldsTheCommandLineAsTheLuaInterpreterSetsIt) {
  const std::string script = WriteScript(
      "args.lua", "print(arg[-1] == HOST, arg[0], arg[1], arg[2], #arg, select('#', ...), ...)\n");
  const HostRun run = RunHost({script, "first", "second word"});
  ASSERT_EQ(run.status, 0) << run.err;
  // HOST is nil in the script, so arg[-1] == HOST is false: arg[-1] is set.
  EXPECT_EQ(run.out, "false\t" + script + "\tfirst\tsecond word\t2\t2\tfirst\tsecond word\n");
}

TEST(Cli, HostWordsBeforeTheScriptHaveNegativeIndices) {
  const std::string script = WriteScript("negative.lua", "print(arg[-1], arg[-2] ~= nil)\n");
  const HostRun run = RunHost({"--", script});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "--\ttrue\n");
}

// The built module is found with no help from the environment, and still
// when LUA_CPATH names only places where it is not.
TEST(Cli, RequireFindsTheBuiltModule) {
  const std::string script =
      WriteScript("require.lua",
                  "local anm = require('kest_anm')\nprint(rawequal(anm, kest.anm), type(anm.ReduceColor))\n");
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{}, std::vector<std::string>{"LUA_CPATH=/nonexistent/?.so"}}) {
    const HostRun run = RunHost({script}, environment);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "true\tfunction\n");
  }
}

TEST(Cli, ImageLibraryIsAGlobalAndAModule) {
  const std::string script = WriteScript("image_global.lua", "print(rawequal(image, require('image')))\n");
  const HostRun run = RunHost({script});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "true\n");
}

}  // namespace
}  // namespace kest::host_test

namespace kest::host_test {
namespace {

// "kest::ReduceColor : パレットが空です。" as the module raises it (code
// page 932) and as a UTF-8 terminal shows it.
const char* const kEmptyPaletteCp932 =
    "kest::ReduceColor : \x83\x70\x83\x8C\x83\x62\x83\x67\x82\xAA\x8B\xF3\x82\xC5\x82\xB7\x81\x42";
const char* const kEmptyPaletteUtf8 = "kest::ReduceColor : パレットが空です。";

const char* const kEmptyPaletteCall =
    "require('kest_anm')\nlocal img = image.new(1, 1)\nkest.anm.ReduceColor(0, {}, img, 1, 1)\n";

struct EncodingCase {
  const char* name;
  const char* locale;  // LC_ALL for the host
  const char* script;
  const char* first_line_ends_with;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class ErrorReport : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(ErrorReport, IsInTheTerminalsEncoding) {
  const EncodingCase& c = GetParam();
  const std::string script = WriteScript(std::string(c.name) + ".lua", c.script);
  const HostRun run = RunHost({script}, {std::string("LC_ALL=") + c.locale});
  EXPECT_EQ(run.status, 1);
  const std::string line = run.FirstErrorLine(), wanted = c.first_line_ends_with;
  ASSERT_GE(line.size(), wanted.size()) << line;
  EXPECT_EQ(line.substr(line.size() - wanted.size()), wanted) << line;
  EXPECT_NE(run.err.find("\nstack traceback:\n"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ErrorReport,
    ::testing::Values(
        EncodingCase{"module_message_utf8", "C.UTF-8", kEmptyPaletteCall, kEmptyPaletteUtf8},
        EncodingCase{"module_message_ascii_locale", "C", kEmptyPaletteCall, kEmptyPaletteCp932},
        // A script's own UTF-8 text is not converted a second time.
        EncodingCase{"utf8_message_utf8", "C.UTF-8", "error('写真がありません')", "写真がありません"},
        EncodingCase{"utf8_message_ascii_locale", "C", "error('写真がありません')", "写真がありません"},
        // Locales this machine lacks (setlocale fails for them): judged by
        // the codeset their name gives.
        EncodingCase{"module_message_missing_utf8_locale", "xx_XX.UTF-8", kEmptyPaletteCall,
                     kEmptyPaletteUtf8},
        EncodingCase{"module_message_missing_sjis_locale", "xx_XX.SJIS", kEmptyPaletteCall,
                     kEmptyPaletteCp932}),
    [](const ::testing::TestParamInfo<EncodingCase>& param_info) {
      return std::string(param_info.param.name);
    });

// The value a script catches is the module's own bytes, whatever the
// terminal: only the host's report is converted.
TEST(ErrorReport, CaughtErrorsKeepTheirBytes) {
  const std::string script =
      WriteScript("caught.lua", std::string("local ok, e = pcall(function()\n") + kEmptyPaletteCall +
                                    "end)\nio.write(e:sub(-#'" + kEmptyPaletteCp932 + "'))\n");
  for (const char* locale : {"C.UTF-8", "C"}) {
    const HostRun run = RunHost({script}, {std::string("LC_ALL=") + locale});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kEmptyPaletteCp932) << locale;
  }
}

// LANG=ja_JP.UTF-8 on a machine without that locale (the locale is looked
// for as well: a machine that has it shows UTF-8 either way). The name
// judged is the one in force, LC_ALL before LC_CTYPE before LANG, empty
// ones skipped as setlocale skips them.
TEST(ErrorReport, MissingLocalesByTheVariableInForce) {
  const struct {
    std::vector<std::string> environment;
    const char* first_line_ends_with;
  } cases[] = {
      {{"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.UTF-8"}, kEmptyPaletteUtf8},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=xx_XX.UTF-8"}, kEmptyPaletteUtf8},
      {{"LC_ALL=", "LC_CTYPE=xx_XX.SJIS", "LANG=xx_XX.UTF-8"}, kEmptyPaletteCp932},
      {{"LC_ALL=xx_XX.UTF-8", "LC_CTYPE=xx_XX.SJIS", "LANG=C"}, kEmptyPaletteUtf8},
  };
  const std::string script = WriteScript("missing_locale.lua", kEmptyPaletteCall);
  for (const auto& c : cases) {
    const HostRun run = RunHost({script}, c.environment);
    const std::string where = c.environment[0] + " " + c.environment[1] + " " + c.environment[2];
    EXPECT_EQ(run.status, 1) << where;
    const std::string line = run.FirstErrorLine(), wanted = c.first_line_ends_with;
    ASSERT_GE(line.size(), wanted.size()) << where << ": " << line;
    EXPECT_EQ(line.substr(line.size() - wanted.size()), wanted) << where << ": " << line;
  }
}

// Converting the report leaves the script in the "C" locale, as the lua
// interpreter runs it.
TEST(ErrorReport, ScriptsRunInTheCLocale) {
  const std::string script = WriteScript("locale.lua", "print(os.setlocale(nil, 'ctype'))\n");
  const HostRun run = RunHost({script}, {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "C\n");
}

}  // namespace
}  // namespace kest::host_test
