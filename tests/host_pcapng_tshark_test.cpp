// The pcapng as tshark reads it with the dissector of contrib/wireshark: every frame kind, flag
// and event of a run, each packet's fields, its time to the microsecond, its port and its expert
// information; and the display filters the manual page shows.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "support/every_kind_capture.h"

#ifndef QM_DISSECTOR
#error "QM_DISSECTOR names contrib/wireshark/quillmar.lua"
#endif

namespace {

// The lines of tshark's output.
std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  // The newline that ends the output starts no further row, so empty output gives no rows and
  // Matches can count zero.
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

// The fields of a row, an empty last one included.
std::vector<std::string> Fields(const std::string& row) {
  // Starting with one empty field, each tab opens another: "a", tab, "b", tab gives "a", "b" and
  // "". The check for ten fields relies on this when the last column is empty.
  std::vector<std::string> fields(1);
  for (char c : row) {
    if (c == '\t')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  // Room for a space, two digits and the terminating null. The cast to uint8_t below keeps a byte
  // such as 0xFF from being printed as a negative int, with eight digits.
  char two[4];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%s%02x", hex.empty() ? "" : " ", static_cast<uint8_t>(c));
    hex += two;
  }
  return hex;
}

class PcapngTsharkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char pattern[] = "/tmp/quillmar-pcapng-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    file = dir + "/run.pcapng";
    capture::Capture c(every_kind::Start());
    every_kind::Play(c);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // tshark opens it.
    std::ofstream(file, std::ios::binary) << c.PcapngOutput();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // tshark's output for the file with the dissector and `options`; fails the test when tshark
  // does not end with 0.
  std::string Tshark(const std::string& options) {
    // The errors go to a file of their own, which keeps them out of the rows and lets a failure
    // show them.
    const std::string command = "tshark -r '" + file + "' -X lua_script:" QM_DISSECTOR " " +
                                options + " 2>'" + dir + "/stderr'";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      ADD_FAILURE() << "cannot run tshark";
      return out;
    }
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // pclose waits for tshark to end, so its error file is complete when it is read below.
    const int status = pclose(pipe);
    std::ifstream err(dir + "/stderr");
    std::stringstream errors;
    errors << err.rdbuf();
    // EXPECT and not ASSERT, since a fatal assertion cannot leave a function that returns a value.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << errors.str();
    return out;
  }

  // Without -T fields tshark prints one line for each packet that passes, so rows are packets. The
  // filter stands in single quotes for the shell and must hold none itself; double quotes pass
  // through.
  size_t Matches(const std::string& filter) { return Rows(Tshark("-Y '" + filter + "'")).size(); }

  std::string dir, file;
};

TEST_F(PcapngTsharkTest, EveryPacketReadsBackWithItsFields) {
  // The order of the -e options is the order of the indices of f below, from the time at 0 to the
  // expert messages at 9. Several values of one field are joined with ";".
  const std::string out = Tshark(
      "-T fields -E separator=/t -E occurrence=a -E aggregator=';' -e frame.time_epoch "
      "-e frame.interface_id -e quillmar.dir -e quillmar.kind -e quillmar.addr "
      "-e quillmar.flags -e quillmar.reply_ms -e quillmar.event -e quillmar.frame "
      "-e _ws.expert.message");
  const std::vector<std::string> rows = Rows(out);
  const std::vector<every_kind::Packet> want = every_kind::Packets();
  // Fatal, because the loop below indexes rows by the expected packets.
  ASSERT_EQ(rows.size(), want.size()) << out;
  for (size_t i = 0; i < want.size(); ++i) {
    const every_kind::Packet& p = want[i];
    SCOPED_TRACE(rows[i]);
    const std::vector<std::string> f = Fields(rows[i]);
    ASSERT_EQ(f.size(), 10u);
    // The offset is widened to Micros before it is multiplied: 7200 s would be 7200000000 us, too
    // much for a 32-bit int.
    const capture::Micros utc = p.time - capture::Micros{every_kind::kUtcOffsetSeconds} * 1000000;
    char epoch[32];
    // The time is printed with nine decimals, so three zeros follow the microseconds: 1500000
    // becomes 1.500000000.
    std::snprintf(epoch, sizeof epoch, "%lld.%06lld000", static_cast<long long>(utc / 1000000),
                  static_cast<long long>(utc % 1000000));
    EXPECT_EQ(f[0], epoch);
    EXPECT_EQ(f[1], std::to_string(p.interface));
    EXPECT_EQ(f[2], p.dir);
    EXPECT_EQ(f[3], p.kind);
    EXPECT_EQ(f[4], p.address < 0 ? "" : std::to_string(p.address));
    char flags[8];
    std::snprintf(flags, sizeof flags, "0x%02x", p.flags);
    EXPECT_EQ(f[5], flags);
    // A negative reply time stands for none, which leaves the field empty. Otherwise microseconds
    // become milliseconds, 12500 being 12.5, and are compared as numbers so that the way tshark
    // prints them does not matter.
    if (p.replyTime < 0)
      EXPECT_EQ(f[6], "");
    else
      EXPECT_DOUBLE_EQ(std::strtod(f[6].c_str(), nullptr), static_cast<double>(p.replyTime) / 1000);
    const bool event = std::string_view(p.kind) == "EVENT";
    EXPECT_EQ(f[7], event ? p.data : "");
    EXPECT_EQ(f[8], event ? "" : Hex(p.data));
    // Built in the order the messages are expected in the field, which is not the order of the
    // bits, as the joined text is compared whole. Flags 0x06 give the missing ETX first, then the
    // collision.
    std::vector<std::string> expert;
    if (p.flags & 0x01) expert.push_back("Reply cut at 255 bytes");
    if (p.flags & 0x04) expert.push_back(std::string(p.kind) + " frame without its ETX");
    if (p.flags & 0x02) expert.push_back("Collision on the line");
    std::string experts;
    for (const std::string& e : expert) experts += (experts.empty() ? "" : ";") + e;
    EXPECT_EQ(f[9], experts);
  }
}

TEST_F(PcapngTsharkTest, DisplayFiltersOnEachField) {
  struct Case {
    const char* filter;
    size_t packets;
  };
  // The counts belong to the run that every_kind::Play records and change with it. A field named
  // alone tests for its presence, so !quillmar.reply_ms picks the polls that have no reply time.
  for (const Case& c : {
           Case{"quillmar.kind == \"DATA\" && quillmar.addr == 1", 1},
           Case{"quillmar.reply_ms > 50", 1},
           Case{"quillmar.flags.collision == 1", 2},
           Case{"quillmar.flags.cut == 1", 1},
           Case{"quillmar.flags.no_etx == 1", 1},
           Case{"quillmar.dir == \"TX\"", 10},
           Case{"quillmar.kind == \"EVENT\" && quillmar.event contains \"open:\"", 3},
           Case{"quillmar.kind == \"POLL\" && !quillmar.reply_ms", 5},
           Case{"quillmar.addr == 255", 1},
           Case{"quillmar.stx && quillmar.etx && quillmar.payload", 2},
           Case{"quillmar.command == 5d:30:37", 2},
           Case{"_ws.expert.severity == warning", 4},
       }) {
    EXPECT_EQ(Matches(c.filter), c.packets) << c.filter;
  }
}

}  // namespace
