#include "app/host_binding.h"

#include <optional>

#include "app/settings_line.h"
#include "platform/core/clock.h"
#include "platform/core/command_events.h"
#include "platform/core/key_source.h"
#include "platform/core/port_io.h"
#include "platform/core/program_end.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "platform/host/serial/net_port_line.h"
#include "platform/host/serial/tty_device.h"
#include "platform/host/serial/tty_line.h"
#include "platform/host/serial/uart_emulation.h"
#include "platform/host/session/host_session.h"
#include "platform/host/session/status_line_adapter.h"
#include "platform/host/terminal/status_line.h"
#include "settings/interface_settings.h"
#include "shell/startup.h"

namespace app {

namespace {

// Every present first tells the status line which port, line settings and unit address are in
// force, so it follows the settings screen as the grid does. Only this presenter tells it those,
// so a present whose port and settings are those it told last (every present of a mode's
// traffic) leaves the status line alone.
class StatusPresenter : public platform::ScreenPresenter {
 public:
  explicit StatusPresenter(platform::ScreenPresenter* inner) : inner_(inner) {}
  void Present() override {
    const Told now{InterfaceSettings.commPort, LineOfSettings(), InterfaceSettings.unitAddress};
    if (!told_ || !(*told_ == now)) {
      host::HostStatusLine().ShowPort(now.com, now.line);
      host::HostStatusLine().ShowUnitAddress(now.address);
      told_ = now;
    }
    inner_->Present();
  }

 private:
  struct Told {
    int com;
    std::optional<capture::LineSettings> line;
    int address;
    bool operator==(const Told&) const = default;
  };
  platform::ScreenPresenter* inner_;
  std::optional<Told> told_;
};

// The commands the logic sends, on the status line until the mode that sent them ends.
class StatusCommands : public platform::CommandEventSink {
 public:
  void CommandSent(const platform::CommandOutcome& outcome) override {
    host::HostStatusLine().ShowCommand(outcome);
  }
  void CommandsEnded() override { host::HostStatusLine().ForgetCommand(); }
};

}  // namespace

void NameComDevices(const ProgramOptions& options) {
  if (options.com1.given) host::NameComDevice(1, options.com1.text);
  if (options.com2.given) host::NameComDevice(2, options.com2.text);
}

void ConfigureHostPorts(const ProgramOptions& options) {
  for (int com : {1, 2}) host::HostStatusLine().SetPath(com, host::ComDevicePath(com));
  if (options.capture.given) host::HostStatusLine().SetCapture(options.capture.text);
  host::AdapterSetup adapters;
  if (options.echo.given)
    adapters.echo = host::ParseEchoMode(options.echo.text).value_or(adapters.echo);
  host::HostPortIo().UseAdapterSetup(adapters);
  // A port named by URL is a line over the network; the others are ttys.
  host::HostPortIo().UseLineMaker(
      host::NetOrOtherLineMaker(host::TtyLineMaker({adapters.rs485, adapters.sysfsRoot})));
  static host::StatusLineAdapter statusAdapter(host::HostStatusLine());
  host::ListenToAdapters(&statusAdapter);
}

void RunHostConsole(const ProgramOptions& options) {
  ConfigureHostPorts(options);
  const host::HostSeams seams = host::OpenHostSession();
  static StatusPresenter presenter(seams.presenter);
  static StatusCommands commands;
  platform::BindCommandEvents(&commands);
  platform::BindClock(seams.clock);
  platform::BindKeySource(seams.keys);
  platform::BindScreenPresenter(&presenter);
  platform::BindProgramTerminator(seams.terminator);
  platform::BindPortIo(seams.portIo);

  platform::InitTextScreen();
  RunConsole();
}

}  // namespace app
