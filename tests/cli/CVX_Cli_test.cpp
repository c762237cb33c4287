// SPDX-License-Identifier: GPL-3.0-or-later
// corvix-cli end to end: the built program is run in a scratch folder and its files, output
// and exit status are checked.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each comma-separated field goes through strtold; a field that is not a number becomes 0.
std::vector<long double> Numbers(const std::string& row) {
  std::vector<long double> values;
  std::istringstream in(row);
  for (std::string field; std::getline(in, field, ',');) values.push_back(std::strtold(field.c_str(), nullptr));
  return values;
}

// Status is the program's exit code, or -1 when it did not exit normally.
struct TResult {
  int Status = -1;
  std::string Out, Err;
};

class CorvixCli : public ::testing::Test {
 protected:
  // A random number in the folder name keeps concurrent test runs apart.
  CorvixCli() {
    m_dir = fs::temp_directory_path() / ("corvix-cli-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(m_dir);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~CorvixCli() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // Runs the program with the arguments (each quoted) in the scratch folder.
  TResult Run(const std::vector<std::string>& args) {
    // Each argument is wrapped in single quotes for the shell; standard output and error go to
    // out.txt and err.txt, overwritten by every run and read back below.
    std::string command = "cd '" + m_dir.string() + "' && '" CORVIX_CLI "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " > out.txt 2> err.txt";
    const int raw = std::system(command.c_str());
    TResult r;
    // WIFEXITED and WEXITSTATUS decode the wait status that std::system returns on POSIX.
    r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.Out = ReadFile(m_dir / "out.txt");
    r.Err = ReadFile(m_dir / "err.txt");
    return r;
  }

  fs::path Dir() const { return m_dir; }

 private:
  fs::path m_dir;
};

// The acceptance of the runner: the RapidStart example built and simulated reproduces the
// scipy step response to 1e-6, the pictures are written, and a dump builds the same file.
TEST_F(CorvixCli, RapidStartBuildsSimulatesAndRoundTrips) {
  TResult r = Run({"build", CORVIX_EXAMPLES_DIR "/RapidStart.json", "-o", "RapidStart.cvx"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  r = Run({"simulate", "RapidStart.cvx", "--out", "results", "--png", "--svg"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("results/Response.csv"), std::string::npos) << r.Out;

  const auto rows = Lines(ReadFile(Dir() / "results" / "Response.csv"));
  const auto reference = Lines(ReadFile(CORVIX_TEST_DATA_DIR "/cli/rapidstart_reference.csv"));
  // Same number of rows, the header first, then three columns each within 1e-6 of the reference.
  ASSERT_EQ(rows.size(), reference.size());
  EXPECT_EQ(rows[0], "Time [s],Set point,Plant");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto got = Numbers(rows[i]);
    const auto want = Numbers(reference[i]);
    ASSERT_EQ(got.size(), 3u) << rows[i];
    for (std::size_t k = 0; k < 3; ++k)
      ASSERT_NEAR(static_cast<double>(got[k]), static_cast<double>(want[k]), 1e-6) << "row " << i;
  }
  // The pictures are checked only by their leading bytes and an svg element, not by their content.
  EXPECT_EQ(ReadFile(Dir() / "results" / "Response.png").substr(0, 4), "\x89PNG");
  EXPECT_NE(ReadFile(Dir() / "results" / "Response.svg").find("<svg"), std::string::npos);

  // Round trip: the dump printed on standard output is saved as a description, built again, and
  // must give a byte-identical drawing.
  r = Run({"dump", "RapidStart.cvx"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  {
    std::ofstream(Dir() / "again.json") << r.Out;
  }
  r = Run({"build", "again.json", "-o", "again.cvx"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadFile(Dir() / "again.cvx"), ReadFile(Dir() / "RapidStart.cvx"));
}

TEST_F(CorvixCli, ExitStatusAndOneLineMessages) {
  {
    // bad.json names a class that does not exist, noprobe.json wires two blocks in a loop without
    // any probe, and notadrawing.cvx is plain text.
    std::ofstream(Dir() / "bad.json") << R"({"blocks": [{"name": "P", "class": "TNoSuchBlock"}]})";
    std::ofstream(Dir() / "noprobe.json")
        << R"({"time": {"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1},
               "blocks": [{"name": "A", "class": "TPT1_Block"}, {"name": "B", "class": "TPT1_Block"}],
               "wires": [{"from": "A.out", "to": "B.in"}, {"from": "B.out", "to": "A.in"}]})";
    std::ofstream(Dir() / "notadrawing.cvx") << "just text";
    // Every setting within its range, but 1e200 steps.
    std::ofstream(Dir() / "huge.json")
        << R"({"time": {"SimTime": 1e100, "TimeStep": 1e-100, "SamplingTime": 1e-100},
               "blocks": [{"name": "S", "class": "TStepBlock"}, {"name": "P", "class": "TTimeProbe"}],
               "wires": [{"from": "S.out", "to": "P.in"}]})";
  }
  // Both drawings build; only simulating them fails.
  ASSERT_EQ(Run({"build", "noprobe.json", "-o", "noprobe.cvx"}).Status, 0);
  // SimTime over TimeStep is 1e100 / 1e-100 = 1e200 steps, far above the 1e17 named in the
  // expected message.
  ASSERT_EQ(Run({"build", "huge.json", "-o", "huge.cvx"}).Status, 0);
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Err;  // a part of the single line on standard error
  };
  // Status 2 for wrong use or unreadable input, 1 for a drawing whose simulation is refused or
  // reports errors.
  const std::vector<TCase> cases = {
      {{}, 2, "usage: corvix-cli simulate"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"simulate"}, 2, "simulate needs a drawing"},
      {{"simulate", "noprobe.cvx", "--bogus"}, 2, "unknown option --bogus"},
      {{"simulate", "missing.cvx"}, 2, "cannot read missing.cvx"},
      {{"simulate", "notadrawing.cvx"}, 2, "cannot read notadrawing.cvx"},
      {{"dump", "missing.cvx"}, 2, "cannot read missing.cvx"},
      {{"build", "bad.json", "-o", "bad.cvx"}, 2, "bad.json: blocks[0].class: unknown class"},
      {{"build", "bad.json"}, 2, "build needs a description and -o FILE.cvx"},
      {{"simulate", "huge.cvx", "--out", "huge"}, 1,
       "Too many integration steps: the simulation duration must not exceed 1e17 integration step sizes."},
  };
  for (const TCase& c : cases) {
    const TResult r = Run(c.Args);
    EXPECT_EQ(r.Status, c.Status) << c.Err;
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    // Without arguments the usage text may span several lines, so the single-line check is skipped
    // there.
    if (!c.Args.empty()) {
      EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
    }
  }
  // A failed build leaves no output file and a refused simulation creates no results folder.
  EXPECT_FALSE(fs::exists(Dir() / "bad.cvx"));
  EXPECT_FALSE(fs::exists(Dir() / "huge")) << "a refused drawing writes nothing";

  // A run whose log holds errors: the message list line, no files, status 1.
  const TResult r = Run({"simulate", "noprobe.cvx", "--out", "noprobe"});
  // The simulation runs but reports Error 11 in its message list on standard output, exits with 1
  // and writes no CSV.
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Out.find("Error 11:  Missing probes"), std::string::npos) << r.Out;
  EXPECT_FALSE(fs::exists(Dir() / "noprobe" / "All_outputs.csv"));
}

}  // namespace
