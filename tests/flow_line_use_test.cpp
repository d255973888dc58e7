// What the modes' port bracket tells the port io of each opening: the port, whether the 485/422
// protocol is on (the host's echo removal and RS485 direction depend on it) and the reply
// time-out, the poll time-out times the machine speed. It changes nothing on the line.
#include <string>

#include "modes/mode_port.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "support/console_fixture.h"

namespace {

class LineUseFlow : public ConsoleTest {};

TEST_F(LineUseFlow, EachOpeningSaysItsPortProtocolAndReplyTimeOut) {
  struct Case {
    int16_t port;
    const char* protocol;
    int32_t pollTimeout;
    int32_t machineSpeed;
    uint8_t portIndex;
    bool multidrop;
    uint32_t replyTimeoutMs;
  };
  const Case cases[] = {
      {1, "Yes", 100, 1, 0, true, 100},  {2, "Yes", 250, 3, 1, true, 750},
      {1, "No ", 100, 9, 0, false, 900}, {1, "yes", 9999, 9, 0, false, 89991},
      {1, "Yes", 0, 4, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + " " + std::to_string(c.pollTimeout));
    InterfaceSettings.commPort = c.port;
    InterfaceSettings.protocol.Assign(c.protocol);
    InterfaceSettings.pollTimeout = c.pollTimeout;
    InterfaceSettings.machineSpeed = c.machineSpeed;
    const size_t before = sim.AnnouncedUses().size();
    const size_t sentBefore = sim.SentBytes().size();
    ASSERT_TRUE(OpenSettingsPort());
    CloseSettingsPort();
    ASSERT_EQ(sim.AnnouncedUses().size(), before + 1);
    const platform::LineUse& use = sim.AnnouncedUses().back();
    EXPECT_EQ(use.portIndex, c.portIndex);
    EXPECT_EQ(use.multidrop, c.multidrop);
    EXPECT_EQ(use.replyTimeoutMs, c.replyTimeoutMs);
    EXPECT_EQ(sim.SentBytes().size(), sentBefore) << "nothing on the line";
  }
}

}  // namespace
